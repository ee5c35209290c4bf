#include "platform/files/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

constexpr int caught[] = {SIGTERM, SIGHUP, SIGINT};

// Set by the handler; read anywhere.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");
// Written by the handler to wake the event loop.
int wakeWrite = -1;

std::atomic<int> holds{0};
// Set once the cleanups run: a cleanup that saves (and so holds the end
// off) does not end the program from within.
std::atomic<bool> ending{false};
std::mutex cleanupsMutex;
std::vector<std::function<void()>> &cleanups()
{
    static std::vector<std::function<void()>> list;
    return list;
}

extern "C" void noteSignal(int signal)
{
    const int saved = errno;
    int none = 0;
    pendingSignal.compare_exchange_strong(none, signal);
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

// Runs the cleanups, then ends the program the way the signal would have.
[[noreturn]] void end(int signal)
{
    ending.store(true);
    std::vector<std::function<void()>> list;
    {
        const std::lock_guard lock(cleanupsMutex);
        list.swap(cleanups());
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            // One cleanup failing does not keep the others from running.
        }
    }
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void endIfPending()
{
    if (const int signal = pendingSignal.load(); signal != 0 && holds.load() == 0 && !ending.load())
        end(signal);
}

} // namespace

namespace EndSignals {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeWrite = wake[1];
        if (QCoreApplication::instance()) {
            auto *notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = wake[0]] {
                char bytes[64];
                while (::read(fd, bytes, sizeof bytes) > 0) {
                }
                // A save running the event loop for its progress holds the
                // end off: it ends the program itself once it is safe.
                endIfPending();
            });
        }
    }
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // System calls go on: the work checks pending() between its pieces.
    action.sa_flags = SA_RESTART;
    for (const int signal : caught) {
        struct sigaction previous;
        // A signal ignored when the program was started (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void atEnd(std::function<void()> cleanup)
{
    const std::lock_guard lock(cleanupsMutex);
    cleanups().push_back(std::move(cleanup));
}

int pending()
{
    return pendingSignal.load(std::memory_order_relaxed);
}

Hold::Hold()
{
    holds.fetch_add(1);
}

Hold::~Hold()
{
    if (holds.fetch_sub(1) == 1)
        endIfPending();
}

} // namespace EndSignals
