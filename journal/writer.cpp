#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "common/batchwriter.h"
#include "common/statefiles.h"
#include "journal/files.h"
#include "journal/journal.h"

namespace ostrel::journal {
namespace {

// How long a batch that could not be written waits before it is tried again.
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
    }

    bool WriteBatch(const std::vector<Record>& batch, uint64_t dropped, const std::string& droppedProgram);
    void ReportError(const std::string& error);

    WriterOptions options;
    mutable std::mutex statsMutex;
    WriterStats stats; // guarded by statsMutex; the dropped count is the queue's
    bool errorReported = false; // touched by the writer thread only
    // Last: its thread uses everything above. None without a folder.
    std::optional<BatchWriter<Record>> queue;
};

Writer::Writer(WriterOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options)))
{
    if (m_impl->options.directory.empty())
        return;
    // The first record starts the batch; a filling queue ends it early.
    // A batch that cannot be written is kept and tried again, never lost.
    const BatchPolicy policy { m_impl->options.maxQueue, m_impl->options.batchDelay, {}, kRetryDelay };
    m_impl->queue.emplace(
        policy, [impl = m_impl.get()](std::vector<Record>& batch, uint64_t dropped, std::optional<Record>& last) {
            const bool ok = impl->WriteBatch(batch, dropped, last ? last->program : std::string());
            std::lock_guard lock(impl->statsMutex);
            if (ok) {
                impl->stats.written += batch.size() + (dropped > 0 ? 1 : 0);
                ++impl->stats.batches;
            } else {
                ++impl->stats.failedBatches;
            }
            return ok;
        });
}

Writer::~Writer()
{
    if (m_impl->queue)
        m_impl->queue->Finish();
}

bool Writer::Append(Record record)
{
    return m_impl->queue && m_impl->queue->Push(std::move(record));
}

void Writer::Flush()
{
    if (m_impl->queue)
        m_impl->queue->Flush();
}

WriterStats Writer::Stats() const
{
    std::lock_guard lock(m_impl->statsMutex);
    WriterStats stats = m_impl->stats;
    stats.dropped = m_impl->queue ? m_impl->queue->Dropped() : 0;
    return stats;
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
