#pragma once
// The byte layout of the tethering layer's messages. A message is a type byte
// followed by fields, each a 4-byte big-endian length and its bytes. On TCP
// every message travels as a frame: a 4-byte big-endian body length, then the
// body. Sizes are capped so that a peer can never make us buffer more.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

constexpr qsizetype kTethMaxFrame = 64 * 1024;  // body bytes of one TCP frame
constexpr qsizetype kTethMaxDatagram = 1024;    // one discovery datagram
constexpr int kTethMaxFields = 64;

enum class TethMsg : quint8 {
    // discovery (UDP)
    Probe = 1,
    Announce = 2,
    // pairing (TCP)
    Hello = 10,
    Challenge = 11,
    Proof = 12,
    Accept = 13,
    Refuse = 14,
    Profiles = 15,
    // profiles and resources (TCP, after pairing)
    Connect = 20,
    Connected = 21,
    Disconnect = 22,
    Resource = 23,
    Ping = 30,
    // after the key exchange every message travels inside this one
    Sealed = 40,
};

struct TethMessage {
    TethMsg type = TethMsg::Ping;
    QList<QByteArray> fields;

    QString text(int i) const { return i < fields.size() ? QString::fromUtf8(fields[i]) : QString(); }
};

// Type byte and fields, without a frame header.
QByteArray TethPack(TethMsg type, const QList<QByteArray>& fields);
// Inverse of TethPack; false on a length that overruns, an unknown type,
// trailing bytes or too many fields.
bool TethUnpack(QByteArrayView body, TethMessage& out);

// A frame: body length then body. Empty when the body exceeds kTethMaxFrame.
QByteArray TethFrame(TethMsg type, const QList<QByteArray>& fields);

// Cuts frames out of a TCP byte stream.
class TethFrameReader {
public:
    enum class Result { NeedMore, Message, Error };

    void Append(const QByteArray& data) { buffer_.append(data); }
    // Takes the next complete frame. Error (with a reason) on an empty,
    // oversized or malformed frame; the stream is unusable afterwards.
    Result Next(TethMessage& out, QString& error);
    // Whether part of a frame is waiting for the rest.
    bool HasPartial() const { return !buffer_.isEmpty(); }
    qsizetype Buffered() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};
