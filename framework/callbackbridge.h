// Carries calls that foreign threads make (a C library's callbacks) to the UI
// thread in batches: everything that arrived since the last delivery goes out
// at one wake-up, in arrival order, as one vector to every listener.
//
// Each source queues apart, and each queue is bounded: if the UI thread falls
// so far behind that a source reaches the limit, each new call of that source
// pushes out its oldest waiting one, and the next batch begins with one
// kDroppedCalls item that says how many were lost. A flood from one source
// never pushes out another's calls (a rare alarm survives a storm of events);
// listeners that keep every call learn of the gap.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QDateTime>

class QObject;
class QTimer;

namespace fw {

// Clock readings one call may ask for, one per thing it reports.
inline constexpr size_t kMaxReadings = 4;

struct CallbackItem {
    int source; // which callback, as the program numbers them
    uint32_t code; // the value the callback was called with
    QDateTime arrived; // local time at the moment the callback ran: its first reading
    // The clock read again right after, as often as the call asked; null beyond.
    std::array<QDateTime, kMaxReadings - 1> readAgain {};

    // Reading n of the call (0 is arrived); arrived for one never taken.
    const QDateTime& Reading(size_t n) const
    {
        return n > 0 && n <= readAgain.size() && readAgain[n - 1].isValid() ? readAgain[n - 1] : arrived;
    }
};
using CallbackBatch = std::vector<CallbackItem>;

// CallbackItem::source of the notice that opens a batch after an overflow:
// code is how many calls were dropped since the last batch (oldest first),
// arrived is the arrival time of the newest of them.
inline constexpr int kDroppedCalls = 0;

class CallbackBridge {
public:
    using Listener = std::function<void(const CallbackBatch&)>;
    using ListenerId = int;
    using Clock = std::function<QDateTime()>;

    // Calls of one source waiting for the UI thread, at most; about 3 MB,
    // several seconds of the fastest storms a library has been seen to send.
    static constexpr size_t kDefaultMaxPending = size_t { 1 } << 16;

    // Built on the UI thread. The first bridge built is the one Post reaches,
    // until it is destroyed.
    explicit CallbackBridge(size_t nMaxPending = kDefaultMaxPending);
    ~CallbackBridge();
    CallbackBridge(const CallbackBridge&) = delete;
    CallbackBridge& operator=(const CallbackBridge&) = delete;

    // Any thread; returns at once. Stamps the call with its arrival time,
    // reading the clock nReadings times in a row (1 to kMaxReadings: a call
    // that reports several things stamps each), and queues it; only the first
    // call of a batch wakes the UI thread. Reaches nothing while no bridge
    // exists.
    static void Post(int source, uint32_t code, size_t nReadings = 1);

    // UI thread. Listeners hear every batch, in the order they subscribed.
    ListenerId Subscribe(Listener listener);
    void Unsubscribe(ListenerId id);

    // Where arrival times come from; the computer's local time unless set.
    // Runs on the posting thread.
    void SetClock(Clock clock);

    // UI thread. Batches follow one another at least this far apart; calls
    // arriving sooner wait and join the next batch. Zero, the default, delivers
    // at every wake-up. A storm then costs the UI thread one update per
    // spacing instead of one per wake-up.
    void SetMinimumSpacing(std::chrono::milliseconds spacing);

    // UI thread: delivers what has arrived so far. The wake-up calls it.
    void Deliver();

private:
    struct Waiting {
        uint64_t nArrival; // across sources: merges the queues back into arrival order
        CallbackItem item;
    };
    struct SourceQueue {
        int source;
        std::vector<Waiting> calls; // a ring once full: nOldest is its start
        size_t nOldest = 0;
        Waiting& InArrivalOrder(size_t n) { return calls[(nOldest + n) % calls.size()]; }
    };

    void Queue(int source, uint32_t code, size_t nReadings);
    SourceQueue& QueueOf(int source);
    void OnWake();

    std::unique_ptr<QObject> m_wakeTarget; // lives on the UI thread; wake-ups die with it
    QTimer* m_spacingTimer; // child of m_wakeTarget
    std::chrono::milliseconds m_minSpacing { 0 };
    std::chrono::steady_clock::time_point m_lastDelivery; // UI thread only
    const size_t m_nMaxPending;
    std::mutex m_lock; // guards the eight below
    Clock m_clock;
    std::vector<SourceQueue> m_queues; // one per source heard, few
    uint64_t m_nNextArrival = 0;
    uint64_t m_nDropped = 0; // since the last delivery
    uint64_t m_nLastDroppedArrival = 0; // the newest of them, by arrival
    QDateTime m_lastDropped;
    bool m_bWakePending = false;
    std::vector<std::pair<ListenerId, Listener>> m_listeners; // UI thread only
    ListenerId m_nextId = 1;
};

} // namespace fw
