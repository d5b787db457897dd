/*
 * Turns SIGTERM, SIGINT and SIGHUP into quitRequested on the UI thread, and ends the process from
 * a watcher thread when that does not work. The handler writes the signal number as one byte into
 * two pipes. The socket pair wakes a socket notifier, whose slot drains it, marks the signal taken
 * up and emits. The plain pipe wakes Watch on its own thread, which uses takenUp to decide whether
 * to wait for a second signal or to act once kGraceMs have passed. The destructor restores the
 * default actions before it stops the watcher and closes the pipes.
 */
#include "QuitSignals.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};   // to the UI thread
int watchPipe[2] = {-1, -1};    // to the watcher thread
std::atomic<int> lastSignal{0};
std::atomic<bool> takenUp{false};
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kStopWatching = 0;

void OnQuitSignal(int number)
{
    // errno is saved and put back so the interrupted code sees its own value; write is
    // async-signal-safe, so it may be called here.
    const int saved = errno;
    const char byte = char(number);
    // Stored before the bytes are written, so the watcher, woken by them, reads the number it has
    // to raise again.
    lastSignal.store(number);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    written = ::write(watchPipe[1], &byte, 1);
    errno = saved;
}

// The next byte from the watcher's pipe within `timeoutMs` (-1: no limit); -1 when none came.
int NextByte(int timeoutMs)
{
    pollfd ready{watchPipe[0], POLLIN, 0};
    // The deadline is fixed once, so a retry after EINTR waits only for what is left instead of
    // starting over; with -1 it is never used.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0)
            wait = int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count()));
        const int n = ::poll(&ready, 1, wait);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the wait ran out; any other poll failure is also reported as no byte.
        if (n <= 0)
            return -1;
        char byte = 0;
        const ssize_t got = ::read(watchPipe[0], &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && errno == EINTR)
            continue;
        // End of file or a failed read ends the watch, as a stop byte would.
        return kStopWatching;
    }
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> lastResortAction, QObject* parent)
    : QObject(parent), lastResort(std::move(lastResortAction))
{
    takenUp = false;
    // The socket pair is nonblocking so the drain loop in OnSignalPipe stops once it is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) == 0 &&
        ::pipe2(watchPipe, O_CLOEXEC) == 0) {
        ::fcntl(watchPipe[1], F_SETFL, O_NONBLOCK);   // the handler never blocks
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::OnSignalPipe);
        watcher = std::thread([this] { Watch(); });
        // The handlers are installed last, so every pipe and the notifier exist before a signal
        // can write to them; SA_RESTART lets interrupted system calls elsewhere resume.
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int number : kQuitSignals)
            ::sigaction(number, &action, nullptr);
    }
#ifndef QT_NO_SESSIONMANAGER
    // Logout: the session manager asks each program to save its work before it quits.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { emit quitRequested(); });
#endif
}

QuitSignals::~QuitSignals()
{
    // Defaults come back first, so no handler writes into pipes that are about to close.
    for (int number : kQuitSignals)
        ::signal(number, SIG_DFL);
    if (watcher.joinable()) {
        const char stop = kStopWatching;
        // The stop byte ends Watch at whichever NextByte it is waiting in.
        [[maybe_unused]] const ssize_t written = ::write(watchPipe[1], &stop, 1);
        watcher.join();
    }
    delete notifier;
    for (int* pipe : {signalPipe, watchPipe}) {
        for (int i = 0; i < 2; ++i) {
            if (pipe[i] >= 0)
                ::close(pipe[i]);
            pipe[i] = -1;
        }
    }
}

void QuitSignals::OnSignalPipe()
{
    takenUp = true;
    char bytes[16];
    // Drained so the notifier does not fire again for the same bytes.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit quitRequested();
}

void QuitSignals::Watch()
{
    // Waits for a first quit signal, then for the UI thread to take it up or for a second one.
    int first = NextByte(-1);
    if (first <= 0)
        return;
    // Example: SIGTERM at 0 s, drained by the UI at 1 s, no second signal: the call returns -1 at
    // 5 s, takenUp is true, and the watcher waits on; with a stuck UI, lastResort runs at 5 s.
    int second = NextByte(kGraceMs);
    if (second == kStopWatching)
        return;
    if (second < 0 && takenUp) {
        // The window is ending the program its own way; only another signal hurries it.
        second = NextByte(-1);
        if (second <= 0)
            return;
    }
    if (lastResort)
        lastResort();
    // Raised again with the default action, so the parent sees death by that signal; _exit(143)
    // for SIGTERM covers a raise that returns.
    const int number = lastSignal.load();
    ::signal(number, SIG_DFL);
    ::raise(number);
    ::_exit(128 + number);
}
