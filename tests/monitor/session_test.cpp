// The core's watch of one process, as every front-end runs it: statuses of
// real processes, a CPU baseline per set of probes, and a run without series
// or log for a front-end that keeps its own.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor/session.h"
#include "recording_surfaces.h"
#include "tests/support/child_process.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::TempFolder;
using testing::files_in;
using testing::support_program;

const DateTime START{2018, 8, 21, 15, 31, 46};

struct StatusCase {
    const char* what;
    std::function<int32_t(ChildProcess&)> target;  // the id to read, from a live child
    ReadingStatus expected;
};

TEST(SessionStatus, EachReadingSaysWhyItHasNoFigure) {
    const std::vector<StatusCase> cases = {
        {"a live child is measured", [](ChildProcess& child) { return child.pid(); }, ReadingStatus::measured},
        {"a reaped child names no process", [](ChildProcess& child) { return child.stop(); },
         ReadingStatus::no_such_process},
        {"a zombie has ended",
         [](ChildProcess& child) {
             child.kill_without_reaping();
             return child.pid();
         },
         ReadingStatus::ended},
        {"an id no process has", [](ChildProcess&) { return 2147483647; }, ReadingStatus::no_such_process},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess child(support_program("memory_child"), {"1"});
        ASSERT_GT(child.pid(), 0);
        const int32_t process_id = c.target(child);
        Session session(real_probes(), [] { return START; });
        SessionSettings settings;
        settings.process_id = process_id;
        settings.write_log = false;
        const Reading initial = session.start(settings);
        EXPECT_EQ(initial.status, c.expected);
        EXPECT_TRUE(initial.initial);
        EXPECT_TRUE(initial.recorded);  // the initial entry is written whatever was read
        const Reading tick = session.tick();
        EXPECT_EQ(tick.status, c.expected);
        EXPECT_EQ(tick.recorded, c.expected == ReadingStatus::measured);
        EXPECT_EQ(tick.memory_kb > 0, c.expected == ReadingStatus::measured);
    }
}

// Root may read every process, so as root the question is asked from a child
// that gave up root for the unprivileged "nobody" account.
TEST(SessionStatus, AnotherUsersProcessMayNotBeRead) {
    if (::geteuid() != 0) {
        EXPECT_EQ(real_probes().status(1), ReadingStatus::access_denied);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
            ::_exit(2);
        }
        ::_exit(real_probes().status(1) == ReadingStatus::access_denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become the unprivileged account";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's process did not read as not allowed";
}

// With one baseline for the whole program, two watches taking turns would
// reset each other's and read -2 for ever; each set of probes keeps its own.
TEST(SessionProbes, TwoSessionsFollowTwoProcessesEachWithItsOwnBaseline) {
    ChildProcess spinner(support_program("spin_child"));
    ChildProcess idle(support_program("memory_child"), {"1"});
    ASSERT_GT(spinner.pid(), 0);
    ASSERT_GT(idle.pid(), 0);
    Session busy(real_probes());
    Session quiet(real_probes());
    SessionSettings settings;
    settings.write_log = false;
    settings.process_id = spinner.pid();
    EXPECT_EQ(busy.start(settings).cpu_percent, CPU_BASELINE_TAKEN);
    settings.process_id = idle.pid();
    EXPECT_EQ(quiet.start(settings).cpu_percent, CPU_BASELINE_TAKEN);
    // A process whose CPU time still read 0 at the start gives its baseline
    // at the first tick instead; from the second tick on both must measure.
    for (int i = 0; i < 4; ++i) {
        ::usleep(50'000);
        const Reading a = busy.tick();
        const Reading b = quiet.tick();
        ASSERT_TRUE(a.recorded);
        ASSERT_TRUE(b.recorded);
        if (i >= 1) {
            EXPECT_GE(a.cpu_percent, 0.0);
            EXPECT_GE(b.cpu_percent, 0.0);
        }
    }
}

TEST(SessionRun, WithoutSeriesOrLogItGivesTheSameRecordsAndWritesNothing) {
    TempFolder folder;
    int32_t bytes = 1536;
    Probes probes{[&bytes](int32_t) -> uint64_t { return static_cast<uint64_t>(bytes); },
                  [](int32_t) { return 0.5; }, [](int32_t) { return std::string("target"); }};
    Session session(probes, [] { return START; });
    session.set_log_folder(folder.path());
    SessionSettings settings;
    settings.process_id = 7;
    settings.process_id_text = "7";
    settings.write_log = false;
    const Reading initial = session.start(settings);
    EXPECT_EQ(initial.record, "内存:1 K CPU:0.5 %");
    EXPECT_EQ(session.process_name(), "target");
    bytes = 2048 * 1024;
    const Reading tick = session.tick();
    EXPECT_EQ(tick.record, "内存:2,048 K CPU:0.5 %");
    EXPECT_EQ(session.state().memory_series.count(), 0);
    EXPECT_TRUE(files_in(folder.path()).empty());
    session.stop();
    EXPECT_FALSE(session.running());
}

TEST(SessionRun, ChangeOnlyRecordsOnlyWhatDiffersAndARetargetedRunKeepsItsFile) {
    TempFolder folder;
    Probes probes{[](int32_t id) -> uint64_t { return static_cast<uint64_t>(id) * 1024 * 1024; },
                  [](int32_t) { return 1.0; }, [](int32_t) { return std::string("target"); }};
    Session session(probes, [] { return START; });
    session.set_log_folder(folder.path());
    SessionSettings settings;
    settings.process_id = 3;
    settings.process_id_text = "3";
    settings.change_only = true;
    session.start(settings);
    EXPECT_TRUE(session.tick().recorded);
    EXPECT_FALSE(session.tick().recorded);  // the same figures as the last recorded ones
    EXPECT_TRUE(session.retarget(4).initial);
    EXPECT_EQ(session.tick().memory_kb, 4096);
    session.stop();
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"2018年8月21日15时31分46秒-ID3.txt"});
}

}  // namespace
}  // namespace tessivo
