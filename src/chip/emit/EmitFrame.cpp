#include "chip/emit/EmitFrame.h"

#include "chip/emit/EmitEncodings.h"

using namespace emitenc;

namespace {

constexpr quint8 kSync = 0xFF;

struct Run {
    qsizetype start;
    qsizetype length; // 0 when no 0xFF remains
};

// First run of 0xFF from `from` that is at least two long or reaches the end
// of the held bytes; a lone 0xFF before another byte is passed over.
Run findSyncRun(QByteArrayView held, qsizetype from)
{
    const qsizetype n = held.size();
    qsizetype i = from;
    while (i < n) {
        if (quint8(held[i]) != kSync) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && quint8(held[j]) == kSync)
            ++j;
        if (j - i >= 2 || j == n)
            return {i, j - i};
        i = j;
    }
    return {n, 0};
}

QByteArray binaryMessage(QByteArrayView held, qsizetype& pos, const EmitFrameRules& rules)
{
    const qsizetype held_n = held.size();
    const qsizetype minRun = rules.emTyp == 0 ? 2 : 4;
    for (;;) {
        Run run = findSyncRun(held, pos);
        pos = run.start;
        if (run.length < minRun && held_n - (run.start + run.length) < 2)
            return {};
        qsizetype start = run.start;
        qsizetype syncLen = run.length;
        pos = run.start + run.length;

        if (rules.emTyp == 0 && !rules.punchMode) {
            // A run longer than two may hold data bytes of 0xFF (a card number
            // ending in 0xFF) or noise before the sync: a complete message
            // whose sum checks is taken wherever its two sync bytes lie.
            for (qsizetype k = 0; k + 2 <= syncLen; ++k) {
                const qsizetype from = start + k + 2;
                if (held_n - from < kEmit250Length)
                    break;
                QByteArray msg(2, char(kSync));
                msg.append(held.sliced(from, kEmit250Length).toByteArray());
                if (Sum(msg, 0, msg.size() - 1) == 0) {
                    pos = from + kEmit250Length;
                    return msg;
                }
            }
            // The reader restarts a message with a new sync run: a run that
            // comes before the earlier message could end replaces it.
            const Run second = findSyncRun(held, pos);
            if (second.length >= 2 && second.start - pos < kEmit250Length) {
                pos = second.start;
                continue;
            }
        }

        qsizetype length = 0;
        if (rules.emTyp == 0) {
            length = rules.punchMode ? kEmit250PunchLength : kEmit250Length;
        } else {
            if (pos + 1 >= held_n) {
                pos = start;
                return {};
            }
            const char type = held[pos + 1];
            if (type == 'M') {
                length = kMtrCardLength;
            } else if (type == 'S') {
                length = kMtrStatusLength;
            } else {
                // No message can start at this run; left in place it would hold
                // back everything received after it. Search on behind it.
                pos = start + syncLen;
                continue;
            }
        }
        if (held_n - pos < length) {
            pos = start;
            return {};
        }
        QByteArray msg(syncLen, char(kSync));
        msg.append(held.sliced(pos, length).toByteArray());
        pos += length;
        return msg;
    }
}

QByteArray textMessage(QByteArrayView held, qsizetype& pos, const EmitFrameRules& rules)
{
    const qsizetype n = held.size();
    if (pos >= n)
        return {};
    for (qsizetype i = pos + 1; i < n; ++i) {
        if (held[i] == ETX) {
            const QByteArray msg = held.sliced(pos, i - pos + 1).toByteArray();
            pos = i + 1;
            return msg;
        }
        if (held[i] == STX) {
            const QByteArray msg = held.sliced(pos, i - pos).toByteArray();
            pos = i;
            return msg;
        }
    }
    if (rules.emTyp == 4 && rules.punchMode && n - pos >= 50) {
        const QByteArray msg = held.sliced(pos).toByteArray();
        pos = n;
        return msg;
    }
    return {};
}

QByteArray lineMessage(QByteArrayView held, qsizetype& pos)
{
    const qsizetype n = held.size();
    for (qsizetype i = pos; i < n; ++i) {
        if (held[i] == CR) {
            const QByteArray msg = held.sliced(pos, i - pos + 1).toByteArray();
            pos = i + 1;
            return msg;
        }
    }
    return {};
}

bool isTextFamily(const EmitFrameRules& r)
{
    return r.emTyp == 5 || (r.emTyp == 4 && r.punchMode);
}

bool has(const QByteArray& msg, char a, char b)
{
    const char pair[2] = {a, b};
    return msg.contains(QByteArrayView(pair, 2));
}

bool field(const QByteArray& msg, char letter)
{
    return has(msg, STX, letter) || has(msg, TAB, letter);
}

} // namespace

QByteArray EmitGetCmd(QByteArrayView held, qsizetype& pos, const EmitFrameRules& rules)
{
    if (pos < 0)
        pos = 0;
    switch (rules.emTyp) {
    case 0:
    case 1: return binaryMessage(held, pos, rules);
    case 2:
    case 3: return lineMessage(held, pos);
    case 4: return rules.punchMode ? textMessage(held, pos, rules) : QByteArray();
    case 5: return textMessage(held, pos, rules);
    default: return {};
    }
}

QList<QByteArray> EmitCutMessages(QByteArrayView held, qsizetype& consumed, const EmitFrameRules& rules)
{
    QList<QByteArray> out;
    qsizetype pos = 0;
    for (;;) {
        const QByteArray msg = EmitGetCmd(held, pos, rules);
        if (msg.isEmpty())
            break;
        if (isTextFamily(rules) && (msg == "\r\n" || msg == QByteArray(1, STX)))
            continue;
        out << msg;
    }
    consumed = qMin(pos, held.size());
    return out;
}

bool EmitCheckMessage(QByteArrayView msg, const EmitFrameRules& rules)
{
    const qsizetype L = msg.size();
    auto byte = [&](qsizetype i) { return quint8(msg[i]); };
    switch (rules.emTyp) {
    case 0:
        if (rules.punchMode)
            return L >= 3 && Sum(msg, 2, L - 1) == 0;
        return L >= 1 && Sum(msg, 0, L - 1) == 0;
    case 1: return L >= 5 && byte(L - 2) == Sum(msg, 0, L - 3) && L == qsizetype(byte(4)) + 4;
    case 2:
    case 3: {
        if (L < 2)
            return false;
        quint8 c = Sum(msg, 0, L - 3) & 0x7F;
        if (c < 0x20)
            c += 0x20;
        return c == byte(L - 2);
    }
    case 4:
        if (rules.punchMode)
            return L >= 2 && msg[0] == STX && msg[L - 1] == ETX && msg[1] == 'N';
        break;
    case 5: return L >= 1 && msg[0] == STX && msg[L - 1] == ETX;
    default: break;
    }
    return L >= 2 && byte(L - 2) == Sum(msg, 0, L - 3);
}

bool IsEmitagStatusMsg(const QByteArray& msg)
{
    return field(msg, 'I');
}

bool IsEmitagCardMsg(const QByteArray& msg)
{
    return field(msg, 'N') && (has(msg, TAB, 'P') || has(msg, TAB, 'Q'));
}

bool IsEmitagPunchMsg(const QByteArray& msg)
{
    return field(msg, 'N') && field(msg, 'C') && has(msg, TAB, 'E') && !has(msg, TAB, 'P') && !has(msg, TAB, 'Q');
}

bool IsEmitagTimeMsg(const QByteArray& msg)
{
    return field(msg, 'F');
}

bool EmitFixCmdListOverflow(QList<QByteArray>& list)
{
    auto frameless = [](const QByteArray& e) { return e.indexOf(ETX, 1) < 0; };
    QList<QByteArray> kept;
    bool cut = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 4 && frameless(list[i])) {
            cut = true;
            break;
        }
        kept << list[i];
    }
    if (cut)
        kept.removeIf(frameless);
    list = kept;
    return cut;
}
