#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "common/statefiles.h"
#include "files.h"
#include "journal.h"

namespace ostrel::journal {
namespace {

constexpr std::chrono::milliseconds kRetryDelay { 1000 };

std::filesystem::path RotatedName(const std::filesystem::path& current, int n)
{
    auto path = current;
    path += "." + std::to_string(n);
    return path;
}

// Under the folder lock: events.jsonl becomes .1, .1 becomes .2, and so on;
// the oldest falls off.
void Rotate(const std::filesystem::path& directory, const std::filesystem::path& current, int keepFiles)
{
    for (int n = keepFiles - 1; n >= 1; --n)
        ::rename(RotatedName(current, n).c_str(), RotatedName(current, n + 1).c_str());
    ::rename(current.c_str(), RotatedName(current, 1).c_str());
    files::SyncDirectory(directory);
}

} // namespace

std::filesystem::path DefaultDirectory(std::string* whyNot)
{
    if (const char* dir = std::getenv("OSTREL_JOURNAL_DIR"); dir && *dir)
        return dir;
    return ostrel::state::StateDirectory(whyNot).value_or(std::string());
}

struct Writer::Impl {
    explicit Impl(WriterOptions opts)
        : options(std::move(opts))
    {
        if (options.keepFiles < 1)
            options.keepFiles = 1;
        if (options.maxQueue < 1)
            options.maxQueue = 1;
        if (!options.now)
            options.now = [] { return std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now()); };
        queue.reserve(options.maxQueue);
        spare.reserve(options.maxQueue);
    }

    void Run();
    void Requeue(std::vector<Record>& batch, uint64_t dropped, const std::string& droppedProgram);
    bool WriteBatch(const std::vector<Record>& batch, uint64_t dropped, const std::string& droppedProgram);
    void ReportError(const std::string& error);

    WriterOptions options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable served;
    std::vector<Record> queue;
    std::vector<Record> spare; // swapped with queue, so Append rarely allocates
    uint64_t droppedPending = 0;
    std::string droppedProgram;
    uint64_t flushWanted = 0;
    uint64_t flushServed = 0;
    bool stopping = false;
    WriterStats stats;
    bool errorReported = false; // touched by the writer thread only
    bool retryAfterFailure = false;
    std::thread thread;
};

Writer::Writer(WriterOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options)))
{
    if (!m_impl->options.directory.empty())
        m_impl->thread = std::thread([impl = m_impl.get()] { impl->Run(); });
}

Writer::~Writer()
{
    if (!m_impl->thread.joinable())
        return;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_one();
    m_impl->thread.join();
}

bool Writer::Append(Record record)
{
    if (!m_impl->thread.joinable())
        return false;
    bool wakeWriter = false;
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->queue.size() >= m_impl->options.maxQueue) {
            ++m_impl->droppedPending;
            ++m_impl->stats.dropped;
            m_impl->droppedProgram = std::move(record.program);
            return false;
        }
        m_impl->queue.push_back(std::move(record));
        // The first record starts the batch; a filling queue ends it early.
        wakeWriter = m_impl->queue.size() == 1 || m_impl->queue.size() >= m_impl->options.maxQueue / 2;
    }
    if (wakeWriter && m_impl->options.batchDelay.count() > 0)
        m_impl->wake.notify_one();
    return true;
}

void Writer::Flush()
{
    if (!m_impl->thread.joinable())
        return;
    std::unique_lock lock(m_impl->mutex);
    const uint64_t ticket = ++m_impl->flushWanted;
    m_impl->wake.notify_one();
    m_impl->served.wait(lock, [&] { return m_impl->flushServed >= ticket; });
}

WriterStats Writer::Stats() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->stats;
}

void Writer::Impl::Run()
{
    const bool timed = options.batchDelay.count() > 0;
    std::unique_lock lock(mutex);
    for (;;) {
        const auto hasWork = [&] { return !queue.empty() || droppedPending > 0; };
        wake.wait(lock, [&] { return stopping || flushWanted > flushServed || (timed && hasWork()); });
        if (timed && !stopping && flushWanted == flushServed) {
            // Give the batch time to gather, unless it fills up or someone waits.
            const auto deadline = std::chrono::steady_clock::now() + options.batchDelay;
            wake.wait_until(lock, deadline,
                [&] { return stopping || flushWanted > flushServed || queue.size() >= options.maxQueue / 2; });
        }
        const uint64_t serving = flushWanted;
        std::vector<Record> batch;
        batch.swap(spare);
        batch.swap(queue); // queue now holds the reserved spare
        const uint64_t dropped = std::exchange(droppedPending, 0);
        const std::string program = std::move(droppedProgram);
        droppedProgram.clear();

        if (!batch.empty() || dropped > 0) {
            lock.unlock();
            const bool ok = WriteBatch(batch, dropped, program);
            lock.lock();
            if (ok) {
                stats.written += batch.size() + (dropped > 0 ? 1 : 0);
                ++stats.batches;
            } else {
                ++stats.failedBatches;
                // Kept for the next attempt, oldest first, unless this was the last.
                if (!stopping)
                    Requeue(batch, dropped, program);
                retryAfterFailure = !stopping;
            }
        }
        batch.clear();
        spare.swap(batch);
        flushServed = serving;
        served.notify_all();
        if (stopping && !hasWork())
            return;
        if (retryAfterFailure && timed) {
            // A disk that fails is not hammered: the next attempt waits, unless someone does.
            wake.wait_for(lock, kRetryDelay, [&] { return stopping || flushWanted > flushServed; });
        }
        retryAfterFailure = false;
    }
}

void Writer::Impl::Requeue(std::vector<Record>& batch, uint64_t dropped, const std::string& program)
{
    // The failed batch before what came meanwhile; what no longer fits is
    // counted as dropped, so its loss is written down when the disk recovers.
    for (Record& record : queue) {
        if (batch.size() < options.maxQueue) {
            batch.push_back(std::move(record));
        } else {
            ++droppedPending;
            ++stats.dropped;
            droppedProgram = record.program;
        }
    }
    queue.clear();
    queue.swap(batch);
    droppedPending += dropped;
    if (droppedProgram.empty())
        droppedProgram = program;
}

bool Writer::Impl::WriteBatch(const std::vector<Record>& batch, uint64_t dropped, const std::string& program)
{
    std::string text;
    for (const Record& record : batch) {
        text += ToJsonLine(record);
        text += '\n';
    }
    if (dropped > 0) {
        text += ToJsonLine(Record { options.now(), Kind::Dropped, static_cast<uint32_t>(dropped), {}, program });
        text += '\n';
    }

    const auto& directory = options.directory;
    const auto current = directory / kFileName;
    std::string error = files::EnsurePrivateDirectory(directory);
    files::Fd lock;
    files::Fd fd;
    if (error.empty())
        lock = files::LockFolder(directory, true, true, error);
    if (lock)
        fd = files::OpenForAppend(current, error);
    if (fd) {
        struct stat info { };
        if (fstat(fd.Get(), &info) == 0 && info.st_size > 0
            && static_cast<uint64_t>(info.st_size) + text.size() > options.rotateBytes) {
            Rotate(directory, current, options.keepFiles);
            fd = files::OpenForAppend(current, error);
        } else if (info.st_size > 0) {
            // A writer killed mid-line left a torn tail: end it, so our first
            // line stands on its own and readers skip only the fragment.
            char last = '\n';
            if (::pread(fd.Get(), &last, 1, info.st_size - 1) == 1 && last != '\n')
                text.insert(text.begin(), '\n');
        }
    }
    if (fd && files::WriteAll(fd.Get(), text, error)) {
        ::fdatasync(fd.Get());
        errorReported = false;
        return true;
    }
    ReportError(error);
    return false;
}

void Writer::Impl::ReportError(const std::string& error)
{
    if (errorReported || !options.onError)
        return;
    errorReported = true;
    options.onError(error);
}

} // namespace ostrel::journal
