// Carries calls that foreign threads make (a C library's callbacks) to the UI
// thread in batches: everything that arrived since the last delivery goes out
// at one wake-up, in arrival order, as one vector to every listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QDateTime>

class QObject;

namespace fw {

struct CallbackItem {
    int source;        // which callback, as the program numbers them
    uint32_t code;     // the value the callback was called with
    QDateTime arrived; // local time at the moment the callback ran
};
using CallbackBatch = std::vector<CallbackItem>;

class CallbackBridge {
public:
    using Listener = std::function<void(const CallbackBatch&)>;
    using ListenerId = int;
    using Clock = std::function<QDateTime()>;

    // Built on the UI thread. The first bridge built is the one Post reaches,
    // until it is destroyed.
    CallbackBridge();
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

    // UI thread: delivers what has arrived so far. The wake-up calls it.
    void Deliver();

private:
    void Queue(int source, uint32_t code);

    std::unique_ptr<QObject> m_wakeTarget; // lives on the UI thread; wake-ups die with it
    std::mutex m_lock;                     // guards the three below
    Clock m_clock;
    CallbackBatch m_pending;
    bool m_bWakePending = false;
    std::vector<std::pair<ListenerId, Listener>> m_listeners; // UI thread only
    ListenerId m_nextId = 1;
};

} // namespace fw
