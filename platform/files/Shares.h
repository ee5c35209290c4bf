#pragma once
#include <functional>

// Runs work(0) .. work(count - 1) at once: share 0 on the calling thread,
// the others each on a thread of its own with a small stack (a large
// document needs the address space that the default 8 MiB a thread would
// take). A share whose thread cannot start is run on the calling thread
// after share 0. Returns once all are done.
void runShares(int count, const std::function<void(int share)> &work);

// How many shares a task of `bytes` is split into: one a MiB at least, and
// as many as the machine has threads, up to 8.
int sharesFor(long long bytes);
