// The process part of the platform layer against the real system.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "probes/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/idle_thread.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::support_program;

// The platform layer takes ids as int32_t, while getpid returns pid_t.
int32_t own_pid() { return static_cast<int32_t>(::getpid()); }

// ProcessEntry ids are unsigned 32-bit values, so callers convert their signed ids before the
// check.
bool lists(const std::vector<ProcessEntry>& entries, uint32_t process_id) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const ProcessEntry& entry) { return entry.process_id == process_id; });
}

// The start time and the identity are each read twice, to show that both stay the same for the
// process's whole life.
TEST(ProcessServices, OwnProcessResolves) {
    EXPECT_EQ(platform::processor_count(), static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(platform::process_name(own_pid()), program_invocation_short_name);
    EXPECT_GT(platform::private_resident_bytes(own_pid()), 0u);
    const uint64_t start = platform::process_start_time(own_pid());
    EXPECT_GT(start, 0u);
    EXPECT_EQ(platform::process_start_time(own_pid()), start) << "fixed for the process's life";
    const uint64_t identity = platform::process_identity(own_pid());
    EXPECT_GT(identity, 0u);
    EXPECT_EQ(platform::process_identity(own_pid()), identity) << "fixed for the process's life";
    platform::ProcessTimes times;
    ASSERT_TRUE(platform::read_process_times(own_pid(), times));
    // The kernel part stays 0 and the whole processor time is reported as user time.
    EXPECT_EQ(times.kernel, 0) << "the CPU-time clock gives the sum as user time";
    EXPECT_GT(times.user, 0);
}

TEST(ProcessServices, ClocksMoveForward) {
    // spin_child keeps a processor busy, so its user time must grow.
    ChildProcess spinner(support_program("spin_child"));
    ASSERT_GT(spinner.pid(), 0);
    platform::ProcessTimes first, second;
    const int64_t system_first = platform::system_time_count();
    ASSERT_TRUE(platform::read_process_times(spinner.pid(), first));
    // On a loaded machine the spinner may wait a while for a processor.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads every 100 ms until user time rises or 20 s pass. ASSERT inside the loop stops the test
    // if the child can no longer be read.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(platform::read_process_times(spinner.pid(), second));
    } while (second.user <= first.user && std::chrono::steady_clock::now() < give_up);
    // At least 100 ms pass between the two readings of the system clock, so the second must be
    // larger.
    const int64_t system_second = platform::system_time_count();
    EXPECT_GT(second.user, first.user) << "a spinning process uses processor time";
    EXPECT_GT(system_second, system_first);
}

// A start time on the reading clock: a child started now started between
// the clock's readings around its start (give or take the system's 10 ms
// tick), and this process before it.
TEST(ProcessServices, StartedAtIsOnTheReadingClock) {
    // 100,000 units of 100 ns are 10 ms. The child's start must fall within before - TICK and
    // after + TICK.
    constexpr int64_t TICK = 100'000;  // 10 ms in 100-ns units
    const int64_t before = platform::system_time_count();
    ChildProcess child(support_program("memory_child"), {"0"});
    const int64_t after = platform::system_time_count();
    ASSERT_GT(child.pid(), 0);
    const int64_t started = platform::process_started_at(child.pid());
    EXPECT_GE(started, before - TICK);
    EXPECT_LE(started, after + TICK);
    EXPECT_GT(platform::process_started_at(own_pid()), 0);
    // This process started before its child, so its start can be no later than the child's.
    EXPECT_LE(platform::process_started_at(own_pid()), started);
    EXPECT_EQ(platform::process_started_at(child.stop()), 0) << "a reaped child";
}

// Two children of the same program, started one after the other, must each get their own identity,
// and neither may share this process's.
TEST(ProcessServices, IdentityTellsProcessesApart) {
    ChildProcess first(support_program("memory_child"), {"0"});
    ChildProcess second(support_program("memory_child"), {"0"});
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    EXPECT_NE(platform::process_identity(first.pid()), platform::process_identity(second.pid()));
    EXPECT_NE(platform::process_identity(first.pid()), platform::process_identity(own_pid()));
}

// thread_group_of maps any thread id to the id of the process it belongs to, and gives 0 for an id
// that names nothing. 4 * 1024 * 1024 + 1 is 4,194,305.
TEST(ProcessServices, ThreadGroupNamesTheProcessOfAThread) {
    const testing::IdleThread thread;
    ChildProcess reaped(support_program("memory_child"), {"0"});
    const int32_t gone = reaped.stop();
    struct Case {
        const char* shows;
        int32_t id;
        int32_t group;
    };
    const Case cases[] = {
        {"a process", own_pid(), own_pid()},
        {"a thread", thread.id(), own_pid()},
        {"a reaped child", gone, 0},
        {"an id above the kernel's limit", 4 * 1024 * 1024 + 1, 0},
        {"the largest id", INT32_MAX, 0},
        {"no id", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::thread_group_of(c.id), c.group) << c.shows;
    }
}

// Process 1 is always present, and so is this test's own process. Each listed entry must carry a
// non-empty executable name.
TEST(ProcessServices, ListHoldsOurselvesAndTheFirstProcess) {
    const std::vector<ProcessEntry> entries = platform::list_processes();
    EXPECT_TRUE(lists(entries, 1));
    EXPECT_TRUE(lists(entries, static_cast<uint32_t>(own_pid())));
    for (const ProcessEntry& entry : entries) {
        EXPECT_FALSE(entry.executable_name.empty()) << entry.process_id;
    }
}

// Read while it lives (its files and pidfd are then kept open), a child that
// has ended still names itself until it is reaped, and reads as nothing after.
TEST(ProcessServices, ReapedChildGivesTheFailureValues) {
    // The reads before the kill show that the child could be read. The failures after the reap
    // therefore come from the reaping, not from a read that never worked.
    ChildProcess child(support_program("memory_child"), {"0"});
    ASSERT_GT(child.pid(), 0);
    const uint64_t identity = platform::process_identity(child.pid());
    ASSERT_GT(identity, 0u);
    ASSERT_GT(platform::private_resident_bytes(child.pid()), 0u);
    ResourceValues kept;
    ASSERT_TRUE(platform::read_quick_resources(child.pid(), kept));
    ASSERT_TRUE(platform::read_slow_resources(child.pid(), kept));
    // The child is left a zombie: its identity must stay the same, while its private memory reads
    // as 0.
    child.kill_without_reaping();
    EXPECT_EQ(platform::process_identity(child.pid()), identity) << "a zombie is still the same process";
    EXPECT_EQ(platform::private_resident_bytes(child.pid()), 0u) << "a zombie holds no memory";
    // After the reap every reader gives its failure value: false, 0 or an empty name. The process
    // also drops out of the list.
    const int32_t reaped = child.stop();
    ResourceValues values;
    EXPECT_FALSE(platform::read_quick_resources(reaped, values));
    EXPECT_FALSE(platform::read_slow_resources(reaped, values));
    platform::ProcessTimes times;
    EXPECT_FALSE(platform::read_process_times(reaped, times));
    EXPECT_EQ(platform::process_start_time(reaped), 0u);
    EXPECT_EQ(platform::process_identity(reaped), 0u);
    EXPECT_EQ(platform::private_resident_bytes(reaped), 0u);
    EXPECT_EQ(platform::process_name(reaped), "");
    EXPECT_FALSE(lists(platform::list_processes(), static_cast<uint32_t>(reaped)));
}

// Another user may not read a process's executable link or its memory map,
// but may read its processor time and its stat line.
TEST(ProcessServices, AnotherUsersProcessStillHasNameAndTimes) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "dropping to another user needs root";
    }
    // The forked child reports through this pipe. The parent reads from index 0 and the child
    // writes to index 1.
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const int32_t parent = own_pid();
    const pid_t child = ::fork();
    if (child == 0) {
        // 65534 is passed to both setgid and setuid. setgid must come first, because after setuid
        // the process no longer has the right to change its group. If either fails, the child
        // exits with 1, and the status check below then fails.
        constexpr uid_t NOBODY = 65534;
        if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
            ::_exit(1);
        }
        platform::ProcessTimes times;
        // The report has the form name|bytes|times read|identity above 0; the bools print as 1 or
        // 0. The expected text is the parent's name, 0 bytes, 1 and 1.
        const std::string report = platform::process_name(parent) + "|" +
                                   std::to_string(platform::private_resident_bytes(parent)) + "|" +
                                   std::to_string(platform::read_process_times(parent, times)) +
                                   "|" + std::to_string(platform::process_identity(parent) > 0);
        (void)!::write(results[1], report.data(), report.size());
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(results[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(got));
    }
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 0 shows that the child changed user and wrote its report.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report, std::string(program_invocation_short_name) + "|0|1|1");
}

}  // namespace
}  // namespace tessivo
