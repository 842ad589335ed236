// The daemon's own health families: the process_* ones from a /proc of the
// test's making and from the real one, the journal's losses, the last reload
// and the build, as exposition rows.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "journal/journal.h"
#include "monitord/health.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
namespace journal = ostrel::journal;

// A /proc with the files the reader looks at: the command's name holds blanks
// and parentheses, as a process may name itself.
void WriteProc(const TempDir& root, const std::string& limit)
{
    std::filesystem::create_directories(root / "self/fd");
    // Fields must be counted from the last closing parenthesis, since the name has blanks and
    // parentheses of its own. Counted so, 250 and 130 are the user and system ticks, 51234 the
    // start time and 1500 the resident pages.
    std::ofstream(root / "self/stat") << "4242 (ostrel (mon) d) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 130 0 0 20 0 "
                                         "3 0 51234 123456789 1500 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0\n";
    std::ofstream(root / "stat") << "cpu  1 2 3 4 5 6 7 0 0 0\ncpu0 1 2 3 4 5 6 7 0 0 0\nintr 12345 0 0 0\n"
                                    "ctxt 999\nbtime 1700000000\nprocesses 42\n";
    // The soft limit varies by test and the hard one stays at 524288, so reading the wrong column
    // would show.
    std::ofstream(root / "self/limits")
        << "Limit                     Soft Limit           Hard Limit           Units     \n"
           "Max cpu time              unlimited            unlimited            seconds   \n"
           "Max open files            "
        << limit << "                 524288               files     \n";
    // Five descriptors with a gap before 7: counting entries gives 5, while going by the highest
    // number would give 8.
    for (const char* fd : { "0", "1", "2", "3", "7" })
        std::ofstream(root / ("self/fd/" + std::string(fd))) << "";
}

// Keeps whole lines, line feeds included, that begin with the prefix. HELP and TYPE lines begin
// with # and drop out, which is why the types are looked for separately.
std::string Rows(const std::string& exposition, const std::string& prefix)
{
    std::string rows;
    size_t start = 0;
    while (start < exposition.size()) {
        const size_t end = exposition.find('\n', start);
        const std::string line = exposition.substr(start, end - start + 1);
        if (line.rfind(prefix, 0) == 0)
            rows += line;
        start = end + 1;
    }
    return rows;
}

TEST(HealthTest, ProcessFamiliesComeFromProcSelf)
{
    ASSERT_EQ(::sysconf(_SC_CLK_TCK), 100) << "the expected times below are in hundredths";
    TempDir root;
    WriteProc(root, "1024");
    const ProcessReader reader(root.path());
    HealthSources sources;
    sources.process = &reader;
    const std::string m = RenderHealth(sources);
    // 250 + 130 ticks of CPU; 1500 pages resident; started 51234 ticks after the boot.
    EXPECT_EQ(Rows(m, "process_"),
        "process_cpu_seconds_total 3.8\n"
        "process_resident_memory_bytes "
            + std::to_string(1500 * ::sysconf(_SC_PAGESIZE))
            + "\n"
              "process_open_fds 5\n"
              "process_max_fds 1024\n"
              "process_start_time_seconds 1700000512.34\n");
    EXPECT_NE(m.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos);
    EXPECT_NE(m.find("# TYPE process_start_time_seconds gauge\n"), std::string::npos);
}

// Each family stands or falls alone: "unlimited" is no number to report and the descriptor folder
// is gone, yet the CPU time from another file remains.
TEST(HealthTest, AnUnlimitedOrUnreadableFileLeavesItsFamilyOut)
{
    TempDir root;
    WriteProc(root, "unlimited");
    std::filesystem::remove_all(root / "self/fd");
    const ProcessReader reader(root.path());
    HealthSources sources;
    sources.process = &reader;
    const std::string m = RenderHealth(sources);
    EXPECT_EQ(m.find("process_max_fds"), std::string::npos);
    EXPECT_EQ(m.find("process_open_fds"), std::string::npos);
    EXPECT_NE(m.find("process_cpu_seconds_total 3.8\n"), std::string::npos);

    // With no file to read, not even a HELP or TYPE line may mention a process family.
    TempDir empty;
    const ProcessReader none(empty.path());
    sources.process = &none;
    EXPECT_EQ(RenderHealth(sources).find("process_"), std::string::npos);
}

TEST(HealthTest, TheRealProcessLooksLikeItself)
{
    const ProcessReader reader;
    const ProcessStats stats = reader.Read();
    ASSERT_TRUE(stats.cpuSeconds && stats.residentBytes && stats.openFds && stats.maxFds && stats.startTimeSeconds);
    EXPECT_GE(*stats.cpuSeconds, 0.0);
    // The bounds are wide but catch a wrong unit: a resident size left in pages would normally
    // fall below 1 MiB.
    EXPECT_GT(*stats.residentBytes, 1u << 20);
    EXPECT_LT(*stats.residentBytes, uint64_t { 4 } << 30);
    EXPECT_GE(*stats.openFds, 3u); // standard input, output and error
    EXPECT_GE(*stats.maxFds, *stats.openFds);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // One second of slack, because the boot time the start is reckoned from is given in whole
    // seconds.
    EXPECT_LE(*stats.startTimeSeconds, now + 1);
    EXPECT_GT(*stats.startTimeSeconds, now - 3600) << "this test started more than an hour ago";
}

TEST(HealthTest, JournalReloadAndBuildRows)
{
    TempDir dir;
    // A plain file where the journal's folder should be makes the write fail.
    std::ofstream(dir / "journal") << "not a folder\n";
    journal::WriterOptions options;
    options.directory = dir / "journal";
    options.maxQueue = 3;
    options.batchDelay = std::chrono::milliseconds(0);
    options.onError = [](const std::string&) {};
    journal::Writer writer(options);
    const auto at = journal::TimePoint(std::chrono::milliseconds(1700000000000));
    for (int i = 0; i < 2; ++i)
        writer.Append(journal::MakeSystemEvent(at, 1, "t"));
    // The failed write counts as one error for the batch, not one per record. Both records stay
    // queued, so with room for 3 the next three appends fill one place and drop two.
    writer.Flush();
    // The failed two still wait: of three more, one fits.
    for (int i = 0; i < 3; ++i)
        writer.Append(journal::MakeSystemEvent(at, 2, "t"));

    ReloadStatus reload;
    // A failed reload sets the flag to 0 but keeps the time of the last good one, so both rows are
    // expected.
    reload.successful = false;
    reload.lastSuccessMs = 1700000000123;
    HealthSources sources;
    sources.version = "9.8.7";
    sources.journal = &writer;
    sources.reload = &reload;
    const std::string m = RenderHealth(sources);
    EXPECT_EQ(
        Rows(m, "ostrel_journal_"), "ostrel_journal_records_dropped_total 2\nostrel_journal_write_errors_total 1\n");
    EXPECT_EQ(Rows(m, "ostrel_config_"),
        "ostrel_config_last_reload_successful 0\n"
        "ostrel_config_last_reload_success_timestamp_seconds 1700000000.123\n");
    // The leading line feed ties the match to the start of a row. The compiler's value is left
    // open because it depends on the build.
    EXPECT_NE(m.find("\nostrel_monitord_build_info{version=\"9.8.7\",compiler=\""), std::string::npos) << m;

    // Without a journal, nothing lost.
    sources.journal = nullptr;
    // Unlike the process families, these rows stay and read 0 when their source is null.
    EXPECT_EQ(Rows(RenderHealth(sources), "ostrel_journal_"),
        "ostrel_journal_records_dropped_total 0\nostrel_journal_write_errors_total 0\n");
}

} // namespace
