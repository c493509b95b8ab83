#include "server/CheckQueue.h"

#include <algorithm>

namespace kovora::server {

CheckQueue::CheckQueue(size_t running, size_t waiting)
    : m_maxRunning(std::max<size_t>(running, 1)), m_maxWaiting(waiting)
{
}

CheckQueue::Slot::~Slot()
{
    if (m_queue)
        m_queue->leave();
}

CheckQueue::Slot CheckQueue::enter(int64_t rank)
{
    std::unique_lock lock(m_mutex);
    if (m_running < m_maxRunning && m_waiting.empty()) {
        ++m_running;
        return Slot(this);
    }
    if (m_waiting.size() >= m_maxWaiting) {
        // The last of the highest rank waiting gives way to a lower rank; otherwise this one goes.
        auto worst = m_waiting.end();
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (worst == m_waiting.end() || (*it)->rank >= (*worst)->rank)
                worst = it;
        }
        if (worst == m_waiting.end() || (*worst)->rank <= rank)
            return Slot(nullptr);
        (*worst)->state = State::Refused;
        m_waiting.erase(worst);
        m_changed.notify_all();
    }
    Waiter me{rank};
    m_waiting.push_back(&me);
    m_changed.wait(lock, [&] { return me.state != State::Waiting; });
    return Slot(me.state == State::Admitted ? this : nullptr);
}

void CheckQueue::leave()
{
    std::lock_guard lock(m_mutex);
    --m_running;
    if (m_waiting.empty())
        return;
    // The lowest rank waiting goes next; the first to arrive among equals.
    auto next = m_waiting.begin();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->rank < (*next)->rank)
            next = it;
    }
    (*next)->state = State::Admitted;
    m_waiting.erase(next);
    ++m_running;
    m_changed.notify_all();
}

} // namespace kovora::server
