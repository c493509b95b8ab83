#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kovora::server {

// cpp-httplib serves each connection on one worker for as long as it stays open (an idle keep-alive
// connection or a slowly sent request head included). A fixed pool lets a handful of slow clients
// stall everyone, so this pool starts a worker whenever none is free, up to `max`, and lets workers
// beyond `min` end after a while without work.
class WorkerPool final : public httplib::TaskQueue
{
public:
    WorkerPool(size_t min, size_t max);

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void startWorker();
    void work();

    const size_t m_min;
    const size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_gone;
    std::deque<std::function<void()>> m_jobs;
    size_t m_workers = 0;
    size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace kovora::server
