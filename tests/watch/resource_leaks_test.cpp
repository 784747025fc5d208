// The watcher on targets that each leak one thing: the verdict lands on the
// resource or memory kind that leaks and on no other, a warm-up that settles
// is no growth of memory nor of any of its kinds, shared memory is told the
// time to the memory limit it counts against, and a descriptor leak under a
// lowered open-file limit is told the time it has left.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/child_process.h"
#include "../support/run_program.h"
#include "../support/summary_lines.h"
#include "../support/temp_folder.h"
#include "../support/terminal_run.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::support_program;

bool ended(int32_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Watched side by side, 70 s at 300 ms each (the trend needs a minute), so
// that the whole test takes little more than its longest run. A warm-up of a
// little over a minute settles for long enough to be over only in 100 s.
TEST(ResourceLeaks, EachLeakShowsOnWhatLeaksAndNothingElse) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;  // of resource_leak_child
        std::vector<std::string> grows;      // the summary's growing lines, in its order
        bool memory_kinds_may_grow = false;  // besides those: a thread's stack and bookkeeping are memory too
        std::string says = {};               // in the summary besides
        const char* watch_for = "70s";
        // Watched with standard error on a terminal: its status line, once a
        // trend is long enough, names what grows and how fast.
        std::string status_says = {};
    } rows[] = {
        {"nothing leaks", {"nothing", "100"}, {}},
        {"threads", {"threads", "200"}, {"threads"}, true},
        {"descriptors, on a terminal", {"files", "200"}, {"open files"}, false, {}, "70s", "  growing: open files +"},
        {"small blocks into the heap", {"heap", "300"}, {"heap"}},
        {"anonymous mappings", {"mmap", "300"}, {"anonymous mappings"}},
        {"a memfd, which counts against the memory limit", {"memfd", "300"}, {"shared memory"}, false,
         "; reaches the memory limit "},
        {"a warm-up that settles: memory steady, and none of its kinds grows", {"mmap:66", "300"}, {}, false,
         "): steady (the rise did not last", "100s"},
        // Some 19 descriptors a second: about 1,350 after the run, the limit some 20 s later.
        {"descriptors under a limit", {"files", "50", "1700"}, {"open files"}},
    };
    testing::TempFolder logs;
    std::vector<std::unique_ptr<ChildProcess>> targets;
    std::vector<std::future<testing::ProgramResult>> runs;
    // Seconds from the end of the limited target's run until the target met
    // its limit (while the longer runs go on); -1 if it never did.
    double took_s = -1;
    for (const auto& row : rows) {
        targets.push_back(std::make_unique<ChildProcess>(support_program("resource_leak_child"), row.arguments));
        ASSERT_GT(targets.back()->pid(), 0) << row.name;
        const std::vector<std::string> command{support_program("tessivo-watch"), "-q", "-i", "300", "-d", row.watch_for,
                                               "--log-dir", logs.path(), std::to_string(targets.back()->pid())};
        const bool limited = runs.size() + 1 == std::size(rows);
        const bool on_terminal = !row.status_says.empty();
        runs.push_back(std::async(std::launch::async, [command, limited, on_terminal, pid = targets.back()->pid(),
                                                       &took_s] {
            const std::vector<std::string> environment = testing::environment_without({"DISPLAY"});
            testing::ProgramResult result = on_terminal ? testing::run_on_terminal(command, environment)
                                                        : testing::run_program(command, environment);
            if (limited) {
                const auto watch_end = std::chrono::steady_clock::now();
                while (!ended(pid) && std::chrono::steady_clock::now() - watch_end < std::chrono::minutes(3)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                if (ended(pid)) {
                    took_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - watch_end).count();
                }
            }
            return result;
        }));
    }
    std::vector<testing::ProgramResult> results;
    for (auto& run : runs) results.push_back(run.get());

    for (std::size_t at = 0; at < std::size(rows); ++at) {
        SCOPED_TRACE(rows[at].name);
        testing::ProgramResult& result = results[at];
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        if (!rows[at].status_says.empty()) {
            // The status line of the last seconds, before the summary takes its place.
            const std::size_t summary = result.err.find("tessivo-watch: watched ");
            ASSERT_NE(summary, std::string::npos) << result.err;
            const std::string status = result.err.substr(0, summary);
            EXPECT_NE(status.find(rows[at].status_says), std::string::npos) << status.substr(status.size() > 400 ? status.size() - 400 : 0);
            EXPECT_EQ(status.find("trend growing"), std::string::npos) << "what grows is named";
            // The summary as a pipe would have it.
            for (std::size_t cr; (cr = result.err.find("\r\n")) != std::string::npos;) result.err.erase(cr, 1);
        }
        std::vector<std::string> grows = testing::growing_lines(result.err);
        if (rows[at].memory_kinds_may_grow) {
            std::erase_if(grows, [](const std::string& what) { return what == "anonymous mappings" || what == "heap"; });
        }
        EXPECT_EQ(grows, rows[at].grows) << result.err;
        if (rows[at].grows.empty()) {
            EXPECT_NE(result.err.find("\n  nothing else grows\n"), std::string::npos) << result.err;
        }
        EXPECT_NE(result.err.find(rows[at].says), std::string::npos) << result.err;
    }

    // The time left to the limit against the time the target really took to reach it.
    const testing::ProgramResult& limited = results.back();
    // "... in about 36 s" or "in about 2 min": the first figure and its unit.
    const std::string said = "reaches the open-file limit 1,700 in about ";
    const std::size_t at = limited.err.find(said);
    ASSERT_NE(at, std::string::npos) << limited.err;
    std::istringstream duration(limited.err.substr(at + said.size()));
    double figure = 0;
    std::string unit;
    ASSERT_TRUE(duration >> figure >> unit) << limited.err;
    ASSERT_TRUE(unit == "s" || unit == "min") << limited.err;
    const double told_s = figure * (unit == "min" ? 60 : 1);
    ASSERT_GE(took_s, 0) << "the target never reached its limit";
    EXPECT_NEAR(told_s, took_s, 0.3 * took_s) << limited.err;
}

}  // namespace
}  // namespace tessivo
