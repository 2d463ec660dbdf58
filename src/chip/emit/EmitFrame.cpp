#include "chip/emit/EmitFrame.h"

#include "chip/emit/EmitEncodings.h"
#include "chip/emit/EmitTypes.h"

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

// A 250-reader message of two sync bytes and 215 more.
constexpr qsizetype k250Message = 2 + kEmit250Length;
// The eight bytes after the sync hold the card's number, week, year and a
// check byte; eight 0xFF never pass, so a message starts at most this many
// bytes before the end of its 0xFF run.
constexpr qsizetype k250Lead = 9;
constexpr qsizetype kMtrSync = 4;

bool atEnd(QByteArrayView held, const Run& r)
{
    return r.start + r.length == held.size();
}

// 250 reader in punch-reception mode: the run is the sync, 8 bytes follow.
QByteArray punchMessage(QByteArrayView held, qsizetype& pos)
{
    const qsizetype n = held.size();
    const Run run = findSyncRun(held, pos);
    pos = run.start;
    if (run.length < 2 && n - (run.start + run.length) < 2)
        return {};
    const qsizetype from = run.start + run.length;
    if (n - from < kEmit250PunchLength)
        return {};
    QByteArray msg(run.length, char(kSync));
    msg.append(held.sliced(from, kEmit250PunchLength).toByteArray());
    pos = from + kEmit250PunchLength;
    return msg;
}

// What one sync run offers as the start of a message.
struct Candidate {
    enum Verdict {
        Pass, // a message that passes its checks starts here
        Fail, // no message here can pass; the window is complete
        Dead, // no message here can pass; the window is not complete yet
        Wait, // undecided until more bytes arrive
        Skip, // not a message start at all (MTR: unknown type byte)
    } verdict;
    qsizetype start = 0;  // first byte of the message
    qsizetype length = 0; // its length
};

enum class Tri { No, Yes, Unknown };

Tri check250(QByteArrayView held, qsizetype a)
{
    const qsizetype n = held.size();
    if (a + 10 > n)
        return Tri::Unknown;
    if (Sum(held, a + 2, a + 9) != 0)
        return Tri::No;
    if (a + k250Message > n)
        return Tri::Unknown;
    return Sum(held, a, a + k250Message - 1) == 0 ? Tri::Yes : Tri::No;
}

// The 250 reader puts noise 0xFF before its sync as readily as a card puts
// 0xFF after it (a number whose low byte is 0xFF): of the alignments in the
// run that pass both checks, the latest is where the message starts.
Candidate eval250(QByteArrayView held, const Run& run)
{
    const qsizetype last = run.start + run.length - 2;
    const qsizetype first = run.start + qMax<qsizetype>(0, run.length - k250Lead);
    for (qsizetype a = last; a >= first; --a) {
        const Tri t = check250(held, a);
        if (t == Tri::Unknown)
            return {Candidate::Wait, last, k250Message};
        if (t == Tri::Yes)
            return {Candidate::Pass, a, k250Message};
    }
    const bool complete = last + k250Message <= held.size();
    return {complete ? Candidate::Fail : Candidate::Dead, last, k250Message};
}

// The MTR's length byte follows its four sync bytes directly, so a longer
// run carries noise in front: the message starts four bytes before its end.
Candidate evalMtr(QByteArrayView held, const Run& run, const EmitFrameRules& rules)
{
    const qsizetype n = held.size();
    const qsizetype syncEnd = run.start + run.length;
    const qsizetype a = run.length >= kMtrSync ? syncEnd - kMtrSync : run.start;
    if (syncEnd + 2 > n)
        return {Candidate::Wait, a, 0};
    const char type = held[syncEnd + 1];
    const qsizetype body = type == 'M' ? kMtrCardLength : type == 'S' ? kMtrStatusLength : 0;
    if (body == 0)
        return {Candidate::Skip, a, 0};
    const qsizetype len = (syncEnd - a) + body;
    const bool complete = a + len <= n;
    if (a + 5 > n)
        return {Candidate::Wait, a, len};
    if (qsizetype(quint8(held[a + 4])) + 4 != len)
        return {complete ? Candidate::Fail : Candidate::Dead, a, len};
    if (!complete)
        return {Candidate::Wait, a, len};
    return {EmitCheckMessage(held.sliced(a, len), rules) ? Candidate::Pass : Candidate::Fail, a, len};
}

Candidate evalRun(QByteArrayView held, const Run& run, const EmitFrameRules& rules)
{
    return rules.emTyp == EmitMTR ? evalMtr(held, run, rules) : eval250(held, run);
}

// Where to keep the bytes of a run that must wait: 0xFF in front of the last
// possible message start are noise and need not be held (a long run would
// otherwise be searched again with every byte).
qsizetype keepFrom(const Run& run, const EmitFrameRules& rules)
{
    const qsizetype lead = rules.emTyp == EmitMTR ? kMtrSync : k250Lead;
    return run.start + qMax<qsizetype>(0, run.length - lead);
}

// Binary messages with their checks: a message is cut only where it passes
// them, or, when none can, as the failed window for the read error. A later
// sync run inside a window replaces it only when a message there passes (the
// device started over); an earlier window is always decided first, so a
// card holding 0xFF 0xFF is cut the same whether it comes whole or in pieces.
QByteArray checkedMessage(QByteArrayView held, qsizetype& pos, const EmitFrameRules& rules)
{
    for (;;) {
        const Run run = findSyncRun(held, pos);
        pos = run.start;
        if (run.length == 0)
            return {};
        if (atEnd(held, run)) {
            pos = keepFrom(run, rules);
            return {};
        }
        const Candidate c = evalRun(held, run, rules);
        if (c.verdict == Candidate::Skip) {
            pos = run.start + run.length;
            continue;
        }
        if (c.verdict == Candidate::Wait || c.verdict == Candidate::Dead) {
            pos = keepFrom(run, rules);
            return {};
        }
        const qsizetype end = c.start + c.length;
        bool wait = false;
        bool replaced = false;
        for (qsizetype from = run.start + run.length;;) {
            const Run in = findSyncRun(held, from);
            if (in.length == 0 || in.start + 2 > end)
                break;
            if (atEnd(held, in)) {
                wait = true;
                break;
            }
            const Candidate ic = evalRun(held, in, rules);
            if (ic.verdict == Candidate::Wait) {
                wait = true;
                break;
            }
            if (ic.verdict == Candidate::Pass && ic.start + 2 <= end) {
                replaced = true;
                pos = in.start;
                break;
            }
            from = in.start + in.length;
        }
        if (wait) {
            pos = keepFrom(run, rules);
            return {};
        }
        if (replaced)
            continue;
        const QByteArray msg = held.sliced(c.start, c.length).toByteArray();
        pos = end;
        if (c.verdict == Candidate::Fail) {
            // A sync run cut in two by the failed window starts the next search.
            const qsizetype floor = run.start + run.length;
            while (pos > floor && quint8(held[pos - 1]) == kSync)
                --pos;
        }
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
    if (rules.emTyp == EmitOnline && rules.punchMode && n - pos >= 50) {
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
    return r.emTyp == EmitEmitag || (r.emTyp == EmitOnline && r.punchMode);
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
    case Emit250Reader: return rules.punchMode ? punchMessage(held, pos) : checkedMessage(held, pos, rules);
    case EmitMTR: return checkedMessage(held, pos, rules);
    case EmitETR:
    case EmitRTR: return lineMessage(held, pos);
    case EmitOnline: return rules.punchMode ? textMessage(held, pos, rules) : QByteArray();
    case EmitEmitag: return textMessage(held, pos, rules);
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
    case Emit250Reader:
        if (rules.punchMode)
            return L >= 3 && Sum(msg, 2, L - 1) == 0;
        // The card header (number, week, year) has a check byte of its own.
        return L >= 10 && Sum(msg, 0, L - 1) == 0 && Sum(msg, 2, 9) == 0;
    case EmitMTR: return L >= 5 && byte(L - 2) == Sum(msg, 0, L - 3) && L == qsizetype(byte(4)) + 4;
    case EmitETR:
    case EmitRTR: {
        if (L < 2)
            return false;
        quint8 c = Sum(msg, 0, L - 3) & 0x7F;
        if (c < 0x20)
            c += 0x20;
        return c == byte(L - 2);
    }
    case EmitOnline:
        if (rules.punchMode)
            return L >= 2 && msg[0] == STX && msg[L - 1] == ETX && msg[1] == 'N';
        break;
    case EmitEmitag: return L >= 2 && msg[0] == STX && msg[L - 1] == ETX;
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

bool EmitFixCmdListOverflow(QList<QByteArray>& list, const EmitFrameRules& rules)
{
    // Binary messages are all kept: each one is a card, a status or a read
    // error that must be reported. Elsewhere junk is an entry without a frame
    // end that does not pass the check; a good frame never is, and neither is
    // a card frame cut short, which is reported as a read error.
    const bool binary = rules.emTyp == Emit250Reader || rules.emTyp == EmitMTR;
    auto junk = [&](const QByteArray& e) {
        if (binary || e.indexOf(ETX, 1) >= 0 || EmitCheckMessage(e, rules))
            return false;
        return rules.emTyp != EmitEmitag || !IsEmitagCardMsg(e);
    };
    bool overflow = false;
    for (qsizetype i = 5; i < list.size() && !overflow; ++i)
        overflow = junk(list[i]);
    if (overflow)
        list.removeIf(junk);
    return overflow;
}
