// The Windows services of a headless run: started programs and their exit
// status, the sleep that an ended program wakes, ids, descendants, the local
// time and a log folder made level by level.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "probes/platform.h"
#include "tests/support/windows_child.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::program_folder;
using testing::WindowsChild;

// The sleep deadlines below assume platform::system_time_count advances this many counts each
// second.
constexpr int64_t COUNTS_PER_SECOND = 10'000'000;

// The copy narrows each wide character to one char, so the program folder's path must be plain
// ASCII for start_program to find the child.
std::string child_path() {
    const std::wstring path = program_folder() + L"\\windows_child.exe";
    return std::string(path.begin(), path.end());
}

// Each case runs the child with "exit" and expects the same status back; the third packs a space,
// quotes and a trailing backslash into one argument, which the command line's quoting must carry
// whole.
TEST(WindowsPrograms, AStartedProgramsExitStatusComesBack) {
    struct Case {
        const char* shows;
        std::vector<std::string> command;
        int32_t status;
    };
    const Case cases[] = {
        {"status 0", {child_path(), "exit", "0"}, 0},
        {"status 7", {child_path(), "exit", "7"}, 7},
        {"an argument with a space and quotes reaches it whole", {child_path(), "exit", "3 \"x\" y\\"}, 3},
    };
    for (const Case& c : cases) {
        std::string error;
        // Starting at true lets the EXPECT_FALSE below show that a successful start clears the
        // flag.
        bool not_found = true;
        const int32_t pid = platform::start_program(c.command, error, not_found);
        ASSERT_GT(pid, 0) << c.shows << ": " << error;
        EXPECT_FALSE(not_found);
        EXPECT_EQ(platform::wait_for_program(pid), c.status) << c.shows;
    }
}

TEST(WindowsPrograms, AMissingProgramIsToldFromOneThatCannotRun) {
    std::string error;
    // Starting at false lets the EXPECT_TRUE below show that start_program sets it.
    bool not_found = false;
    EXPECT_EQ(platform::start_program({"no-such-program-anywhere.exe"}, error, not_found), 0);
    EXPECT_TRUE(not_found);
    EXPECT_FALSE(error.empty());
    // A text file with an .exe name exists but cannot run, so start_program returns 0 yet leaves
    // not_found false, which tells it apart from a missing program.
    const fs::path not_a_program = fs::temp_directory_path() / "tessivo-not-a-program.exe";
    { std::ofstream(not_a_program) << "text"; }
    EXPECT_EQ(platform::start_program({not_a_program.string()}, error, not_found), 0);
    EXPECT_FALSE(not_found) << error;
    fs::remove(not_a_program);
    // An empty command starts nothing and also yields pid 0.
    EXPECT_EQ(platform::start_program({}, error, not_found), 0);
}

TEST(WindowsPrograms, AnEndedProgramWakesTheSleepAndStaysNamedUntilCollected) {
    std::string error;
    bool not_found = false;
    const int32_t pid = platform::start_program({child_path(), "sleep", "0.3"}, error, not_found);
    ASSERT_GT(pid, 0) << error;
    EXPECT_FALSE(platform::program_ended(pid));
    const int64_t start = platform::system_time_count();
    // sleep_until returns false when a started program's end wakes it and true when the deadline
    // passes; the 0.3 s child ends long before the 30 s deadline.
    EXPECT_FALSE(platform::sleep_until(start + 30 * COUNTS_PER_SECOND)) << "woken by the end, not the deadline";
    EXPECT_TRUE(platform::program_ended(pid));
    EXPECT_EQ(platform::process_status(pid), ReadingStatus::ended);
    // The first wait collects the status; the pid is then no longer this program's, so a second
    // wait gives 127 while program_ended still reads true.
    EXPECT_EQ(platform::wait_for_program(pid), 0);
    EXPECT_TRUE(platform::program_ended(pid)) << "no longer ours";
    EXPECT_EQ(platform::wait_for_program(pid), 127);
    // With nothing to wake it, the sleep lasts to its deadline.
    const int64_t deadline = platform::system_time_count() + COUNTS_PER_SECOND / 10;
    EXPECT_TRUE(platform::sleep_until(deadline));
    EXPECT_GE(platform::system_time_count(), deadline);
}

TEST(WindowsPrograms, IdsOfProcessesThreadsAndNothing) {
    EXPECT_EQ(platform::id_kind(static_cast<int32_t>(GetCurrentProcessId())), platform::IdKind::process);
    EXPECT_EQ(platform::id_kind(static_cast<int32_t>(GetCurrentThreadId())), platform::IdKind::thread);
    EXPECT_EQ(platform::id_kind(0), platform::IdKind::none);
    EXPECT_EQ(platform::id_kind(-5), platform::IdKind::none);
    // Once released, the ended child's id may be gone or taken again, so the test only rules out
    // that it names a thread.
    WindowsChild gone(L"windows_child.exe", {L"exit", L"0"});
    ASSERT_TRUE(gone.started());
    const int32_t pid = gone.pid();
    gone.release();
    EXPECT_NE(platform::id_kind(pid), platform::IdKind::thread);
    const auto self = static_cast<int32_t>(GetCurrentProcessId());
    // thread_group_of maps a process id to itself, a thread id to its process, and 0 to 0.
    EXPECT_EQ(platform::thread_group_of(self), self);
    EXPECT_EQ(platform::thread_group_of(static_cast<int32_t>(GetCurrentThreadId())), self) << "a thread names its process";
    EXPECT_EQ(platform::thread_group_of(0), 0);
}

TEST(WindowsPrograms, DescendantsAreTheStartedChildren) {
    WindowsChild first(L"windows_child.exe", {L"sleep", L"30"});
    WindowsChild second(L"windows_child.exe", {L"sleep", L"30"});
    ASSERT_TRUE(first.started() && second.started());
    // Other processes may also be descendants, so the list is sorted and searched for both
    // children rather than compared whole.
    std::vector<int32_t> found = platform::descendant_processes(static_cast<int32_t>(GetCurrentProcessId()));
    std::sort(found.begin(), found.end());
    EXPECT_TRUE(std::binary_search(found.begin(), found.end(), first.pid()));
    EXPECT_TRUE(std::binary_search(found.begin(), found.end(), second.pid()));
    EXPECT_TRUE(platform::descendant_processes(first.pid()).empty());
    EXPECT_TRUE(platform::descendant_processes(0).empty());
}

TEST(WindowsPrograms, LocalTimeIsTheSystemsToTheMillisecond) {
    SYSTEMTIME before{};
    GetLocalTime(&before);
    const platform::LocalTime now = platform::local_time_now();
    SYSTEMTIME after{};
    GetLocalTime(&after);
    // The local time is read between two GetLocalTime calls, and year and minute may match either
    // one, since a minute can turn over in between.
    EXPECT_TRUE(now.year == before.wYear || now.year == after.wYear);
    EXPECT_TRUE(now.minute == before.wMinute || now.minute == after.wMinute);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    // Bias is the minutes added to local time to reach UTC, so the offset is its negation: a Bias
    // of -60 outside daylight time gives +60.
    const LONG bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
    EXPECT_EQ(now.utc_offset_minutes, -bias);
}

TEST(WindowsPrograms, ALogFolderIsMadeLevelByLevel) {
    const fs::path base = fs::temp_directory_path() / ("tessivo-levels-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(base);
    // The levels hold non-ASCII names; the UTF-8 bytes are copied as they are into a std::string
    // for make_writable_folder.
    const std::u8string deep = (base / u8"一" / "two" / u8"内存CPU监控记录").u8string();
    std::string error;
    EXPECT_TRUE(platform::make_writable_folder(std::string(deep.begin(), deep.end()), error)) << error;
    EXPECT_TRUE(fs::is_directory(fs::path(deep)));
    EXPECT_TRUE(platform::make_writable_folder(std::string(deep.begin(), deep.end()), error)) << "made already";
    const fs::path file = base / "a file";
    { std::ofstream(file) << "x"; }
    // A level that is a file blocks the folder, so the call fails and fills error.
    EXPECT_FALSE(platform::make_writable_folder((file / "below").string(), error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(base);
}

}  // namespace
}  // namespace tessivo
