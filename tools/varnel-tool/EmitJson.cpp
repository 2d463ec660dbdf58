/*
 * Builds JSON text by hand as byte arrays for cards, online punches and errors. jsonString escapes
 * text, num writes integers and stempel writes one punch record. PrintLine writes each finished
 * line and flushes it at once.
 */
#include "EmitJson.h"

#include "chip/emit/EmitControlCard.h"
#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitOnlineStempel.h"

#include <cstdio>

namespace {

QByteArray jsonString(const QString& s)
{
    QByteArray out("\"");
    for (QChar c : s) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += QString(c).toUtf8();
        }
    }
    return out + '"';
}

QByteArray num(qint64 v)
{
    return QByteArray::number(v);
}

QByteArray stempel(const TStempelRec& s)
{
    return "{\"CodeNr\":" + num(s.CodeNr) + ",\"CodeTag\":" + num(s.CodeTag) + ",\"CodeZeit\":" + num(s.CodeZeit) + "}";
}

} // namespace

void PrintLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Latin-1 maps each byte to the code point of the same value, so byte 0xE9 comes out as two UTF-8
// bytes.
QByteArray JsonBytes(const QByteArray& text)
{
    return jsonString(QString::fromLatin1(text));
}

QByteArray EmitCardJson(const TEmitControlCard& c)
{
    // last is the highest 1-based slot with a nonzero CodeNr: with only slots 1 and 3 set, last is
    // 3 and slot 2 is printed with CodeNr 0, while empty slots after 3 are left out.
    int last = 0;
    for (int i = 1; i <= TPostenArray::Count; ++i)
        if (c.Posten[i].CodeNr != 0)
            last = i;
    QByteArray posten("[");
    for (int i = 1; i <= last; ++i) {
        if (i > 1)
            posten += ',';
        posten += stempel(c.Posten[i]);
    }
    posten += ']';
    return "{\"card\":{\"system\":\"emit\",\"emTyp\":" + num(c.emTyp) + ",\"ChipNr\":" + num(c.ChipNr) + ",\"StartNr\":" + num(c.StartNr)
           + ",\"MTRId\":" + num(c.MTRId) + ",\"TimeStamp\":" + jsonString(emitdt::Format(c.TimeStamp))
           + ",\"ProdWeek\":" + num(c.ProdWeek) + ",\"ProdYear\":" + num(c.ProdYear)
           + ",\"InfoStr\":" + JsonBytes(c.InfoStr) + ",\"SerienNr\":" + num(c.SerienNr) + ",\"Posten\":" + posten
           + "}}";
}

// The time-punch type is tested first. An item that matches neither cast gives an empty punch
// object. Emit punches add their production date and clock time.
QByteArray EmitPunchJson(const TOnlineItem& item)
{
    if (const auto* t = dynamic_cast<const TTimeOnlineStempel*>(&item))
        return "{\"punch\":{\"zTyp\":" + num(t->zTyp) + ",\"StartNr\":" + num(t->StartNr) + ",\"LNr\":" + num(t->LNr)
               + ",\"CodeZeit\":" + num(t->CodeZeit) + "}}";
    const auto* p = dynamic_cast<const TBaseOnlineStempel*>(&item);
    if (!p)
        return "{\"punch\":{}}";
    QByteArray out = "{\"punch\":{\"opTyp\":" + num(p->opTyp) + ",\"CodeNr\":" + num(p->CodeNr)
                     + ",\"ChipNr\":" + num(p->ChipNr) + ",\"CodeTag\":" + num(p->CodeTag)
                     + ",\"CodeZeit\":" + num(p->CodeZeit);
    if (const auto* e = dynamic_cast<const TEmitOnlineStempel*>(p))
        out += ",\"ProdWeek\":" + num(e->ProdWeek) + ",\"ProdYear\":" + num(e->ProdYear)
               + ",\"Uhrzeit\":" + jsonString(emitdt::Format(e->Uhrzeit));
    return out + "}}";
}

QByteArray ErrorJson(int code, const QString& text)
{
    return "{\"error\":{\"code\":" + num(code) + ",\"text\":" + jsonString(text) + "}}";
}
