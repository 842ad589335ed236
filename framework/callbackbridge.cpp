#include "callbackbridge.h"

#include <algorithm>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace fw {
namespace {

// Held while a callback reaches the bridge and while a bridge comes or goes,
// so a callback never reaches a bridge being destroyed.
std::mutex g_installLock;
CallbackBridge* g_installed = nullptr;

} // namespace

CallbackBridge::CallbackBridge()
    : m_wakeTarget(std::make_unique<QObject>())
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    std::lock_guard lock(g_installLock);
    if (!g_installed)
        g_installed = this;
}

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

void CallbackBridge::Post(int source, uint32_t code)
{
    std::lock_guard lock(g_installLock);
    if (g_installed)
        g_installed->Queue(source, code);
}

void CallbackBridge::Queue(int source, uint32_t code)
{
    std::lock_guard lock(m_lock);
    m_pending.push_back({source, code, m_clock()});
    if (m_bWakePending)
        return;
    m_bWakePending = true;
    QMetaObject::invokeMethod(m_wakeTarget.get(), [this] { Deliver(); }, Qt::QueuedConnection);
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

void CallbackBridge::Deliver()
{
    CallbackBatch batch;
    {
        std::lock_guard lock(m_lock);
        batch.swap(m_pending);
        m_bWakePending = false;
    }
    if (batch.empty())
        return;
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
