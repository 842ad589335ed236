// The event journal on a private temporary folder; batches are written when
// the test flushes, never on a timer.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "journal/journal.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using namespace ostrel::journal;
using std::chrono::milliseconds;

namespace {

TimePoint At(int64_t ms)
{
    return TimePoint(milliseconds(ms));
}

// 2021-03-09 07:05:02.004 in Central European Time.
constexpr int64_t kMarch9 = 1615269902004;

class ZoneCET {
public:
    ZoneCET()
    {
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~ZoneCET()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::vector<std::string> Lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class JournalTest : public ::testing::Test {
protected:
    WriterOptions Options()
    {
        WriterOptions options;
        options.directory = folder / "state" / "ostrel-utility";
        options.batchDelay = milliseconds(0);
        options.now = [] { return At(kMarch9 + 1000); };
        options.onError = [this](const std::string& error) { errors.push_back(error); };
        return options;
    }
    fs::path Dir() const { return folder / "state" / "ostrel-utility"; }

    TempDir tmp { "ostrel-journal" };
    fs::path folder { tmp.path() };
    ZoneCET zone;
    std::vector<std::string> errors;
};

// Conditions as the Event and Battery pages name them.
struct ConditionCase {
    Kind kind;
    uint32_t code;
    uint32_t storedCode;
    std::vector<std::string> words;
};

class ConditionWords : public ::testing::TestWithParam<ConditionCase> { };

TEST_P(ConditionWords, DecodeAsThePagesShowThem)
{
    const ConditionCase& c = GetParam();
    const Record record
        = c.kind == Kind::SystemEvent ? MakeSystemEvent(At(0), c.code, "p") : MakeBatteryAlarm(At(0), c.code, "p");
    EXPECT_EQ(record.code, c.storedCode);
    EXPECT_EQ(record.conditions, c.words);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConditionWords,
    ::testing::Values(ConditionCase { Kind::SystemEvent, 1, 1, { "Over voltage" } },
        ConditionCase {
            Kind::SystemEvent, 15, 15, { "Over voltage", "Lower voltage", "Over temperature", "Lower temperature" } },
        ConditionCase { Kind::SystemEvent, 21, 21, { "Over voltage", "Over temperature" } },
        ConditionCase { Kind::SystemEvent, 240, 240, {} },
        ConditionCase { Kind::SystemEvent, 257, 1, { "Over voltage" } },
        ConditionCase { Kind::BatteryAlarm, 1, 1, { "Low battery" } },
        ConditionCase { Kind::BatteryAlarm, 2, 2, { "Over Temperature" } },
        ConditionCase { Kind::BatteryAlarm, 3, 3, { "Low battery", "Over Temperature" } },
        ConditionCase { Kind::BatteryAlarm, 5, 5, {} }, ConditionCase { Kind::BatteryAlarm, 0, 0, {} }));

TEST(JournalTime, LocalTimeWithMillisecondsAndOffset)
{
    ZoneCET zone;
    EXPECT_EQ(FormatLocalTime(At(kMarch9)), "2021-03-09T07:05:02.004+01:00");
    // 2021-07-01 10:00:00 UTC, summer time.
    EXPECT_EQ(FormatLocalTime(At(1625133600000)), "2021-07-01T12:00:00.000+02:00");
    EXPECT_EQ(FormatLocalTime(At(-1)), "1970-01-01T00:59:59.999+01:00");
}

struct ParseCase {
    const char* text;
    std::optional<int64_t> ms;
};

class SinceTimes : public ::testing::TestWithParam<ParseCase> { };

TEST_P(SinceTimes, Parse)
{
    ZoneCET zone;
    const auto parsed = ParseTime(GetParam().text, At(kMarch9));
    ASSERT_EQ(parsed.has_value(), GetParam().ms.has_value()) << GetParam().text;
    if (parsed) {
        EXPECT_EQ(parsed->time_since_epoch().count(), *GetParam().ms) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SinceTimes,
    ::testing::Values(ParseCase { "2021-03-09T07:05:02.004+01:00", kMarch9 },
        ParseCase { "2021-03-09T06:05:02.004Z", kMarch9 }, ParseCase { "2021-03-09 07:05:02.004", kMarch9 },
        ParseCase { "2021-03-09T07:05", kMarch9 - 2004 }, ParseCase { "2021-03-09", kMarch9 - 25502004 },
        ParseCase { "2021-03-09T07:05:02.004-0130", kMarch9 + 9000000 }, ParseCase { "15m", kMarch9 - 900000 },
        ParseCase { "2d", kMarch9 - 172800000 }, ParseCase { "2021-13-09", std::nullopt },
        ParseCase { "yesterday", std::nullopt }, ParseCase { "2021-03-09T07:05:02+01", std::nullopt },
        ParseCase { "15x", std::nullopt }, ParseCase { "", std::nullopt },
        // Days that do not exist are refused, not carried into the next month; leap days are kept.
        ParseCase { "2030-02-31", std::nullopt }, ParseCase { "2023-02-29", std::nullopt },
        ParseCase { "2021-04-31T10:00", std::nullopt }, ParseCase { "2024-02-29", 1709161200000 }));

TEST_F(JournalTest, AppendsOneLinePerRecordInAPrivateFolder)
{
    {
        Writer writer(Options());
        EXPECT_TRUE(writer.Append(MakeSystemEvent(At(kMarch9), 2, "Ostrel_Utility")));
        EXPECT_TRUE(writer.Append(MakeBatteryAlarm(At(kMarch9 + 250), 3, "ostrel-cli")));
        writer.Flush();
    }
    const auto lines = Lines(Dir() / "events.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
        R"({"time":"2021-03-09T07:05:02.004+01:00","kind":"system_event","code":2,"conditions":["Lower voltage"],"program":"Ostrel_Utility"})");
    EXPECT_EQ(lines[1],
        R"({"time":"2021-03-09T07:05:02.254+01:00","kind":"battery_alarm","code":3,"conditions":["Low battery","Over Temperature"],"program":"ostrel-cli"})");

    struct stat info { };
    ASSERT_EQ(stat(Dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((Dir().parent_path()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((Dir() / "events.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const ReadResult read = Read(Dir());
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].time, At(kMarch9 + 250));
    EXPECT_EQ(read.records[1].kind, Kind::BatteryAlarm);
    EXPECT_EQ(read.records[1].code, 3u);
    EXPECT_EQ(read.records[1].program, "ostrel-cli");
    EXPECT_EQ(read.skippedLines, 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(JournalTest, WritesInBatchesAndDrainsAtTheEnd)
{
    Writer writer(Options());
    for (int i = 0; i < 5; ++i)
        writer.Append(MakeSystemEvent(At(kMarch9 + i), 1, "p"));
    // Nothing reaches the disk until the batch is due.
    EXPECT_FALSE(fs::exists(Dir() / "events.jsonl"));
    writer.Flush();
    EXPECT_EQ(Lines(Dir() / "events.jsonl").size(), 5u);
    EXPECT_EQ(writer.Stats().batches, 1u);

    writer.Append(MakeSystemEvent(At(kMarch9 + 10), 8, "p"));
    {
        Writer second(Options());
        second.Append(MakeSystemEvent(At(kMarch9 + 11), 4, "q"));
    } // ends without a flush: its queue is still written
    EXPECT_EQ(Lines(Dir() / "events.jsonl").size(), 6u);
    writer.Flush();
    EXPECT_EQ(Lines(Dir() / "events.jsonl").size(), 7u);
}

TEST_F(JournalTest, FullQueueDropsAndSaysHowManyOnce)
{
    WriterOptions options = Options();
    options.maxQueue = 3;
    Writer writer(options);
    int accepted = 0;
    for (int i = 0; i < 7; ++i)
        accepted += writer.Append(MakeSystemEvent(At(kMarch9 + i), 2, "Ostrel_Utility")) ? 1 : 0;
    EXPECT_EQ(accepted, 3);
    writer.Flush();

    const auto lines = Lines(Dir() / "events.jsonl");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(
        lines[3], R"({"time":"2021-03-09T07:05:03.004+01:00","kind":"dropped","count":4,"program":"Ostrel_Utility"})");
    const ReadResult read = Read(Dir());
    ASSERT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records[3].kind, Kind::Dropped);
    EXPECT_EQ(read.records[3].code, 4u);
    EXPECT_EQ(writer.Stats().dropped, 4u);

    // Room again after the batch; the count starts over.
    EXPECT_TRUE(writer.Append(MakeSystemEvent(At(kMarch9 + 9), 2, "p")));
    writer.Flush();
    EXPECT_EQ(Lines(Dir() / "events.jsonl").size(), 5u);
}

// A batch that cannot be written (no descriptors, a full disk, a folder gone
// wrong) waits for the next attempt instead of being lost; what no longer
// fits meanwhile is counted and said, as with a full queue.
TEST_F(JournalTest, AFailedBatchIsWrittenOnceTheFolderCanBeHadAgain)
{
    WriterOptions options = Options();
    options.maxQueue = 3;
    fs::create_directories(Dir().parent_path());
    std::ofstream(Dir()) << "not a folder\n";
    Writer writer(options);
    EXPECT_TRUE(writer.Append(MakeSystemEvent(At(kMarch9), 1, "p")));
    EXPECT_TRUE(writer.Append(MakeSystemEvent(At(kMarch9 + 1), 2, "p")));
    writer.Flush();
    EXPECT_EQ(writer.Stats().failedBatches, 1u);
    EXPECT_EQ(errors.size(), 1u);
    for (int i = 0; i < 3; ++i)
        writer.Append(MakeSystemEvent(At(kMarch9 + 2 + i), 4, "q"));
    fs::remove(Dir());
    writer.Flush();

    const ReadResult read = Read(Dir());
    std::vector<uint32_t> codes;
    for (const Record& record : read.records)
        codes.push_back(record.code);
    // Two kept from the failed batch, one of the three after it, and the two that did not fit.
    EXPECT_EQ(codes, (std::vector<uint32_t> { 1, 2, 4, 2 }));
    ASSERT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records[3].kind, Kind::Dropped);
    EXPECT_EQ(writer.Stats().dropped, 2u);
    EXPECT_EQ(writer.Stats().written, 4u);
}

TEST_F(JournalTest, RotatesBySizeAndKeepsAFewFiles)
{
    WriterOptions options = Options();
    options.rotateBytes = 1000; // about eight lines
    options.keepFiles = 2;
    Writer writer(options);
    for (int i = 0; i < 60; ++i) {
        writer.Append(MakeSystemEvent(At(kMarch9 + i), 2, "p"));
        writer.Flush();
    }
    EXPECT_TRUE(fs::exists(Dir() / "events.jsonl.1"));
    EXPECT_TRUE(fs::exists(Dir() / "events.jsonl.2"));
    EXPECT_FALSE(fs::exists(Dir() / "events.jsonl.3"));
    for (const char* name : { "events.jsonl", "events.jsonl.1", "events.jsonl.2" })
        EXPECT_LE(fs::file_size(Dir() / name), 1000u) << name;

    // The newest records survive, complete and in order; the oldest went.
    const ReadResult read = Read(Dir(), std::nullopt, options.keepFiles);
    ASSERT_GE(read.records.size(), 16u);
    ASSERT_LT(read.records.size(), 60u);
    for (size_t i = 0; i < read.records.size(); ++i)
        EXPECT_EQ(read.records[i].time, At(kMarch9 + 60 - static_cast<int64_t>(read.records.size() - i)));
    EXPECT_EQ(read.skippedLines, 0u);
}

TEST_F(JournalTest, TornLastLineIsSkippedAndDoesNotSpoilTheNextBatch)
{
    Writer writer(Options());
    writer.Append(MakeSystemEvent(At(kMarch9), 1, "p"));
    writer.Flush();
    {
        // A program killed in the middle of its write.
        std::ofstream out(Dir() / "events.jsonl", std::ios::app | std::ios::binary);
        out << R"({"time":"2021-03-09T07:05:02.010+01:00","kind":"syst)";
    }
    ReadResult read = Read(Dir());
    EXPECT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.skippedLines, 1u);

    writer.Append(MakeSystemEvent(At(kMarch9 + 20), 4, "p"));
    writer.Flush();
    read = Read(Dir());
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].conditions, std::vector<std::string> { "Over temperature" });
    EXPECT_EQ(read.skippedLines, 1u);
}

TEST_F(JournalTest, SinceKeepsLaterRecordsFromEveryFile)
{
    WriterOptions options = Options();
    options.rotateBytes = 400;
    Writer writer(options);
    for (int i = 0; i < 10; ++i) {
        writer.Append(MakeBatteryAlarm(At(kMarch9 + i * 1000), 1, "p"));
        writer.Flush();
    }
    ASSERT_TRUE(fs::exists(Dir() / "events.jsonl.1"));
    const ReadResult read = Read(Dir(), At(kMarch9 + 4000));
    ASSERT_EQ(read.records.size(), 6u);
    EXPECT_EQ(read.records.front().time, At(kMarch9 + 4000));
    EXPECT_EQ(read.records.back().time, At(kMarch9 + 9000));
}

TEST_F(JournalTest, NoJournalReadsAsEmpty)
{
    const ReadResult read = Read(Dir());
    EXPECT_TRUE(read.records.empty());
    EXPECT_TRUE(read.problems.empty());
}

// Two programs appending at once, rotating as they go: every line whole, none lost.
TEST_F(JournalTest, TwoProgramsInterleaveWholeLines)
{
    constexpr int kPerProgram = 300;
    WriterOptions options = Options();
    options.rotateBytes = 1200;
    options.keepFiles = 100; // enough to keep everything
    const auto writeAll = [&](const char* program) {
        Writer writer(options);
        for (int i = 0; i < kPerProgram; ++i) {
            writer.Append(MakeSystemEvent(At(kMarch9 + i), 2, program));
            if (i % 3 == 0)
                writer.Flush();
        }
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeAll("second");
        _exit(0);
    }
    writeAll("first");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const ReadResult read = Read(Dir(), std::nullopt, options.keepFiles);
    EXPECT_EQ(read.skippedLines, 0u);
    EXPECT_TRUE(fs::exists(Dir() / "events.jsonl.1"));
    ASSERT_EQ(read.records.size(), 2u * kPerProgram);
    int first = 0, second = 0;
    for (const Record& record : read.records)
        (record.program == "first" ? first : second) += 1;
    EXPECT_EQ(first, kPerProgram);
    EXPECT_EQ(second, kPerProgram);
}

struct UnsafeCase {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> prepare;
};

class UnsafePlaces : public JournalTest, public ::testing::WithParamInterface<UnsafeCase> { };

TEST_P(UnsafePlaces, AreRefusedAndLeftAlone)
{
    const fs::path elsewhere = folder / "precious";
    {
        std::ofstream(elsewhere) << "keep\n";
    }
    GetParam().prepare(Dir(), elsewhere);
    {
        Writer writer(Options());
        writer.Append(MakeSystemEvent(At(kMarch9), 1, "p"));
        writer.Flush();
        EXPECT_EQ(writer.Stats().failedBatches, 1u);
    }
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(ReadText(elsewhere), "keep\n");
}

INSTANTIATE_TEST_SUITE_P(Files, UnsafePlaces,
    ::testing::Values(UnsafeCase { "JournalIsALink",
                          [](const fs::path& dir, const fs::path& elsewhere) {
                              fs::create_directories(dir);
                              fs::create_symlink(elsewhere, dir / "events.jsonl");
                          } },
        UnsafeCase { "FolderIsALink",
            [](const fs::path& dir, const fs::path& elsewhere) {
                fs::create_directories(dir.parent_path());
                fs::create_directory(elsewhere.string() + "-dir");
                fs::create_directory_symlink(elsewhere.string() + "-dir", dir);
            } },
        UnsafeCase { "FolderWritableByOthers",
            [](const fs::path& dir, const fs::path&) {
                fs::create_directories(dir);
                fs::permissions(dir, fs::perms::all);
            } },
        UnsafeCase { "JournalIsAFifo",
            [](const fs::path& dir, const fs::path&) {
                fs::create_directories(dir);
                mkfifo((dir / "events.jsonl").c_str(), 0600);
            } }),
    [](const auto& info) { return std::string(info.param.name); });

// The reader takes what the writer would write to, and nothing else: a
// forged record behind any of these is never read. Lines past the length and
// nesting limits are skipped unparsed.
struct ReaderCase {
    const char* name;
    bool needsRoot; // chown to another user
    // Plants what the row is about; returns the folder to read.
    std::function<fs::path(const fs::path& dir, const fs::path& elsewhere, const std::string& forged)> prepare;
    const char* problem; // in the problems; empty: none
    size_t skipped;
    bool ownRecordRead;
};

class ReaderRefusals : public JournalTest, public ::testing::WithParamInterface<ReaderCase> { };

constexpr uid_t kOtherUser = 12345;

void Append(const fs::path& path, const std::string& line)
{
    std::ofstream(path, std::ios::app | std::ios::binary) << line << "\n";
}

TEST_P(ReaderRefusals, ReadNothingForgedAndSayWhy)
{
    const ReaderCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    {
        Writer writer(Options());
        writer.Append(MakeSystemEvent(At(kMarch9), 1, "own"));
    }
    const std::string forged = ToJsonLine(MakeBatteryAlarm(At(kMarch9 + 5), 1, "forged"));
    const fs::path readFrom = c.prepare(Dir(), folder / "elsewhere", forged);

    const ReadResult read = Read(readFrom);
    bool own = false;
    for (const Record& record : read.records) {
        EXPECT_EQ(record.program.rfind("forged", 0), std::string::npos) << "a forged record was read";
        own = own || record.program == "own";
    }
    EXPECT_EQ(own, c.ownRecordRead);
    EXPECT_EQ(read.skippedLines, c.skipped);
    if (*c.problem) {
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_NE(read.problems[0].find(c.problem), std::string::npos) << read.problems[0];
    } else {
        EXPECT_TRUE(read.problems.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ReaderRefusals,
    ::testing::Values(
        ReaderCase { "RelativeFolder", false,
            [](const fs::path&, const fs::path&, const std::string&) { return fs::path("ostrel-utility"); },
            "must be an absolute path", 0, false },
        ReaderCase { "FolderIsALink", false,
            [](const fs::path& dir, const fs::path& elsewhere, const std::string& forged) {
                fs::rename(dir, elsewhere);
                Append(elsewhere / "events.jsonl", forged);
                fs::create_directory_symlink(elsewhere, dir);
                return dir;
            },
            "is a link", 0, false },
        ReaderCase { "FolderWritableByOthers", false,
            [](const fs::path& dir, const fs::path&, const std::string& forged) {
                Append(dir / "events.jsonl", forged);
                fs::permissions(dir, fs::perms::all);
                return dir;
            },
            "is writable by others", 0, false },
        ReaderCase { "FolderOfAnotherUser", true,
            [](const fs::path& dir, const fs::path&, const std::string& forged) {
                Append(dir / "events.jsonl", forged);
                EXPECT_EQ(chown(dir.c_str(), kOtherUser, kOtherUser), 0);
                return dir;
            },
            "belongs to another user", 0, false },
        ReaderCase { "JournalIsALink", false,
            [](const fs::path& dir, const fs::path& elsewhere, const std::string& forged) {
                fs::rename(dir / "events.jsonl", elsewhere);
                Append(elsewhere, forged);
                fs::create_symlink(elsewhere, dir / "events.jsonl");
                return dir;
            },
            "is a link", 0, false },
        ReaderCase { "RotatedFileIsALink", false,
            [](const fs::path& dir, const fs::path& elsewhere, const std::string& forged) {
                Append(elsewhere, forged);
                fs::create_symlink(elsewhere, dir / "events.jsonl.1");
                return dir;
            },
            "is a link", 0, true },
        ReaderCase { "JournalOfAnotherUser", true,
            [](const fs::path& dir, const fs::path&, const std::string& forged) {
                Append(dir / "events.jsonl", forged);
                EXPECT_EQ(chown((dir / "events.jsonl").c_str(), kOtherUser, kOtherUser), 0);
                return dir;
            },
            "belongs to another user", 0, false },
        ReaderCase { "RotatedFileOfAnotherUser", true,
            [](const fs::path& dir, const fs::path&, const std::string& forged) {
                Append(dir / "events.jsonl.2", forged);
                EXPECT_EQ(chown((dir / "events.jsonl.2").c_str(), kOtherUser, kOtherUser), 0);
                return dir;
            },
            "belongs to another user", 0, true },
        // A whole record but for a program name of a mebibyte.
        ReaderCase { "LineTooLong", false,
            [](const fs::path& dir, const fs::path&, const std::string& forged) {
                std::string line = forged;
                line.insert(line.find("forged") + 6, std::string(1 << 20, 'x'));
                Append(dir / "events.jsonl", line);
                return dir;
            },
            "", 1, true },
        // A whole record with a field nested twenty deep.
        ReaderCase { "NestedTooDeep", false,
            [](const fs::path& dir, const fs::path&, const std::string& forged) {
                Append(dir / "events.jsonl",
                    forged.substr(0, forged.size() - 1) + R"(,"x":)" + std::string(20, '[') + std::string(20, ']') + "}");
                return dir;
            },
            "", 1, true }),
    [](const auto& info) { return std::string(info.param.name); });

struct DirectoryCase {
    const char* name;
    const char* journalDir; // below the test's folder, as are the others
    const char* stateHome;
    const char* home;
    const char* expected; // empty: no journal
};

class DefaultFolders : public ::testing::TestWithParam<DirectoryCase> { };

TEST_P(DefaultFolders, FollowTheStateFolderAndNeverFallBackToTmp)
{
    const DirectoryCase& c = GetParam();
    const TempDir tmp("ostrel-journal");
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto saved = std::array { keep("OSTREL_JOURNAL_DIR"), keep("XDG_STATE_HOME"), keep("HOME") };
    const auto set = [](const char* name, std::optional<std::string> value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto below = [&](const char* path) {
        return path ? std::optional<std::string>(*path == '/' ? tmp.path() + path : path) : std::nullopt;
    };
    set("OSTREL_JOURNAL_DIR", below(c.journalDir));
    set("XDG_STATE_HOME", below(c.stateHome));
    set("HOME", below(c.home));
    const std::string expected = *c.expected ? tmp.path() + c.expected : std::string();
    EXPECT_EQ(DefaultDirectory().string(), expected);
    set("OSTREL_JOURNAL_DIR", saved[0]);
    set("XDG_STATE_HOME", saved[1]);
    set("HOME", saved[2]);
}

INSTANTIATE_TEST_SUITE_P(Environment, DefaultFolders,
    ::testing::Values(DirectoryCase { "Override", "/x/j", "/s", "/h", "/x/j" },
        DirectoryCase { "StateHome", nullptr, "/s", "/h", "/s/ostrel-utility" },
        DirectoryCase { "RelativeStateHomeIgnored", nullptr, "s", "/h", "/h/.local/state/ostrel-utility" },
        DirectoryCase { "Home", nullptr, nullptr, "/h", "/h/.local/state/ostrel-utility" },
        DirectoryCase { "Neither", nullptr, nullptr, nullptr, "" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
