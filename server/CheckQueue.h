#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

namespace kovora::server {

// Admits slow work (password checks) a few at a time, with a short waiting line. A request that
// finds the line full is refused at once instead of waiting behind a flood; a request of lower rank
// (for password checks: fewer recent wrong passwords from its address) takes the place of the
// highest-ranked one waiting, which is refused instead. Equal ranks keep their order of arrival.
class CheckQueue
{
public:
    CheckQueue(size_t running, size_t waiting);
    CheckQueue(const CheckQueue&) = delete;
    CheckQueue& operator=(const CheckQueue&) = delete;

    // Held while the work runs; false when the request was refused.
    class Slot
    {
    public:
        Slot(Slot&& other) noexcept : m_queue(other.m_queue) { other.m_queue = nullptr; }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot();
        explicit operator bool() const { return m_queue != nullptr; }

    private:
        friend class CheckQueue;
        explicit Slot(CheckQueue* queue) : m_queue(queue) {}
        CheckQueue* m_queue;
    };

    // Waits for a turn, or returns a refused slot when the line is full of requests of equal or
    // lower rank.
    Slot enter(int64_t rank);

private:
    enum class State { Waiting, Admitted, Refused };
    struct Waiter
    {
        int64_t rank;
        State state = State::Waiting;
    };

    void leave();

    const size_t m_maxRunning;
    const size_t m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_running = 0;
    // Waiting requests in order of arrival.
    std::list<Waiter*> m_waiting;
};

} // namespace kovora::server
