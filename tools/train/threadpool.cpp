/*
 * Keeps n - 1 threads asleep between jobs; run publishes a job under the mutex, does share 0 on
 * the calling thread and returns once pending is back at 0.
 */
#include "train/threadpool.h"

namespace Velloran::Train {

WorkerPool::WorkerPool(int n) {
    for (int i = 1; i < n; ++i) workers.emplace_back([this, i] { loop(i); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
}

void WorkerPool::run(const std::function<void(int)>& fn) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        job = &fn;
        pending = int(workers.size());
        ++generation;
    }
    wake.notify_all();
    fn(0);
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return pending == 0; });
    job = nullptr;
}

void WorkerPool::loop(int index) {
    unsigned long seen = 0;
    for (;;) {
        const std::function<void(int)>* fn;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The generation differs from seen once per job, so a worker neither repeats a job nor
            // loses one published before it began to wait.
            wake.wait(lock, [&] { return quit || generation != seen; });
            if (quit) return;
            seen = generation;
            fn = job;
        }
        (*fn)(index);
        std::lock_guard<std::mutex> lock(mutex);
        if (--pending == 0) finished.notify_one();
    }
}

} // namespace Velloran::Train
