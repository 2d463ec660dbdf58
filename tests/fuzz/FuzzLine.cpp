/*
 * Parses a fuzz input into pieces of a serial line and plays them to a driver through the
 * ChipComPort calls. Bytes reach the driver only through pending_, which an answer piece fills on
 * Write, an on-its-own piece fills on WaitForBytes, and any piece fills on PlayNext; ReadAvailable
 * hands it over whole. The line clock goes up one millisecond per piece taken and by the whole
 * timeout of a wait that finds nothing.
 */
#include "FuzzLine.h"

#include "platform/MessageDlg.h"

FuzzLine::FuzzLine(QByteArrayView script)
{
    qsizetype at = 0;
    while (at < script.size()) {
        const quint8 h = quint8(script[at++]);
        const int kind = h >> 6;
        // An unplug piece takes only its header byte.
        if (kind == 3) {
            pieces_.append({Kind::Unplug, {}});
            continue;
        }
        // For h = 0x85 the kind is 2 and n is (5 + 1) * 4 = 24, then cut to the bytes left.
        qsizetype n = (h & 0x3F) + 1;
        if (kind == 2)
            n *= 4;
        n = qMin(n, script.size() - at);
        pieces_.append({kind == 0 ? Kind::OnItsOwn : Kind::Answer, script.sliced(at, n).toByteArray()});
        at += n;
    }
}

bool FuzzLine::Open()
{
    // A replugged adapter opens again; an unplug waiting at the head of the
    // script means it is not back yet.
    if (!AtEnd() && pieces_[next_].kind == Kind::Unplug) {
        ++next_;
        errorString_ = QStringLiteral("no such device");
        return false;
    }
    open_ = true;
    // Reopening drops any bytes that arrived before the port closed.
    pending_.clear();
    return true;
}

bool FuzzLine::Write(const QByteArray& bytes)
{
    if (!open_)
        return false;
    written_ += bytes.size();
    // A write takes at most one answer; an on-its-own piece at the head holds answers back until a
    // wait or PlayNext takes it.
    if (!AtEnd() && pieces_[next_].kind == Kind::Answer)
        pending_ += pieces_[next_++].bytes;
    return true;
}

bool FuzzLine::ReadAvailable(QByteArray& out)
{
    out.clear();
    if (!open_)
        return false;
    // The swap leaves pending_ empty, so each byte is read once.
    out.swap(pending_);
    return true;
}

bool FuzzLine::WaitForBytes(int msecs)
{
    if (!open_)
        return false;
    if (!pending_.isEmpty())
        return true;
    if (!AtEnd()) {
        const Piece& p = pieces_[next_];
        if (p.kind == Kind::OnItsOwn) {
            pending_ += p.bytes;
            ++next_;
            clockMs_ += 1;
            return true;
        }
        if (p.kind == Kind::Unplug) {
            ++next_;
            Unplug();
            return false;
        }
    }
    // Nothing comes before the driver writes again: the whole wait passes.
    clockMs_ += qMax(0, msecs);
    return false;
}

void FuzzLine::PlayNext()
{
    if (AtEnd())
        return;
    const Piece p = pieces_[next_++];
    clockMs_ += 1;
    if (p.kind == Kind::Unplug) {
        Unplug();
        return;
    }
    if (!open_)
        return; // bytes on a closed port are lost
    pending_ += p.bytes;
    emit RxChar(int(p.bytes.size()));
}

void FuzzLine::Unplug()
{
    if (!open_)
        return;
    open_ = false;
    pending_.clear();
    emit PortLost(QStringLiteral("device unplugged"));
}

void QuietDialogs()
{
    static const bool once = [] {
        UiHooks h;
        h.messageDlg = [](QObject*, TQMMsgDlgTyp typ, const QString&, const QString&) {
            // No-type questions get No, cancel-all questions get Cancel, every other dialog gets
            // Ok.
            return typ == mdtFrageNein ? int(mrNo) : typ == mdtFrageAbbruchAlle ? int(mrCancel) : int(mrOk);
        };
        h.beep = [](BeepKind) {};
        SetUiHooks(h);
        return true;
    }();
    (void)once;
}
