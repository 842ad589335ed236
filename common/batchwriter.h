// One writer thread behind a bounded queue: callers hand items over and go on
// at once, never waiting for the disk; the thread takes everything waiting as
// one batch and hands it to the sink. A full queue drops the item and counts
// it, and the next batch says how many were lost since the one before.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {

// When the thread writes. With both times zero, only Flush and Finish write.
struct BatchPolicy {
    std::size_t capacity = 4096; // items waiting at most; more are dropped
    // The first waiting item wakes the thread, which then waits this long for
    // company, unless the queue fills half way or someone flushes.
    std::chrono::milliseconds gather { 0 };
    // The thread looks this often on its own; only a queue filling half way
    // wakes it sooner, so a caller seldom pays for a wake-up.
    std::chrono::milliseconds poll { 0 };
    // A batch the sink could not write is kept and tried again after this
    // long (sooner on Flush), before what came meanwhile. Zero: never.
    std::chrono::milliseconds retry { 0 };
};

namespace detail {
// Runs body(context) on a new thread. Out of line, so no type of a thread's
// state is made in a template: those would leave the device libraries, whose
// only exports are the device functions.
std::thread StartThread(void (*body)(void*), void* context);
} // namespace detail

template <class T> class BatchWriter {
public:
    // On the thread: the items in the order they came, how many were dropped
    // since the previous batch (all of them after these items), and the last
    // of those dropped items. False when they could not be written.
    using Sink = std::function<bool(std::vector<T>& items, uint64_t dropped, std::optional<T>& lastDropped)>;

    // started runs on the thread before anything else; finished after the
    // last batch. The sink and both must not throw.
    BatchWriter(BatchPolicy policy, Sink sink, std::function<void()> started = {}, std::function<void()> finished = {})
        : m_policy(policy)
        , m_half(std::max<std::size_t>(1, policy.capacity / 2))
        , m_sink(std::move(sink))
        , m_started(std::move(started))
        , m_finished(std::move(finished))
    {
        m_policy.capacity = std::max<std::size_t>(1, m_policy.capacity);
        m_queue.reserve(m_policy.capacity);
        m_thread = detail::StartThread([](void* self) { static_cast<BatchWriter*>(self)->Run(); }, this);
    }
    // Finishes.
    ~BatchWriter() { Finish(); }
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    // Any thread. False when the queue is full (the item is dropped and
    // counted) or the writer is finishing.
    bool Push(T&& item)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_finishing)
                return false;
            if (m_queue.size() >= m_policy.capacity) {
                ++m_droppedPending;
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                m_lastDropped = std::move(item);
                return false;
            }
            m_queue.push_back(std::move(item));
            const std::size_t size = m_queue.size();
            wake = (Gathers() && size == 1) || ((Gathers() || Polls()) && size == m_half);
        }
        if (wake)
            m_wake.notify_one();
        return true;
    }

    // Returns once everything pushed before the call has been through the sink.
    void Flush()
    {
        std::unique_lock lock(m_mutex);
        const uint64_t ticket = ++m_flushWanted;
        m_wake.notify_one();
        m_served.wait(lock, [&] { return m_flushServed >= ticket || m_done; });
    }

    // Writes what is waiting, runs finished and stops the thread; later
    // pushes are refused. Only the first call does anything.
    void Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_finishing)
                return;
            m_finishing = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    bool Gathers() const { return m_policy.gather.count() > 0; }
    bool Polls() const { return m_policy.poll.count() > 0; }
    bool HasWork() const { return !m_queue.empty() || m_droppedPending > 0; }
    bool Wanted() const { return m_finishing || m_flushWanted > m_flushServed; }

    void Run()
    {
        if (m_started)
            m_started();
        std::vector<T> batch;
        batch.reserve(m_policy.capacity);
        std::unique_lock lock(m_mutex);
        for (;;) {
            const auto due
                = [&] { return Wanted() || (Gathers() && HasWork()) || (Polls() && m_queue.size() >= m_half); };
            if (Polls())
                m_wake.wait_for(lock, m_policy.poll, due);
            else
                m_wake.wait(lock, due);
            if (Gathers() && !Wanted()) {
                // Give the batch time to gather, unless it fills up or someone waits.
                m_wake.wait_for(lock, m_policy.gather, [&] { return Wanted() || m_queue.size() >= m_half; });
            }
            const uint64_t serving = m_flushWanted;
            const bool finishing = m_finishing;
            batch.swap(m_queue); // the queue keeps the reserved room of the last batch
            const uint64_t dropped = std::exchange(m_droppedPending, 0);
            std::optional<T> lastDropped = std::move(m_lastDropped);
            m_lastDropped.reset();
            lock.unlock();
            bool written = true;
            if (!batch.empty() || dropped > 0)
                written = m_sink(batch, dropped, lastDropped);
            if (finishing && m_finished)
                m_finished();
            lock.lock();
            const bool retrying = !written && !finishing && m_policy.retry.count() > 0;
            if (retrying)
                KeepForRetry(batch, dropped, lastDropped);
            batch.clear();
            m_flushServed = serving;
            if (finishing)
                m_done = true;
            m_served.notify_all();
            if (finishing)
                return;
            // A disk that fails is not hammered: the next attempt waits, unless someone does.
            if (retrying)
                m_wake.wait_for(lock, m_policy.retry, [&] { return Wanted(); });
        }
    }

    // Under the lock: the failed batch goes first again; what no longer fits
    // is dropped and counted, so its loss is written once the sink recovers.
    void KeepForRetry(std::vector<T>& batch, uint64_t dropped, std::optional<T>& lastDropped)
    {
        for (T& item : m_queue) {
            if (batch.size() < m_policy.capacity) {
                batch.push_back(std::move(item));
            } else {
                ++m_droppedPending;
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                m_lastDropped = std::move(item);
            }
        }
        m_queue.clear();
        m_queue.swap(batch);
        m_droppedPending += dropped;
        if (!m_lastDropped)
            m_lastDropped = std::move(lastDropped);
    }

    BatchPolicy m_policy;
    const std::size_t m_half;
    const Sink m_sink;
    const std::function<void()> m_started;
    const std::function<void()> m_finished;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_served;
    // Guarded by m_mutex.
    std::vector<T> m_queue;
    uint64_t m_droppedPending = 0;
    std::optional<T> m_lastDropped;
    uint64_t m_flushWanted = 0;
    uint64_t m_flushServed = 0;
    bool m_finishing = false;
    bool m_done = false;

    std::atomic<uint64_t> m_dropped { 0 };
    std::thread m_thread;
};

} // namespace ostrel
