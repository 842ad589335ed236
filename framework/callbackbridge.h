// Carries calls that foreign threads make (a C library's callbacks) to the UI
// thread in batches: everything that arrived since the last delivery goes out
// at one wake-up, in arrival order, as one vector to every listener.
//
// The queue is bounded: if the UI thread falls so far behind that the limit is
// reached, each new call pushes out the oldest waiting one, and the next batch
// begins with one kDroppedCalls item that says how many were lost. Listeners
// that want only the newest calls (a 100-line log, the latest alarm) lose
// nothing they would show; listeners that keep every call learn of the gap.
#pragma once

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

struct CallbackItem {
    int source; // which callback, as the program numbers them
    uint32_t code; // the value the callback was called with
    QDateTime arrived; // local time at the moment the callback ran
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

    // Calls waiting for the UI thread, at most; about 1 MB, several seconds of
    // the fastest storms a library has been seen to send.
    static constexpr size_t kDefaultMaxPending = size_t { 1 } << 16;

    // Built on the UI thread. The first bridge built is the one Post reaches,
    // until it is destroyed.
    explicit CallbackBridge(size_t nMaxPending = kDefaultMaxPending);
    ~CallbackBridge();
    CallbackBridge(const CallbackBridge&) = delete;
    CallbackBridge& operator=(const CallbackBridge&) = delete;

    // Any thread; returns at once. Stamps the call with its arrival time and
    // queues it; only the first call of a batch wakes the UI thread. Reaches
    // nothing while no bridge exists.
    static void Post(int source, uint32_t code);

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
    void Queue(int source, uint32_t code);
    void OnWake();

    std::unique_ptr<QObject> m_wakeTarget; // lives on the UI thread; wake-ups die with it
    QTimer* m_spacingTimer; // child of m_wakeTarget
    std::chrono::milliseconds m_minSpacing { 0 };
    std::chrono::steady_clock::time_point m_lastDelivery; // UI thread only
    const size_t m_nMaxPending;
    std::mutex m_lock; // guards the six below
    Clock m_clock;
    CallbackBatch m_pending; // a ring once full: m_nOldest is its start
    size_t m_nOldest = 0;
    uint64_t m_nDropped = 0; // since the last delivery
    QDateTime m_lastDropped;
    bool m_bWakePending = false;
    std::vector<std::pair<ListenerId, Listener>> m_listeners; // UI thread only
    ListenerId m_nextId = 1;
};

} // namespace fw
