// --fail-on growing, end to end: the watcher and the report exit with their
// own status on a real leaking program and with 0 on a real steady one, and
// a started command's failure comes before the verdict. A verdict needs a
// minute of readings: the four watches run side by side, so the test takes
// about that minute.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"
#include "report/report.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::ProgramResult;
using testing::support_program;

std::vector<std::string> environment() {
    return testing::environment_without({"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
}

TEST(FailOn, ALeakFailsTheWatchAndTheReportAndASteadyProgramPasses) {
    testing::TempFolder folder;
    const std::string child = support_program("memory_child");
    // 512 KiB more every second: some 30 MiB over the minute.
    ChildProcess leak(child, {"1", "leak", "512"});
    ChildProcess steady(child, {"8"});
    ASSERT_GT(leak.pid(), 0);
    ASSERT_GT(steady.pid(), 0);
    const std::string leak_command = "\"$0\" 1 leak 512 & sleep 63; kill $!; exit ";
    struct Case {
        const char* shows;
        std::vector<std::string> target;
        int status;
        const char* said;  // on standard error
        ProgramResult run;
    };
    std::vector<Case> cases = {
        {"a leaking process", {std::to_string(leak.pid())}, 3, "--fail-on growing: process ", {}},
        {"a steady process", {std::to_string(steady.pid())}, 0, "trend: ", {}},
        {"a leaking command that succeeds", {"--children", "--", "/bin/sh", "-c", leak_command + "0", child}, 3,
         "--fail-on growing: process ", {}},
        {"a leaking command that fails", {"--children", "--", "/bin/sh", "-c", leak_command + "5", child}, 5,
         "the command exited with status 5", {}},
    };
    std::vector<std::thread> watches;
    for (std::size_t at = 0; at < cases.size(); ++at) {
        watches.emplace_back([&, at] {
            std::vector<std::string> command = {support_program("tessivo-watch"), "-q", "-i", "500", "-d", "62",
                                                "--fail-on", "growing", "--log-dir", folder.path() + "/logs",
                                                "--csv", folder.path() + "/" + std::to_string(at) + ".csv"};
            command.insert(command.end(), cases[at].target.begin(), cases[at].target.end());
            cases[at].run = testing::run_program(command, environment());
        });
    }
    for (std::thread& watch : watches) {
        watch.join();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        ASSERT_TRUE(c.run.exited());
        EXPECT_EQ(c.run.exit_code(), c.status) << c.run.err;
        EXPECT_NE(c.run.err.find(c.said), std::string::npos) << c.run.err;
    }
    EXPECT_EQ(cases[1].run.err.find("--fail-on"), std::string::npos) << "steady: nothing to tell";
    EXPECT_NE(cases[3].run.err.find("--fail-on growing: process "), std::string::npos)
        << "the verdict is told, though the command's status stands";

    // The report reads the same runs from their CSV files.
    const std::string leaking = folder.path() + "/0.csv";
    const std::string still = folder.path() + "/1.csv";
    struct ReportCase {
        const char* shows;
        std::vector<std::string> files;
        int status;
    };
    const std::vector<ReportCase> reports = {
        {"the leak", {leaking}, 3},
        {"the steady run", {still}, 0},
        {"both", {still, leaking}, 3},
        {"the leak beside a file that cannot be read", {leaking, folder.path() + "/missing.csv"}, 1},
    };
    for (const ReportCase& c : reports) {
        SCOPED_TRACE(c.shows);
        std::vector<std::string> command = {support_program("tessivo-report"), "--fail-on", "growing"};
        command.insert(command.end(), c.files.begin(), c.files.end());
        const ProgramResult report = testing::run_program(command, environment());
        ASSERT_TRUE(report.exited());
        EXPECT_EQ(report.exit_code(), c.status) << report.out << report.err;
    }
    const ProgramResult plain = testing::run_program({support_program("tessivo-report"), leaking}, environment());
    EXPECT_EQ(plain.exit_code(), 0) << "no --fail-on: a verdict is no failure";
    EXPECT_NE(plain.out.find("growing"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace tessivo
