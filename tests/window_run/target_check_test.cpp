// What a run may watch, against real processes: a start refuses ids that name
// no process, a thread, a zombie or another user's process, with the reason
// in the pane; a finished edit moves a run to another real process; and a run
// whose readings take longer than its interval says what rate it keeps.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../support/idle_thread.h"
#include "monitor/log_reader.h"
#include "probes/platform.h"
#include "recording_window.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::IdleThread;
using testing::RecordingWindow;
using testing::TempFolder;
using testing::files_in;
using testing::support_program;

const DateTime START{2018, 8, 21, 15, 31, 46};

// The kernel's thread maker, where this pid namespace sees it (2, kthreadd);
// 0 where it does not (a container with a pid namespace of its own).
int32_t kernel_thread() {
    std::ifstream status("/proc/2/status");
    std::string first_line;
    std::getline(status, first_line);
    return first_line == "Name:\tkthreadd" ? 2 : 0;
}

class RealProcesses : public ::testing::Test {
protected:
    TempFolder logs;
    RecordingWindow window;
    Monitor monitor{window, real_probes(), [] { return START; }};

    void SetUp() override { monitor.window_created(logs.path()); }
    void TearDown() override { monitor.window_destroyed(); }
};

TEST_F(RealProcesses, AStartRefusesWhatCannotBeWatchedWithTheReason) {
    ChildProcess reaped(support_program("memory_child"), {"0"});
    const int32_t gone = reaped.stop();
    ChildProcess zombie(support_program("memory_child"), {"0"});
    ASSERT_GT(zombie.pid(), 0);
    zombie.kill_without_reaping();
    IdleThread thread;
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* shows;
        std::string typed;
        std::string said;
    };
    std::vector<Case> cases = {
        {"an id whose process ended and was reaped", std::to_string(gone),
         "没有进程ID为" + std::to_string(gone) + "的进程"},
        {"an id no process has", "4000000", "没有进程ID为4000000的进程"},
        {"an id beyond any id", "99999999999", "没有进程ID为99999999999的进程"},
        {"a thread of this process", std::to_string(thread.id()),
         std::to_string(thread.id()) + "是进程" + self + "的线程ID，请填写进程ID" + self},
        {"a zombie", std::to_string(zombie.pid()), "进程" + std::to_string(zombie.pid()) + "已结束"},
    };
    if (const int32_t kernel = kernel_thread(); kernel > 0) {
        const std::string id = std::to_string(kernel);
        cases.push_back({"a kernel thread", id, "进程" + id + "没有可监控的内存"});
    }
    for (const Case& c : cases) {
        window.process_id = c.typed;
        monitor.start_or_stop();
        EXPECT_EQ(window.caption, START_CAPTION) << c.shows;
        EXPECT_EQ(window.pane_lines().back(), "无法开始监控：" + c.said) << c.shows;
    }
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(files_in(logs.path()).empty()) << "no run, no log";
}

// The window run by an unprivileged user against a process of root: the
// process is there, but its memory may not be read.
TEST(RealProcessesAsAnotherUser, AStartRefusesAProcessWhoseMemoryMayNotBeRead) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "running the window's logic as another user against a root process needs root";
    }
    ChildProcess target(support_program("memory_child"), {"1"});
    ASSERT_GT(target.pid(), 0);
    TempFolder logs;
    ASSERT_EQ(::chmod(logs.path().c_str(), 0777), 0);
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The forked copy gives up root for good, then starts a run and
        // reports the pane's last line and the caption.
        ::close(result[0]);
        constexpr uid_t NOBODY = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
            ::_exit(2);
        }
        RecordingWindow window;
        window.process_id = std::to_string(target.pid());
        Monitor monitor(window, real_probes(), [] { return START; });
        monitor.window_created(logs.path());
        monitor.start_or_stop();
        const std::string report = window.caption + "\n" + window.pane_lines().back();
        const bool written = ::write(result[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(result[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(report, std::string(START_CAPTION) + "\n无法开始监控：无权读取进程" + std::to_string(target.pid()) +
                          "的内存");
    EXPECT_TRUE(files_in(logs.path()).empty()) << "no run, no log";
}

TEST_F(RealProcesses, AFinishedEditMovesTheRunToAnotherProcessInTheSameLog) {
    ChildProcess first(support_program("memory_child"), {"1"});
    ChildProcess second(support_program("memory_child"), {"3"});
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    window.process_id = std::to_string(first.pid());
    monitor.start_or_stop();
    monitor.sampling_tick();
    // Typed digit by digit: the ticks on the way still read the first process.
    const std::string typed = std::to_string(second.pid());
    for (std::size_t length = 1; length <= typed.size(); ++length) {
        window.process_id = typed.substr(0, length);
        monitor.sampling_tick();
    }
    ASSERT_EQ(monitor.state().memory_series.count(), static_cast<int32_t>(2 + typed.size()));
    const double first_kb = monitor.state().memory_series[1];
    monitor.target_edited();
    monitor.sampling_tick();
    ASSERT_EQ(monitor.state().memory_series.count(), 2);
    EXPECT_GT(monitor.state().memory_series[1], first_kb + 1024) << "the second process holds 2 MiB more";
    EXPECT_EQ(window.process_name, "memory_child");
    monitor.start_or_stop();

    const auto files = files_in(logs.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("-ID" + std::to_string(first.pid()) + ".txt")) << files[0];
    const RunFileResult read = read_run_file(logs.with_separator() + files[0]);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.file.runs, 2);
    EXPECT_EQ(read.file.readings.size(), 2u) << "the second process's initial entry and one tick";
}

// A target of 512 MiB takes a few milliseconds a reading: an interval of 1 ms
// cannot be kept, and the run says so once with the rate it keeps.
TEST_F(RealProcesses, AnIntervalTheReadingsCannotKeepIsToldOnceWithTheRateKept) {
    ChildProcess target(support_program("memory_child"), {"16"});
    ASSERT_GT(target.pid(), 0);
    window.process_id = std::to_string(target.pid());
    window.interval = "1";
    monitor.start_or_stop();
    ASSERT_EQ(window.caption, RUNNING_CAPTION);
    // What the ticks add to the pane (which starts over when it grows long).
    int told = 0;
    auto tick = [&] {
        // Each tick 3 ms after the last, as a 1 ms timer fires on a window kept
        // busy or a machine kept loaded.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const std::string before = window.record_pane.content;
        monitor.sampling_tick();
        const std::string& after = window.record_pane.content;
        const std::string added = after.starts_with(before) ? after.substr(before.size()) : after;
        for (const std::string& line : RecordingWindow::split_lines(added)) {
            told += line.starts_with("间隔1毫秒无法保持，实际约每") ? 1 : 0;
        }
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (told == 0 && std::chrono::steady_clock::now() < give_up) {
        tick();
    }
    EXPECT_EQ(told, 1);
    monitor.elapsed_step();
    EXPECT_TRUE(window.elapsed.starts_with("监控时间：1秒（实际约每")) << "and the label keeps saying it: "
                                                                   << window.elapsed;
    const auto more = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < more) {
        tick();
    }
    EXPECT_EQ(told, 1) << "said once per run";
    EXPECT_EQ(window.caption, RUNNING_CAPTION) << "the run goes on at the rate it keeps";
    monitor.start_or_stop();
}

}  // namespace
}  // namespace tessivo
