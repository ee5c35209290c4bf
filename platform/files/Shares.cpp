/*
 * Splits a task into numbered shares that run in parallel, the number chosen from the task's size.
 * The threads borrow the caller's work by pointer and are joined before the return.
 */
#include "platform/files/Shares.h"

#include <algorithm>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t shareStack = size_t(1) << 20;
constexpr int maxShares = 8;

struct ShareThread {
    const std::function<void(int)> *work;
    int share;
    pthread_t thread{};
    bool started = false;

    static void *run(void *self)
    {
        auto *t = static_cast<ShareThread *>(self);
        (*t->work)(t->share);
        return nullptr;
    }
};

} // namespace

void runShares(int count, const std::function<void(int)> &work)
{
    // Each entry has its own heap block: its thread holds a pointer to it, which must stay valid
    // while the vector grows.
    std::vector<std::unique_ptr<ShareThread>> threads;
    for (int i = 1; i < count; ++i) {
        auto t = std::make_unique<ShareThread>(ShareThread{&work, i});
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) == 0) {
            pthread_attr_setstacksize(&attr, shareStack);
            t->started = pthread_create(&t->thread, &attr, &ShareThread::run, t.get()) == 0;
            pthread_attr_destroy(&attr);
        }
        threads.push_back(std::move(t));
    }
    work(0);
    for (auto &t : threads) {
        if (!t->started)
            work(t->share);
    }
    for (auto &t : threads) {
        if (t->started)
            pthread_join(t->thread, nullptr);
    }
}

int sharesFor(long long bytes)
{
    // hardware_concurrency() may return 0 when the count is unknown; that becomes 1.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, maxShares);
    // Whole MiB, rounded down: with 8 threads, 3.9 MiB gives 3 shares, and 0 bytes still gives 1.
    return int(std::clamp<long long>(bytes >> 20, 1, threads));
}
