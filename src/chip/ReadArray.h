#pragma once
// The driver's fixed receive buffer. Positions are 1-based as the framing
// rules count them: position 1 is the oldest byte, Counter the newest.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <cstring>

struct TReadArray {
    static constexpr int Capacity = 9000;

    quint16 Counter = 0;
    std::array<quint8, Capacity> Content{};

    bool Full() const { return Counter >= Capacity; }
    int Free() const { return Capacity - Counter; }
    // Byte at 1-based position; 0 outside the held bytes.
    quint8 At(int pos) const { return (pos >= 1 && pos <= Counter) ? Content[std::size_t(pos - 1)] : 0; }
    void Append(quint8 b) { Content[Counter++] = b; }
    QByteArrayView View() const { return QByteArrayView(reinterpret_cast<const char*>(Content.data()), Counter); }
    // Bytes at positions from..to (inclusive) as a byte string.
    QByteArray Slice(int from, int to) const
    {
        if (from < 1)
            from = 1;
        if (to > Counter)
            to = Counter;
        if (to < from)
            return {};
        return QByteArray(reinterpret_cast<const char*>(Content.data()) + from - 1, to - from + 1);
    }
    // Keeps the bytes from position pos on, moved to the front; pos beyond
    // Counter empties the buffer.
    void CompactFrom(int pos)
    {
        if (pos < 1)
            pos = 1;
        if (pos > Counter) {
            Counter = 0;
            return;
        }
        const int keep = Counter - pos + 1;
        std::memmove(Content.data(), Content.data() + pos - 1, std::size_t(keep));
        Counter = quint16(keep);
    }
};
