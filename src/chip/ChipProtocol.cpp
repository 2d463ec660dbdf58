// The driver's protocol: debug mode from the key file, hex dumps of line
// traffic and the single line-writing operation everybody uses.

#include "chip/BaseChipTreiber.h"

#include "platform/AppPaths.h"
#include "platform/MessageDlg.h"

#include <QFile>
#include <QStringDecoder>
#include <QTime>

const QString TBaseChipTreiber::DebugKey = QStringLiteral("QMR812BNE47L23W61PDH58KFGT972YSO3841QB215RZ");

namespace {

// First line of the key file, without its line break; UTF-8 (a byte-order mark
// honoured), or the single-byte code page when it is not valid UTF-8.
bool readFirstLine(const QString& path, QString& line)
{
    // The whole file is read even though only the first line is kept. An empty file gives an empty
    // line and still counts as found.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    QByteArray first = data;
    const qsizetype nl = first.indexOf('\n');
    if (nl >= 0)
        first.truncate(nl);
    if (first.endsWith('\r'))
        first.chop(1);
    // The byte-order mark is removed before decoding, so it is never compared as part of the key.
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    line = utf8.decode(first);
    // Stateless decoding reports invalid UTF-8 through hasError. The line is then decoded again as
    // windows-1252, or as Latin-1 when that codec is not available.
    if (utf8.hasError()) {
        QStringDecoder ansi("windows-1252");
        line = ansi.isValid() ? QString(ansi.decode(first)) : QString::fromLatin1(first);
    }
    return true;
}

} // namespace

void TBaseChipTreiber::CheckDebugMode()
{
    // Debugging is cleared first, so a missing key file or a wrong key leaves the driver out of
    // debug mode. Only the first candidate path that opens is read.
    Debugging = false;
    QString line;
    bool found = false;
    for (const QString& path : AppPaths::DataFileCandidates(QString::fromLatin1(DebugKeyFileName))) {
        if (readFirstLine(path, line)) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    // The whole first line must match exactly and with the same case, so a trailing blank makes it
    // fail.
    Debugging = (line == DebugKey);
    if (!Debugging) {
        ShowErrorDlg(OwnerForm ? OwnerForm->ChipOwnerObject() : nullptr,
                     QStringLiteral("Der Debug-Schluessel ist falsch.\\\\nMelden Sie sich bitte beim Autor!"));
        return;
    }
    // No trace window is created without an owner.
    if (OwnerForm)
        fld_Trace = OwnerForm->CreateChipDebugForm();
}

void TBaseChipTreiber::WritetoProtokoll(const QString& ProtZeile)
{
    if (!Debugging)
        return;
    if (fld_Trace)
        fld_Trace->AppendLine(ProtZeile);
    // Each line is flushed at once, so the file holds every line written so far.
    if (SaveDebugFile && DebugFile.isOpen()) {
        DebugFile.write(ProtZeile.toUtf8());
        DebugFile.write("\n");
        DebugFile.flush();
    }
}

void TBaseChipTreiber::CloseDebugFile()
{
    // The file is closed only while debugging. Clearing SaveDebugFile stops WritetoProtokoll from
    // writing to it.
    if (SaveDebugFile && Debugging) {
        DebugFile.close();
        SaveDebugFile = false;
    }
}

void TBaseChipTreiber::Protokoll(bool EIngang, bool AIsIntern, const QByteArray& Zeile)
{
    if (!Debugging || !DebugShowHex)
        return;
    // S marks sent bytes (EIngang false), RR received bytes with AIsIntern, and RE other received
    // bytes.
    const QString mark = !EIngang ? QStringLiteral(" S ") : (AIsIntern ? QStringLiteral(" RR ") : QStringLiteral(" RE "));
    const QString prefix = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + mark;
    bool written = false;
    QString line;
    for (char c : Zeile) {
        line += QStringLiteral(" %1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
        // Each byte adds three characters, so a chunk is written after 84 bytes (252 characters).
        // Only the first chunk gets the time and mark prefix.
        if (line.size() > 250) {
            WritetoProtokoll(written ? line : prefix + line);
            written = true;
            line.clear();
        }
    }
    // The rest is always written, so an empty Zeile still gives a line with just the prefix.
    WritetoProtokoll(written ? line : prefix + line);
}
