/*
 * Builds card images as byte arrays with one layout for version 5, one for 6, and a shared layout
 * for the rest, with numbers and times written big-endian. WriteImage stores an image under a
 * folder.
 */
#pragma once
// Small synthetic card images of every SPORTident family, each carrying its
// number and three punches (codes 31, 32, 33 at 10:00:01, :02, :03), and the
// marks real cards carry in their blocks (0xED/0xEA in block 0, for an SIAC
// 0xEB in block 1 and "siac" in block 3).

#include <QByteArray>
#include <QFile>
#include <QString>

inline void Put16(QByteArray& m, int at, int v)
{
    // High byte first: 36001 is written as 0x8C then 0xA1.
    m[at] = char(v >> 8);
    m[at + 1] = char(v & 0xFF);
}

inline QByteArray SyntheticImage(int version, qint64 number, int punches = 3)
{
    const int t0 = 36001; // 10:00:01 in seconds
    if (version == 5) {
        QByteArray m(128, '\0');
        // The number is split at 100000: 123456 puts 1 at offset 6 and 23456 at offsets 4 and 5.
        m[6] = char(number / 100000);
        Put16(m, 4, int(number % 100000));
        m[23] = char(punches + 1);
        m[24] = 'V';
        for (int i = 1; i <= qMin(punches, 30); ++i) {
            const int r = (i - 1) / 5 + 2, c = i % 5 == 0 ? 5 : i % 5;
            // Punch i goes in row r and column c of 16-byte rows: i=1 lands at 33, i=5 at 45 and
            // i=6 at 49. At most 30 punches are placed.
            const int p = 16 * r + 3 * c - 2;
            m[p] = char(30 + i);
            Put16(m, p + 1, t0 - 1 + i);
        }
        return m;
    }
    auto punch = [&](QByteArray& m, int at, int i) {
        m[at] = 0x00;
        // Codes start at 31 and wrap after 200 punches, so punch 201 has code 31 again; punch i
        // has time 36000+i.
        m[at + 1] = char(30 + (i - 1) % 200 + 1);
        Put16(m, at + 2, t0 - 1 + i);
    };
    if (version == 6) {
        QByteArray m(1024, '\0');
        m.replace(4, 4, QByteArray(4, char(0xED)));
        m[10] = char(number >> 24);
        m[11] = char(number >> 16);
        m[12] = char(number >> 8);
        m[13] = char(number);
        m[18] = char(punches);
        for (int i = 1; i <= punches; ++i) {
            int block, j;
            if (i <= 32) {
                block = 6;
                j = i - 1;
            } else if (i <= 64) {
                block = 7;
                j = i - 33;
            } else {
                // Punches 1 to 32 go to block 6 and 33 to 64 to block 7; later ones go from block
                // 2 on, so punch 65 lands at block 2, offset 0.
                block = (i - 1) / 32;
                j = (i - 1) % 32;
            }
            punch(m, 128 * block + 4 * j, i);
        }
        return m;
    }
    const bool ten = version == 10;
    QByteArray m(ten ? 1024 : 256, '\0');
    // Each listed version gets its own type byte; any other version, 10 included, gets 15.
    const int type = version == 9 ? 1 : version == 8 ? 2 : version == 7 ? 4 : version == 13 ? 6 : 15;
    m.replace(4, 4, QByteArray(4, char(0xEA)));
    // The extra marks go only into 1024-byte images whose number lies between 8000000 and 8999999.
    if (ten && number > 7999999 && number < 9000000) {
        m.replace(128 + 44, 4, QByteArray(4, char(0xEB)));
        m.replace(3 * 128 + 112, 4, QByteArray("siac"));
    }
    // Version 13 stores twice the punch count and uses 8-byte punch records with the time at
    // offset 5.
    m[22] = char(version == 13 ? punches * 2 : punches);
    m[24] = char(type);
    m[25] = char(number >> 16);
    m[26] = char(number >> 8);
    m[27] = char(number);
    for (int i = 1; i <= punches; ++i) {
        if (version == 13) {
            const int at = 56 + 8 * (i - 1);
            m[at] = char(30 + i);
            Put16(m, at + 5, t0 - 1 + i);
        } else {
            const int first = ten ? 512 : version == 9 ? 56 : version == 8 ? 136 : 176;
            punch(m, first + 4 * (i - 1), i);
        }
    }
    return m;
}

inline QString WriteImage(const QString& dir, const QString& name, const QByteArray& image)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(image);
    return path;
}
