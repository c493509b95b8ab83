/*
 * Runs queued jobs on detached threads that share one mutex-guarded deque. enqueue starts another
 * worker when queued jobs outnumber idle workers and the cap allows. Each worker takes jobs in
 * order and drops the mutex while a job runs. shutdown waits until every worker has counted itself
 * out.
 */
#include "server/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kovora::server {

namespace {

// A worker beyond the minimum ends after this long without a connection to serve.
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(30);

} // namespace

WorkerPool::WorkerPool(size_t min, size_t max) : m_min(min), m_max(std::max(min, max))
{
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_min; ++i)
        startWorker();
}

void WorkerPool::enqueue(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(fn));
    // With 2 idle workers and 3 queued jobs a third worker starts, unless m_workers has already
    // reached m_max.
    if (m_idle < m_jobs.size() && m_workers < m_max)
        startWorker();
    m_wake.notify_one();
}

void WorkerPool::shutdown()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_gone.wait(lock, [this] { return m_workers == 0; });
}

void WorkerPool::startWorker()
{
    // Called with m_mutex held, so the count rises before the new thread can run, and enqueue and
    // shutdown see it at once.
    ++m_workers;
    std::thread([this] { work(); }).detach();
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        const bool woken =
            m_wake.wait_for(lock, kIdleWorkerLifetime, [this] { return !m_jobs.empty() || m_stopping; });
        --m_idle;
        // A worker leaves only when no job is queued and either the pool is stopping, or its
        // 30-second wait timed out while more than m_min workers remain.
        if (m_jobs.empty() && (m_stopping || (!woken && m_workers > m_min)))
            break;
        if (m_jobs.empty())
            continue;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    --m_workers;
    m_gone.notify_all();
}

} // namespace kovora::server
