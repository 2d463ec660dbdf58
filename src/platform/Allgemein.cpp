/*
 * Provides 1-based byte-string copying and deletion, a wait that keeps events running, and a wait
 * cursor switched through the UI hooks.
 */
#include "platform/Allgemein.h"

#include "platform/MessageDlg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

QByteArray AnsiCopy(const QByteArray& s, int index, int count)
{
    if (count <= 0 || index < 1 || index > s.size())
        return {};
    const qsizetype start = index - 1;
    return s.mid(start, qMin<qsizetype>(count, s.size() - start));
}

void AnsiDelete(QByteArray& s, int index, int count)
{
    // "abcdef" with index 3 and count 2 joins the head "ab" and the tail "ef" into "abef". An
    // index of 1 or less gives an empty head.
    s = AnsiCopy(s, 1, index - 1) + AnsiCopy(s, index + count, 32767);
}

void DelayTicks(int ms)
{
    // Pending events run once even when ms is 0 or negative.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms <= 0)
        return;
    // An event loop with a timer waits without burning the core.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

static void setWaitCursor(bool wait)
{
    // Events run before and after the hook; without a waitCursor hook only the event processing
    // happens.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (CurrentUiHooks().waitCursor)
        CurrentUiHooks().waitCursor(wait);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void StartWaitCursor()
{
    setWaitCursor(true);
}

void StopWaitCursor()
{
    setWaitCursor(false);
}
