#ifndef TRAIN_THREADPOOL_H_INCLUDED
#define TRAIN_THREADPOOL_H_INCLUDED

// A fixed set of worker threads that run one job on every worker at once:
// run(fn) calls fn(i) on worker i for all i and returns when all are done.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Velloran::Train {

class WorkerPool {
public:
    explicit WorkerPool(int n);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return int(workers.size()) + 1; }
    // The calling thread acts as worker 0.
    void run(const std::function<void(int)>& fn);

private:
    void loop(int index);

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void(int)>* job = nullptr;
    unsigned long generation = 0;
    int pending = 0;
    bool quit = false;
};

// Half-open range [begin, end) of worker i out of n over count items.
inline std::pair<std::size_t, std::size_t> share(std::size_t count, int i, int n) {
    return {count * std::size_t(i) / std::size_t(n), count * std::size_t(i + 1) / std::size_t(n)};
}

} // namespace Velloran::Train

#endif // #ifndef TRAIN_THREADPOOL_H_INCLUDED
