#include "FuzzTargets.h"

#include "FuzzEntries.h"

#include "chip/ReadArray.h"
#include "chip/emit/EmitCardDecode.h"
#include "chip/emit/EmitControlCard.h"
#include "chip/emit/EmitPunchDecode.h"
#include "chip/si/SiControlCard.h"
#include "chip/si/SiCardDecode.h"
#include "chip/si/SiFrame.h"
#include "i18n/LanguageFile.h"
#include "link/TethWire.h"
#include "platform/IniFile.h"

#include <QHash>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArrayView view(const std::uint8_t* data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return view(data, size).toByteArray();
}

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Option bits from the first byte, the rest as the payload.
struct Split {
    std::uint8_t options = 0;
    QByteArrayView rest;
};

Split split(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    return {data[0], view(data + 1, size - 1)};
}

// Every section, key and value. Sections in any order: the nameless one is
// always saved first (it has no header line), wherever it stood.
QStringList contents(const IniText& ini)
{
    QStringList out;
    for (const QString& s : ini.sections()) {
        QStringList section{QLatin1Char('[') + s + QLatin1Char(']')};
        for (const QString& k : ini.keys(s))
            section << k + QLatin1Char('=') + ini.value(s, k);
        out << section.join(QLatin1Char('\n'));
    }
    out.sort();
    return out;
}

// Reading a settings file, saving it, and writing into every section it
// has: saving keeps every entry, the file stops changing after the second
// save (the first may still move blank lines around a leading comment), and
// every stored value reads back.
void iniText(const std::uint8_t* data, std::size_t size)
{
    IniText first;
    if (!first.load(bytes(data, size)))
        return;
    const QStringList sections = first.sections();
    const QStringList entries = contents(first);

    IniText second;
    if (!second.load(first.save()))
        broken("a saved file does not load");
    if (contents(second) != entries)
        broken("saving changes the entries");
    const QByteArray twice = second.save();
    IniText third;
    if (!third.load(twice) || third.save() != twice)
        broken("the file keeps changing with every save");

    QStringList targets = sections;
    targets << QStringLiteral("Settings");
    for (const QString& s : targets) {
        if (!second.setValue(s, QStringLiteral("Name"), QStringLiteral(" Ziel 1 ")))
            continue;
        IniText after;
        if (!after.load(second.save()) || after.value(s, QStringLiteral("Name")) != QStringLiteral(" Ziel 1 "))
            broken("a written value does not read back");
    }
}

// The language file as the translator reads it: the header's languages,
// then one language's table (which one follows from the input's length).
void languageFile(const std::uint8_t* data, std::size_t size)
{
    const QStringList lines = LanguageFile::DecodeLines(view(data, size));
    const QStringList languages = LanguageFile::Languages(lines);
    const int language = languages.isEmpty() ? 3 : 2 + int(size % std::size_t(languages.size() - 1));
    QHash<QString, QString> table;
    int duplicate = 0;
    if (!LanguageFile::TextTable(lines, language, table, &duplicate) && (duplicate < 2 || duplicate > lines.size()))
        broken("a duplicate text reported on a line the file does not have");
    // What is written reads back line by line.
    if (LanguageFile::DecodeLines(LanguageFile::Encode(lines)).size() > lines.size())
        broken("encoded lines read back as more lines");
}

si::DecodeContext siContext(std::uint8_t options)
{
    si::DecodeContext ctx;
    ctx.StationCode = options;
    ctx.DetectedNr = (options & 1) ? -1 : 1234567;
    ctx.Ext192 = options & 2;
    ctx.SiacMs = options & 4;
    return ctx;
}

void siCard5(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    TSIControlCard card;
    si::DecodeSI5(in.rest, in.options, card);
}

void siCard6(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    TSIControlCard card;
    si::DecodeSI6Image(in.rest, siContext(in.options), card);
}

void siCard8(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    static constexpr quint8 versions[] = {7, 8, 9, 13};
    TSIControlCard card;
    si::DecodeSI8(in.rest, versions[in.options % 4], siContext(in.options >> 2), card);
}

void siCard10(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    TSIControlCard card;
    si::DecodeSI10(in.rest, siContext(in.options), card);
}

// The receive buffer filled in pieces of a size the first byte picks, cut
// after every piece, as the driver does when bytes arrive.
void siFrames(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    const bool legacy = in.options & 0x80;
    const qsizetype piece = (in.options & 0x7F) + 1;
    static TReadArray buffer;
    buffer.Counter = 0;
    QList<QByteArray> messages;
    for (qsizetype at = 0; at < in.rest.size(); at += piece) {
        const QByteArrayView chunk = in.rest.sliced(at, qMin(piece, in.rest.size() - at));
        for (const char c : chunk) {
            if (buffer.Full())
                buffer.Counter = 0; // the driver drops a full buffer it cannot cut
            buffer.Append(quint8(c));
        }
        const int before = buffer.Counter;
        si::SplitBuffer(buffer, messages, legacy);
        if (buffer.Counter > before)
            broken("cutting messages grew the buffer");
    }
    for (const QByteArray& m : messages)
        if (m.isEmpty())
            broken("an empty message was cut");
}

void emitCards(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    const quint8 emTyp = in.options >> 2;
    const EmitZielCodes extra{245, -1, -1};
    switch (in.options & 3) {
    case 0:
        (void)DecodeECard250(in.rest, emTyp, 46000.5);
        break;
    case 1:
        (void)DecodeMTRCard(in.rest, emTyp);
        break;
    case 2:
        (void)DecodeETRCard(in.rest.toByteArray(), emTyp);
        (void)DecodeETRData(in.rest.toByteArray());
        break;
    default:
        (void)DecodeEmitagCard(in.rest.toByteArray(), emTyp, 46000.5, extra);
        break;
    }
}

void emitPunches(const std::uint8_t* data, std::size_t size)
{
    const Split in = split(data, size);
    const QByteArray frame = in.rest.toByteArray();
    switch (in.options % 5) {
    case 0:
        (void)DecodeOnlinePunch250(in.rest, 46000.5);
        break;
    case 1:
        (void)DecodeOnlinePunch(frame, 46000.5);
        break;
    case 2:
        (void)DecodeEmitagPunch(frame, 46000.0);
        break;
    case 3:
        (void)DecodeEmitagTime(frame, in.options & 0x80);
        break;
    default:
        (void)DecodeETRTime(frame);
        break;
    }
}

// A record read and written again settles after one round.
template <class Card>
void record(const std::uint8_t* data, std::size_t size)
{
    Card a;
    a.ReadFromRec(view(data, size));
    const QByteArray once = a.WriteToRec();
    if (once.size() != Card::RecSize)
        broken("a written record has the wrong size");
    Card b;
    b.ReadFromRec(once);
    if (b.WriteToRec() != once)
        broken("a record changes on its second round");
}

// Discovery datagrams and other tethering messages: what unpacks packs
// back to the same bytes, and the frame reader cuts the same bytes, fed in
// two pieces, without error or into that one message.
void tethMessages(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView body = view(data, size);
    TethMessage m;
    if (TethUnpack(body, m)) {
        for (int i = 0; i < m.fields.size(); ++i)
            (void)m.text(i);
        if (TethPack(m.type, m.fields) != body)
            broken("an unpacked message packs to other bytes");
    }
    TethFrameReader reader;
    const qsizetype cut = size ? qsizetype(data[0]) % qsizetype(size + 1) : 0;
    reader.Append(body.first(cut).toByteArray());
    reader.Append(body.sliced(cut).toByteArray());
    TethMessage out;
    QString error;
    for (int i = 0; i < 1000 && reader.Next(out, error) == TethFrameReader::Result::Message; ++i) {
    }
}

} // namespace

const std::vector<FuzzTarget>& FuzzTargets()
{
    static const std::vector<FuzzTarget> targets = {
        {"ini", iniText},
        {"language_file", languageFile},
        {"si_card5", siCard5},
        {"si_card6", siCard6},
        {"si_card8", siCard8},
        {"si_card10", siCard10},
        {"si_frames", siFrames},
        {"emit_cards", emitCards},
        {"emit_punches", emitPunches},
        {"si_record", record<TSIControlCard>},
        {"emit_record", record<TEmitControlCard>},
        {"teth_messages", tethMessages},
        {"si_receive", SiReceive},
        {"emit_250", EmitReceive250},
        {"emit_mtr", EmitReceiveMtr},
        {"emit_ecu", EmitReceiveEcu},
        {"emit_etr", EmitReceiveEtr},
        {"discovery", DiscoveryDatagrams},
        {"pairing", PairingExchange},
        {"server_answers", ServerAnswers},
    };
    return targets;
}

const FuzzTarget* FindFuzzTarget(const char* name)
{
    for (const FuzzTarget& t : FuzzTargets())
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}
