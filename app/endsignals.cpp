/*
 * Routes three ending signals to the Qt event loop through a pipe. The constructor makes a
 * non-blocking pipe, installs a handler that writes one byte, and watches the read end with a
 * socket notifier; Arrived drains the pipe and calls the ending. The pipe and the saved earlier
 * handlers are file-scope, and the destructor restores what was replaced before closing the pipe.
 */
#include "app/endsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t EndingCount = sizeof EndingSignals / sizeof EndingSignals[0];
int Pipe[2] = {-1, -1};
struct sigaction Earlier[EndingCount];
bool Taken[EndingCount];

// Async-signal-safe: one write, errno kept. A full pipe already holds a wake-up.
void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(Pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TEndSignals::TEndSignals(std::function<void()> end, QObject* parent) : QObject(parent), End(std::move(end))
{
    // O_NONBLOCK keeps the handler from blocking on a full pipe and lets Arrived's read loop end
    // when the pipe is empty.
    if (Pipe[0] >= 0 || ::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Pipe[0] = Pipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls restart instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < EndingCount; ++i) {
        const int sig = EndingSignals[i];
        Taken[i] = false;
        // The earlier handling is read first, so it can be restored later; when it cannot be read,
        // the signal is left alone.
        if (::sigaction(sig, nullptr, &Earlier[i]) != 0)
            continue;
        // What the parent chose to ignore is left ignored; a SIGTERM ends the studio whatever it chose.
        if (sig != SIGTERM && Earlier[i].sa_handler == SIG_IGN)
            continue;
        Taken[i] = ::sigaction(sig, &action, nullptr) == 0;
    }
    Notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] { Arrived(); });
}

TEndSignals::~TEndSignals()
{
    if (!Notifier)
        return;
    for (size_t i = 0; i < EndingCount; ++i)
        if (Taken[i])
            ::sigaction(EndingSignals[i], &Earlier[i], nullptr);
    // The notifier watching Pipe[0] goes before that descriptor is closed.
    delete Notifier;
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    Pipe[0] = Pipe[1] = -1;
}

void TEndSignals::Arrived()
{
    char bytes[64];
    // Several signals that arrive before the wake-up are drained together and lead to one call of
    // End.
    while (::read(Pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (End)
        End();
}
