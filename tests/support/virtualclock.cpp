/*
 * Timers sit in one unsorted list, and Advance steps the time from one due timer to the next,
 * calling its target each time. Arming and firing both take a new sequence number, which settles
 * ties between equal due times. Handlers may set or kill timers, because each pass searches the
 * list afresh.
 */
#include "tests/support/virtualclock.h"

#include <algorithm>

void VirtualClock::Advance(int64_t ms)
{
    // From 0, a 100 ms timer under Advance(250) fires at 100 and 200, then waits for 300.
    const int64_t target = m_now + ms;
    for (;;) {
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
            [](const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
        if (next == m_entries.end() || next->due > target)
            break;
        m_now = next->due;
        // Copied out, since the handler may change the list and invalidate next.
        fw::TimerTarget* t = next->target;
        const uint32_t id = next->id;
        // Timers repeat until killed; a zero period repeats at the next millisecond.
        next->due = m_now + std::max<uint32_t>(next->period, 1);
        next->seq = ++m_seq;
        t->DispatchTimer(id);
    }
    m_now = target;
}

void VirtualClock::SetTimer(fw::TimerTarget* target, uint32_t id, uint32_t periodMs)
{
    // Setting an armed timer again restarts it.
    KillTimer(target, id);
    m_entries.push_back({ target, id, periodMs, m_now + periodMs, ++m_seq });
}

void VirtualClock::KillTimer(fw::TimerTarget* target, uint32_t id)
{
    std::erase_if(m_entries, [&](const Entry& e) { return e.target == target && e.id == id; });
}

void VirtualClock::KillAllTimers(fw::TimerTarget* target)
{
    std::erase_if(m_entries, [&](const Entry& e) { return e.target == target; });
}

bool VirtualClock::IsArmed(const fw::TimerTarget* target, uint32_t id) const
{
    return DueTime(target, id) >= 0;
}

int64_t VirtualClock::DueTime(const fw::TimerTarget* target, uint32_t id) const
{
    for (const Entry& e : m_entries) {
        if (e.target == target && e.id == id)
            return e.due;
    }
    return -1;
}
