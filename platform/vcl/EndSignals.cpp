#include "EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace {

const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler only writes the signal's number into a pipe (all it may do); the pipe's
// read end wakes the event loop.
int endPipe[2] = {-1, -1};
volatile sig_atomic_t endAsked = 0;
struct sigaction previous[std::size(kEndSignals)];
std::unique_ptr<QSocketNotifier> notifier;
std::function<void()> endHandler;

extern "C" void OnEndSignal(int sig)
{
    if (endAsked) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    endAsked = 1;
    const int savedErrno = errno;
    const char number = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(endPipe[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

void InstallEndSignals(std::function<void()> onEnd)
{
    RemoveEndSignals();
    if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        endPipe[0] = endPipe[1] = -1;
        return;  // the signals keep their default: the program ends, as before
    }
    endHandler = std::move(onEnd);
    endAsked = 0;
    notifier = std::make_unique<QSocketNotifier>(endPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(endPipe[0], buffer, sizeof buffer) > 0) {}
        if (endHandler)
            endHandler();
    });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        ::sigaction(kEndSignals[i], nullptr, &previous[i]);
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(kEndSignals[i], &action, nullptr);
    }
}

void RemoveEndSignals()
{
    if (endPipe[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &previous[i], nullptr);
    notifier.reset();
    ::close(endPipe[0]);
    ::close(endPipe[1]);
    endPipe[0] = endPipe[1] = -1;
    endHandler = nullptr;
}
