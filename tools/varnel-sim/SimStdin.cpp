/*
 * Reads standard input through a notifier, collects bytes until a newline and emits each trimmed,
 * non-empty line; end of input or a read error disables the notifier and emits Closed.
 */
#include "SimStdin.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <unistd.h>

SimStdin::SimStdin(QObject* parent) : QObject(parent)
{
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
}

void SimStdin::onReadable()
{
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return;
        notifier_->setEnabled(false);
        emit Closed();
        return;
    }
    pending_.append(buf, n);
    // A line longer than this is no command; drop it rather than grow.
    if (pending_.size() > 64 * 1024 && !pending_.contains('\n'))
        pending_.clear();
    qsizetype nl;
    // One read may hold several lines, and they are emitted in order; a trailing partial line
    // stays in pending_ for the next read.
    while ((nl = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending_.left(nl)).trimmed();
        pending_.remove(0, nl + 1);
        if (!line.isEmpty())
            emit Line(line);
    }
}
