/*
 * Encodes a message as a type byte plus length-prefixed fields, wraps it in a length-prefixed
 * frame for TCP, and cuts frames back out of the received stream. TethPack and TethUnpack handle
 * the body; TethFrame adds the header and refuses bodies over kTethMaxFrame. TethFrameReader
 * gathers appended bytes and yields one message per Next call.
 */
#include "link/TethWire.h"

#include <QtEndian>

static void AppendU32(QByteArray& b, quint32 v)
{
    char raw[4];
    qToBigEndian(v, raw);
    b.append(raw, 4);
}

// Reads four bytes with no bounds check; callers first make sure at + 4 does not pass the end.
static quint32 ReadU32(QByteArrayView b, qsizetype at)
{
    return qFromBigEndian<quint32>(b.data() + at);
}

static bool KnownType(quint8 t)
{
    // Refusing unknown type bytes here means TethMessage::type only ever holds a listed
    // enumerator.
    switch (TethMsg(t)) {
    case TethMsg::Probe:
    case TethMsg::Announce:
    case TethMsg::Hello:
    case TethMsg::Challenge:
    case TethMsg::Proof:
    case TethMsg::Accept:
    case TethMsg::Refuse:
    case TethMsg::Profiles:
    case TethMsg::Connect:
    case TethMsg::Connected:
    case TethMsg::Disconnect:
    case TethMsg::Resource:
    case TethMsg::Ping:
    case TethMsg::Sealed:
        return true;
    }
    return false;
}

QByteArray TethPack(TethMsg type, const QList<QByteArray>& fields)
{
    QByteArray body;
    body.append(char(type));
    for (const QByteArray& f : fields) {
        AppendU32(body, quint32(f.size()));
        body.append(f);
    }
    return body;
}

bool TethUnpack(QByteArrayView body, TethMessage& out)
{
    out.fields.clear();
    if (body.isEmpty() || !KnownType(quint8(body[0])))
        return false;
    out.type = TethMsg(quint8(body[0]));
    qsizetype at = 1;
    while (at < body.size()) {
        // Each field needs its whole 4-byte length, so 1 to 3 trailing bytes, or a field past
        // kTethMaxFields, fail the whole body.
        if (body.size() - at < 4 || out.fields.size() >= kTethMaxFields)
            return false;
        const quint32 len = ReadU32(body, at);
        at += 4;
        // Compared as unsigned against the bytes left, so a huge length is refused instead of
        // overflowing at + len.
        if (len > quint32(body.size() - at))
            return false;
        out.fields << body.sliced(at, len).toByteArray();
        at += len;
    }
    return true;
}

QByteArray TethFrame(TethMsg type, const QList<QByteArray>& fields)
{
    const QByteArray body = TethPack(type, fields);
    // An empty frame is how refusal is reported, so callers must check for it before writing.
    if (body.size() > kTethMaxFrame)
        return {};
    QByteArray frame;
    frame.reserve(body.size() + 4);
    AppendU32(frame, quint32(body.size()));
    frame.append(body);
    return frame;
}

TethFrameReader::Result TethFrameReader::Next(TethMessage& out, QString& error)
{
    if (buffer_.size() < 4)
        return Result::NeedMore;
    // Bytes 00 00 00 05 followed by five body bytes make one frame of 9 bytes.
    const quint32 len = ReadU32(buffer_, 0);
    if (len == 0) {
        error = QStringLiteral("empty frame");
        return Result::Error;
    }
    // Refuse before buffering: the length alone tells.
    if (len > quint32(kTethMaxFrame)) {
        error = QStringLiteral("oversized frame (%1 bytes)").arg(len);
        return Result::Error;
    }
    // A frame not yet complete stays in the buffer, where HasPartial reports it.
    if (buffer_.size() < qsizetype(4 + len))
        return Result::NeedMore;
    const bool ok = TethUnpack(QByteArrayView(buffer_).sliced(4, len), out);
    // The frame is consumed before its body is judged, so a malformed one is not read again.
    buffer_.remove(0, 4 + len);
    if (!ok) {
        error = QStringLiteral("malformed frame");
        return Result::Error;
    }
    return Result::Message;
}
