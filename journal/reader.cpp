#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "journal/files.h"
#include "journal/journal.h"

namespace ostrel::journal {
namespace {

// Far beyond what rotation lets a file grow to; a bigger one is not ours.
constexpr off_t kMaxFileBytes = 64 << 20;
// A record takes a few hundred bytes and two levels of nesting; lines beyond
// these limits are skipped unparsed, so no line can make the reader's memory grow.
constexpr size_t kMaxLineBytes = 16 << 10;
constexpr int kMaxDepth = 8;

// True when brackets outside strings nest deeper than the limit.
bool NestsTooDeep(std::string_view line)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

void ReadFile(const std::filesystem::path& path, std::optional<TimePoint> since, ReadResult& result)
{
    std::string error;
    bool notFound = false;
    const files::Fd fd = files::OpenForRead(path, error, notFound);
    if (!fd) {
        if (!notFound)
            result.problems.push_back(error);
        return;
    }
    struct stat info { };
    if (fstat(fd.Get(), &info) != 0 || info.st_size > kMaxFileBytes) {
        result.problems.push_back(path.string() + " is too large to be a journal");
        return;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.problems.push_back(files::ErrnoText("cannot read", path, errno));
            return;
        }
        if (n == 0 || text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileBytes))
            break;
        text.append(buffer, static_cast<size_t>(n));
    }

    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            // No newline yet: a torn line, or one still being written.
            ++result.skippedLines;
            break;
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (line.empty())
            continue;
        if (line.size() > kMaxLineBytes || NestsTooDeep(line)) {
            ++result.skippedLines;
            continue;
        }
        auto record = FromJsonLine(line);
        if (!record) {
            ++result.skippedLines;
            continue;
        }
        if (!since || record->time >= *since)
            result.records.push_back(std::move(*record));
    }
}

} // namespace

ReadResult Read(const std::filesystem::path& directory, std::optional<TimePoint> since, int keepFiles)
{
    ReadResult result;
    // The writer's rules: a folder that is not safely ours is not read at all.
    bool missing = false;
    if (std::string problem = files::CheckPrivateDirectory(directory, &missing); !problem.empty()) {
        if (!missing)
            result.problems.push_back(std::move(problem));
        return result;
    }
    // A shared lock keeps a writer from rotating under us.
    std::string lockError;
    const files::Fd lock = files::LockFolder(directory, false, false, lockError);
    const auto current = directory / kFileName;
    for (int n = std::max(keepFiles, 1); n >= 1; --n) {
        auto rotated = current;
        rotated += "." + std::to_string(n);
        ReadFile(rotated, since, result);
    }
    ReadFile(current, since, result);
    // Two programs' batches may interleave out of time order.
    std::stable_sort(
        result.records.begin(), result.records.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return result;
}

} // namespace ostrel::journal
