/*
 * Counts recorded owner messages, swaps the UI hooks for recording ones while a DialogRecorder
 * lives, and reads fixture files, JSON journals and hex text.
 */
#include "support/Recorders.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

int RecordingOwner::Count(int msg) const
{
    int n = 0;
    for (const Message& m : messages)
        n += (m.msg == msg);
    return n;
}

// The hooks in place at construction are put back by the destructor, so overlapping recorders must
// end in reverse order.
DialogRecorder::DialogRecorder() : saved_(CurrentUiHooks())
{
    UiHooks h;
    h.messageDlg = [this](QObject*, TQMMsgDlgTyp typ, const QString& caption, const QString& text) {
        dialogs << Dialog{typ, caption, text};
        if (result != mrNone)
            return result;
        // With no preset result, mdtFrage and mdtFrageAbbruch get mrYes, mdtFrageNein gets mrNo,
        // and every other type gets mrOk.
        return (typ == mdtFrage || typ == mdtFrageAbbruch) ? int(mrYes) : (typ == mdtFrageNein ? int(mrNo) : int(mrOk));
    };
    h.beep = [this](BeepKind k) { beeps << k; };
    h.waitCursor = [](bool) {};
    SetUiHooks(h);
}

DialogRecorder::~DialogRecorder()
{
    SetUiHooks(saved_);
}

QString FixturePath(const QString& relative)
{
    const QString path = QStringLiteral(VARNEL_FIXTURES_DIR "/") + relative;
    return QFileInfo::exists(path) ? path : QString();
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QList<QJsonObject> ReadJsonLines(const QString& path)
{
    QList<QJsonObject> out;
    // Blank lines are skipped; a line that is not valid JSON yields an empty object.
    for (const QByteArray& line : ReadFileBytes(path).split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QByteArray HexBytes(const QString& text)
{
    QByteArray hex;
    // Only letters and digits are kept: "02 F0\n03" becomes "02F003", which gives three bytes.
    for (QChar c : text)
        if (c.isLetterOrNumber())
            hex += char(c.toLatin1());
    return QByteArray::fromHex(hex);
}
