/*
 * Carries callbacks from whatever thread they come on to listeners on the thread that built the
 * bridge. Post reaches the installed bridge, which stamps the call with the time, stores it in its
 * source's bounded queue and posts a wake-up to the event loop. That wake-up, held back if the
 * last delivery was too recent, hands all waiting calls to the listeners as one batch. m_lock
 * guards the queues and is taken after g_installLock in Post; the listener list has no lock and
 * belongs to the building thread.
 */
#include "framework/callbackbridge.h"

#include <algorithm>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace fw {
namespace {

// Held while a callback reaches the bridge and while a bridge comes or goes,
// so a callback never reaches a bridge being destroyed.
std::mutex g_installLock;
CallbackBridge* g_installed = nullptr;

} // namespace

// At least one call must fit per source: with a limit of 0 Queue would index an empty vector. A
// bridge built while another is installed gets no posted calls, even after the other is gone.
CallbackBridge::CallbackBridge(size_t nMaxPending)
    : m_wakeTarget(std::make_unique<QObject>())
    , m_spacingTimer(new QTimer(m_wakeTarget.get()))
    , m_nMaxPending(std::max<size_t>(nMaxPending, 1))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_spacingTimer->setSingleShot(true);
    m_spacingTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_spacingTimer, &QTimer::timeout, m_wakeTarget.get(), [this] { Deliver(); });
    std::lock_guard lock(g_installLock);
    if (!g_installed)
        g_installed = this;
}

// Taking g_installLock waits for a Post in progress, so no callback still uses the target when it
// goes.
CallbackBridge::~CallbackBridge()
{
    {
        std::lock_guard lock(g_installLock);
        if (g_installed == this)
            g_installed = nullptr;
    }
    // Destroying the target drops a wake-up still on its way.
    m_wakeTarget.reset();
}

void CallbackBridge::Post(int source, uint32_t code, size_t nReadings)
{
    std::lock_guard lock(g_installLock);
    if (g_installed)
        g_installed->Queue(source, code, std::clamp<size_t>(nReadings, 1, kMaxReadings));
}

CallbackBridge::SourceQueue& CallbackBridge::QueueOf(int source)
{
    const auto it = std::find_if(
        m_queues.begin(), m_queues.end(), [source](const SourceQueue& queue) { return queue.source == source; });
    return it != m_queues.end() ? *it : m_queues.emplace_back(SourceQueue { source, {}, 0 });
}

void CallbackBridge::Queue(int source, uint32_t code, size_t nReadings)
{
    std::lock_guard lock(m_lock);
    // The clock is read under m_lock, so it must not call back into the bridge.
    Waiting waiting { m_nNextArrival++, CallbackItem { source, code, m_clock() } };
    for (size_t n = 1; n < nReadings; ++n)
        waiting.item.readAgain[n - 1] = m_clock();
    SourceQueue& queue = QueueOf(source);
    if (queue.calls.size() < m_nMaxPending) {
        queue.calls.push_back(std::move(waiting));
    } else {
        // Full: the source's oldest waiting call makes room, and is counted.
        Waiting& oldest = queue.calls[queue.nOldest];
        // Sources overflow separately, so drops need not come in arrival order; the time kept is
        // that of the latest-arrived one.
        if (m_nDropped == 0 || oldest.nArrival > m_nLastDroppedArrival) {
            m_nLastDroppedArrival = oldest.nArrival;
            m_lastDropped = std::move(oldest.item.arrived);
        }
        ++m_nDropped;
        // The full vector serves as a ring: with A, B, C and nOldest 0, D takes A's place and
        // nOldest becomes 1, so the order is B, C, D.
        oldest = std::move(waiting);
        queue.nOldest = (queue.nOldest + 1) % queue.calls.size();
    }
    // One wake-up serves a whole burst; Deliver clears the flag under the same lock that empties
    // the queues, so a later call posts its own.
    if (m_bWakePending)
        return;
    m_bWakePending = true;
    QMetaObject::invokeMethod(
        m_wakeTarget.get(), [this] { OnWake(); }, Qt::QueuedConnection);
}

CallbackBridge::ListenerId CallbackBridge::Subscribe(Listener listener)
{
    const ListenerId id = m_nextId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void CallbackBridge::Unsubscribe(ListenerId id)
{
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void CallbackBridge::SetClock(Clock clock)
{
    std::lock_guard lock(m_lock);
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

void CallbackBridge::SetMinimumSpacing(std::chrono::milliseconds spacing)
{
    m_minSpacing = std::max(spacing, std::chrono::milliseconds(0));
}

void CallbackBridge::OnWake()
{
    if (m_minSpacing.count() > 0) {
        const auto due = m_lastDelivery + m_minSpacing;
        const auto now = std::chrono::steady_clock::now();
        if (now < due) {
            // Still marked as woken: the calls until then join this batch.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            // The wait is rounded up, since 0.4 ms left would otherwise start a timer of 0 ms and
            // deliver too early.
            m_spacingTimer->start(static_cast<int>(wait.count()));
            return;
        }
    }
    Deliver();
}

void CallbackBridge::Deliver()
{
    m_spacingTimer->stop();
    m_lastDelivery = std::chrono::steady_clock::now();
    std::vector<SourceQueue> queues;
    uint64_t nDropped = 0;
    QDateTime lastDropped;
    {
        // Queues, drop count and flag change hands in one step; the listeners run after the lock
        // is released, so callbacks can keep queueing meanwhile.
        std::lock_guard lock(m_lock);
        for (SourceQueue& queue : m_queues) {
            if (!queue.calls.empty())
                queues.push_back({ queue.source, std::exchange(queue.calls, {}), std::exchange(queue.nOldest, 0) });
        }
        std::swap(nDropped, m_nDropped);
        lastDropped = std::move(m_lastDropped);
        m_lastDropped = QDateTime();
        m_bWakePending = false;
    }
    // No drop count is lost here: a drop leaves its source's queue full, hence not empty.
    if (queues.empty())
        return;
    CallbackBatch batch;
    size_t nTotal = nDropped > 0 ? 1 : 0;
    for (const SourceQueue& queue : queues)
        nTotal += queue.calls.size();
    batch.reserve(nTotal);
    if (nDropped > 0) {
        const auto nCount = static_cast<uint32_t>(std::min<uint64_t>(nDropped, UINT32_MAX));
        batch.push_back(CallbackItem { kDroppedCalls, nCount, std::move(lastDropped) });
    }
    // The sources' queues merged back into one arrival order: each takes its
    // turn while its next call is the earliest.
    std::vector<size_t> taken(queues.size(), 0);
    // With arrivals 0 and 3 from one source and 1 and 2 from another, the batch gets 0, 1, 2, 3.
    // The entry for dropped calls, if there is one, is already counted in both sizes.
    while (batch.size() < nTotal) {
        size_t nNext = 0;
        uint64_t nEarliest = UINT64_MAX;
        for (size_t q = 0; q < queues.size(); ++q) {
            if (taken[q] < queues[q].calls.size() && queues[q].InArrivalOrder(taken[q]).nArrival < nEarliest) {
                nEarliest = queues[q].InArrivalOrder(taken[q]).nArrival;
                nNext = q;
            }
        }
        batch.push_back(std::move(queues[nNext].InArrivalOrder(taken[nNext]++).item));
    }
    // A listener may subscribe or unsubscribe while it hears the batch: those
    // gone by their turn hear nothing, those new wait for the next batch.
    std::vector<ListenerId> ids;
    for (const auto& entry : m_listeners)
        ids.push_back(entry.first);
    for (ListenerId id : ids) {
        const auto it = std::find_if(
            m_listeners.begin(), m_listeners.end(), [id](const auto& entry) { return entry.first == id; });
        if (it != m_listeners.end()) {
            const Listener listener = it->second; // survives its own unsubscription
            listener(batch);
        }
    }
}

} // namespace fw
