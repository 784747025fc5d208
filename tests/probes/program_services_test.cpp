// The platform's process-control services against the real system: ids of
// processes and threads, a process's descendants, programs started and
// collected, the sleep, the local time and a log folder made on demand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "probes/cpu_probe.h"
#include "probes/platform.h"
#include "probes/proc_parse.h"
#include "probes/tree_probe.h"
#include "tests/support/child_process.h"

namespace tessivo {
namespace {

using testing::ChildProcess;

// Each id is checked while it still means what the expectation says. The worker thread stays alive
// until every check is done, and the child is classified as a zombie before stop() collects it.
TEST(ProcessIds, ProcessThreadOrNothing) {
    std::atomic<int32_t> thread_id{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The kernel thread id is asked about, not std::thread::id; it is not getpid(), so it
        // exercises the thread answer.
        thread_id = static_cast<int32_t>(::syscall(SYS_gettid));
        // The worker keeps spinning so that its id stays live; if it returned before the checks,
        // the id could vanish or be handed out again.
        while (!done) {
            std::this_thread::yield();
        }
    });
    // Zero means the worker has not published its id yet, and id_kind(0) is itself expected to
    // answer none.
    while (thread_id == 0) {
        std::this_thread::yield();
    }
    ChildProcess child("/bin/sh", {"-c", "echo ready; exec sleep 100"});
    ASSERT_GT(child.pid(), 0);
    const int32_t zombie_id = child.pid();
    // The child is ended but not collected, so its id must still read as a process; the kind is
    // taken here, before stop() collects it.
    child.kill_without_reaping();
    const platform::IdKind zombie = platform::id_kind(zombie_id);
    // The id handed back after collection is expected to name nothing any more.
    const int32_t gone = child.stop();

    EXPECT_EQ(platform::id_kind(static_cast<int32_t>(::getpid())), platform::IdKind::process);
    EXPECT_EQ(platform::id_kind(thread_id), platform::IdKind::thread);
    EXPECT_EQ(zombie, platform::IdKind::process) << "an ended process keeps its id until collected";
    EXPECT_EQ(platform::id_kind(gone), platform::IdKind::none);
    EXPECT_EQ(platform::id_kind(0), platform::IdKind::none);
    EXPECT_EQ(platform::id_kind(-1), platform::IdKind::none);
    done = true;
    worker.join();
}

TEST(ProcessIds, DescendantsOfATree) {
    // sh -> (sleep, sh -> sleep): three descendants over two levels.
    ChildProcess tree("/bin/sh", {"-c", "sleep 100 & sh -c 'sleep 100 & wait' & sleep 0.2; echo ready; wait"});
    ASSERT_GT(tree.pid(), 0);
    // The shell starts both branches and pauses before printing ready, so that all three
    // descendants exist by the time they are listed.
    std::vector<int32_t> found = platform::descendant_processes(tree.pid());
    const testing::KillOnExit orphans{found};  // killing the shell leaves them running
    // Sorting makes front and back the smallest and largest ids, and lets the list compare equal
    // to the listing sorted the same way.
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), 3u);
    for (const int32_t id : found) {
        char line[512] = {};
        std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
        // At most 511 bytes are read into a zeroed buffer, so the last byte stays zero and
        // stat_parent_id gets a terminated string.
        stat.read(line, sizeof line - 1);
        const int32_t parent = stat_parent_id(line);
        // Every descendant must hang off the root or off another listed id; a parent outside the
        // list would mean the walk took in an unrelated process.
        EXPECT_TRUE(parent == tree.pid() || std::count(found.begin(), found.end(), parent) == 1)
            << id << " has parent " << parent;
    }
    // Both sleeps have no children and only one id is the inner shell, so at least one of the two
    // extreme ids must be a leaf.
    EXPECT_TRUE(platform::descendant_processes(found.back()).empty() ||
                platform::descendant_processes(found.front()).empty());
    // A reading lists the tree once: its memory leaves the list, its CPU takes it.
    TreeListing listing;
    EXPECT_GT(tree_private_working_set_bytes(tree.pid(), &listing), 0u);
    ASSERT_TRUE(listing.listed);
    std::sort(listing.descendants.begin(), listing.descendants.end());
    // The listing made during the memory reading must be the same tree that descendant_processes
    // found directly.
    EXPECT_EQ(listing.descendants, found);
    TreeCpuBaseline baseline;
    // A fresh baseline gives CPU_BASELINE_TAKEN instead of a percentage, because a share needs two
    // readings.
    EXPECT_EQ(tree_cpu_usage_percent(baseline, tree.pid(), &listing), CPU_BASELINE_TAKEN);
    EXPECT_FALSE(listing.listed);
    EXPECT_EQ(baseline.processes.size(), 4u) << "the process and its three descendants";
    const int32_t gone = tree.stop();
    // Once collected, the id names no process, so nothing can be listed under it.
    EXPECT_TRUE(platform::descendant_processes(gone).empty());
}

TEST(StartedPrograms, ExitStatusAsAShellReportsIt) {
    struct Case {
        const char* shows;
        std::vector<std::string> command;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"success", {"true"}, 0},
        {"an exit code", {"sh", "-c", "exit 3"}, 3},
        {"the largest exit code", {"sh", "-c", "exit 255"}, 255},
        {"an exit code that looks like a signal's status", {"sh", "-c", "exit 130"}, 130},
        {"killed by SIGTERM", {"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {"killed by SIGKILL", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {"the search path finds the program", {"env", "true"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        std::string error;
        // It starts true, so the check below proves that start_program clears it on success.
        bool not_found = true;
        const int32_t id = platform::start_program(c.command, error, not_found);
        ASSERT_GT(id, 0) << error;
        EXPECT_FALSE(not_found);
        int32_t signal = -1;
        EXPECT_EQ(platform::wait_for_program(id, &signal), c.status);
        // The signal output tells a real signal death from an exit code above 128. Exit 130 gives
        // status 130 with signal 0, while kill -TERM gives 128 + SIGTERM with signal SIGTERM. It
        // is preset to -1, so a call that never writes it fails the check.
        EXPECT_EQ(signal, c.status > 128 && c.command.back().starts_with("kill") ? c.status - 128 : 0)
            << "which of the two the status is";
    }
}

TEST(StartedPrograms, ProgramsThatCannotStart) {
    struct Case {
        const char* shows;
        std::vector<std::string> command;
        bool not_found;
    };
    // A missing program, a missing path and an empty command count as not found. An existing file
    // that cannot run, whether a plain file or a folder, fails with not_found left false.
    const std::vector<Case> cases = {
        {"no such program", {"tessivo-no-such-program-here"}, true},
        {"no such path", {"/nonexistent/prog"}, true},
        {"a file that is not a program", {"/etc/hostname"}, false},
        {"a folder", {"/tmp"}, false},
        {"nothing at all", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        std::string error;
        // It is preset false, so the cases expecting true prove that it gets set.
        bool not_found = false;
        EXPECT_EQ(platform::start_program(c.command, error, not_found), 0);
        EXPECT_EQ(not_found, c.not_found);
        EXPECT_FALSE(error.empty());
    }
}

TEST(StartedPrograms, AnEndedProgramKeepsItsIdUntilCollected) {
    std::string error;
    bool not_found = false;
    const int32_t id = platform::start_program({"sleep", "100"}, error, not_found);
    ASSERT_GT(id, 0) << error;
    EXPECT_FALSE(platform::program_ended(id));
    ::kill(id, SIGKILL);
    // program_ended reports the end without collecting the child. The loop can therefore poll
    // until the kill lands, and the zombie still reads as a process afterwards.
    while (!platform::program_ended(id)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(platform::id_kind(id), platform::IdKind::process);
    EXPECT_TRUE(platform::program_ended(id)) << "asking again does not collect it";
    // Only wait_for_program collects the child, reporting the kill as 128 plus the signal; after
    // that the id names nothing.
    EXPECT_EQ(platform::wait_for_program(id), 128 + SIGKILL);
    EXPECT_EQ(platform::id_kind(id), platform::IdKind::none);
}

TEST(Sleep, ReturnsOnlyOnceTheDeadlineHasCome) {
    const int64_t millisecond = 10'000;
    // The deadlines cover one already passed, one at the current moment, and two ahead.
    for (const int64_t ahead : {-5 * millisecond, int64_t{0}, 2 * millisecond, 20 * millisecond}) {
        const int64_t deadline = platform::system_time_count() + ahead;
        // Even a past deadline returns true, and on return the clock must have reached the
        // deadline.
        EXPECT_TRUE(platform::sleep_until(deadline));
        EXPECT_GE(platform::system_time_count(), deadline) << ahead;
    }
}

TEST(LocalTime, EveryFieldInItsRange) {
    const platform::LocalTime now = platform::local_time_now();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    // Only ranges are checked. The second may read 60 for a leap second, and the offset may lie up
    // to 14 hours either side of UTC.
    EXPECT_TRUE(now.second >= 0 && now.second <= 60);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
    EXPECT_LE(std::abs(now.utc_offset_minutes), 14 * 60);
}

TEST(LogFolder, MadeLevelByLevelOrTheReason) {
    char base_template[] = "/tmp/tessivo-folder-XXXXXX";
    const std::string base = ::mkdtemp(base_template);
    const std::string file = base + "/a-file";
    // A plain file under the base gives the cases where a file stands where a folder is wanted.
    std::ofstream(file) << "x";
    struct Case {
        const char* shows;
        std::string path;
        bool made;
        const char* reason;
    };
    // Trailing and doubled slashes must not yield empty levels that fail, and an existing folder
    // counts as made.
    const std::vector<Case> cases = {
        {"three new levels", base + "/one/two/three", true, ""},
        {"with a trailing slash", base + "/four/", true, ""},
        {"with doubled slashes", base + "//five//six", true, ""},
        {"an existing folder", base, true, ""},
        {"an empty path", "", false, "No such file or directory"},
        {"below a file", file + "/logs", false, "Not a directory"},
        {"a file itself", file, false, "Not a directory"},
        {"in a read-only file system", "/proc/tessivo-logs", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        std::string error;
        EXPECT_EQ(platform::make_writable_folder(c.path, error), c.made) << error;
        if (c.made) {
            struct stat about{};
            // Each folder reported as made must exist as a directory afterwards, including the one
            // that already existed.
            EXPECT_EQ(::stat(c.path.c_str(), &about), 0);
            EXPECT_TRUE(S_ISDIR(about.st_mode));
        } else {
            // An empty reason is found in any text, so for the read-only case only the non-empty
            // check below has force.
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_FALSE(error.empty());
        }
    }
    std::remove(file.c_str());
    // The file is removed first, then rm -rf clears the nested levels the cases made.
    EXPECT_EQ(std::system(("rm -rf " + base).c_str()), 0);
}

}  // namespace
}  // namespace tessivo
