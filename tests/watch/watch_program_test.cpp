// tessivo-watch run from outside as a user runs it, on real target processes,
// with no display in its environment: its log, its terminal lines and its CSV
// rows agree; errors leave no log; a started command's exit status passes
// through; a stop request leaves a complete log; --children sums a tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../support/idle_thread.h"
#include "../support/run_program.h"
#include "../support/terminal_run.h"
#include "../support/test_user.h"
#include "text/gbk.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::IdleThread;
using testing::ProgramResult;
using testing::support_program;

const std::string WATCH = support_program("tessivo-watch");

// The environment of the tests without any display.
std::vector<std::string> headless_environment() {
    return testing::environment_without({"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
}

// The login name of the user the tests run as, as the watcher names the
// processes it found by name.
std::string own_user_name() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

ProgramResult watch(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{WATCH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::run_program(command, headless_environment());
}

class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/tessivo-watch-test-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The files the folder holds, by name.
    std::vector<std::string> files() const { return files_in(path_); }
    static std::vector<std::string> files_in(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
        fields.push_back(text.substr(from, at - from));
    }
    fields.push_back(text.substr(from));
    return fields;
}

// The log bytes that a sequence of terminal lines ("stamp record") stands for:
// the first is the initial entry.
std::string log_of_lines(const std::vector<std::string>& lines) {
    std::string log;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const std::size_t space = lines[at].find(' ');
        const std::string stamp = lines[at].substr(0, space);
        const std::string record = lines[at].substr(space + 1);
        const std::string entry = at == 0 ? stamp + "\r\n初始记录\r\n" + record + "\r\n------------------\r\n"
                                          : stamp + "\r\n" + record;
        log += utf8_to_gbk(entry) + "\r\n";
    }
    return log;
}

// "内存:12,346 K CPU:0.52 %" -> 12346 and "0.52".
void parse_record(const std::string& record, int64_t& kb, std::string& cpu) {
    const std::size_t memory_at = record.find(':') + 1;
    const std::size_t k_at = record.find(" K CPU:");
    std::string digits;
    for (const char c : record.substr(memory_at, k_at - memory_at)) {
        if (c != ',') {
            digits += c;
        }
    }
    kb = std::stoll(digits);
    cpu = record.substr(k_at + 7, record.size() - (k_at + 7) - 2);
}

// "2026年12月2日9时5分7秒" -> {2026, 12, 2, 9, 5, 7}; the stamp leaves out
// trailing zero fields.
std::vector<int> stamp_fields(const std::string& stamp) {
    std::vector<int> fields;
    std::string number;
    for (const char c : stamp) {
        if (c >= '0' && c <= '9') {
            number += c;
        } else if (!number.empty()) {
            fields.push_back(std::stoi(number));
            number.clear();
        }
    }
    fields.resize(6, 0);
    return fields;
}

// The resources that Linux reads, then the memory kinds, then the name.
const char* const LINUX_CSV_HEADER =
    "time,elapsed_s,private_kb,cpu_percent,pid,threads,open_files,swap_kb,shared_kb,"
    "heap_kb,anonymous_kb,stack_kb,file_written_kb,name";

TEST(WatchProgram, LogLinesAndCsvRowsAgreeOnARealChild) {
    ChildProcess target(support_program("memory_child"), {"8"});
    ASSERT_GT(target.pid(), 0);
    TempFolder logs;
    const std::string csv = logs / "readings.csv";
    const ProgramResult run = watch({"-i", "50", "-d", "1s", "--log-dir", logs / "log", "--csv", csv,
                                     std::to_string(target.pid())});
    ASSERT_TRUE(run.exited()) << run.err;
    ASSERT_EQ(run.exit_code(), 0) << run.err;

    const std::vector<std::string> log_files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(logs / "log")) {
            names.push_back(entry.path().string());
        }
        return names;
    }();
    ASSERT_EQ(log_files.size(), 1u);
    EXPECT_TRUE(log_files[0].ends_with("-ID" + std::to_string(target.pid()) + ".txt")) << log_files[0];

    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(read_file(log_files[0]), log_of_lines(lines)) << "the log holds exactly what the terminal showed";
    EXPECT_NE(lines[0].find(" 内存:"), std::string::npos);

    const std::vector<std::string> rows = split_lines(read_file(csv));
    ASSERT_EQ(rows.size(), lines.size() + 1);
    EXPECT_EQ(rows[0], LINUX_CSV_HEADER);
    double previous_elapsed = -1.0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        SCOPED_TRACE(lines[at]);
        const std::vector<std::string> row = split(rows[at + 1], ',');
        ASSERT_EQ(row.size(), 14u);
        EXPECT_EQ(row[4], std::to_string(target.pid()));
        EXPECT_EQ(row[13], "memory_child") << "every row names its process";
        if (at == 0) {
            // Everything is read at the first reading: one thread, its standard descriptors, no swap or
            // shared memory; the 8 MiB are one anonymous mapping.
            EXPECT_EQ(row[5], "1");
            EXPECT_GE(std::stoll(row[6]), 3);
            EXPECT_EQ(row[7], "0");
            EXPECT_EQ(row[8], "0");
            EXPECT_GE(std::stoll(row[10]), 8 * 1024);
        }
        int64_t kb = 0;
        std::string cpu;
        parse_record(lines[at].substr(lines[at].find(' ') + 1), kb, cpu);
        EXPECT_EQ(std::stoll(row[2]), kb);
        EXPECT_GE(kb, 8 * 1024) << "the child touched 8 MiB";
        if (at == 0) {
            EXPECT_EQ(cpu, "-2") << "the first reading takes the baseline";
            EXPECT_EQ(row[3], "");
            EXPECT_EQ(row[1], "0.000");
        } else {
            EXPECT_DOUBLE_EQ(std::stod(row[3]), std::stod(cpu));
        }
        const double elapsed = std::stod(row[1]);
        EXPECT_GT(elapsed, previous_elapsed);
        previous_elapsed = elapsed;
        // The same clock reading: 2026-12-12T16:45:01.123+01:00 and the stamp.
        const std::string& time = row[0];
        const std::vector<int> iso = {std::stoi(time.substr(0, 4)), std::stoi(time.substr(5, 2)),
                                      std::stoi(time.substr(8, 2)), std::stoi(time.substr(11, 2)),
                                      std::stoi(time.substr(14, 2)), std::stoi(time.substr(17, 2))};
        EXPECT_EQ(stamp_fields(lines[at].substr(0, lines[at].find(' '))), iso);
        EXPECT_EQ(time.size(), std::string("2026-12-12T16:45:01.123+01:00").size());
    }
    EXPECT_NE(run.err.find("watched process " + std::to_string(target.pid()) + " (memory_child) for"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(std::to_string(lines.size()) + " readings"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n  trend: too short: "), std::string::npos) << "the summary ends with the trend";
}

TEST(WatchProgram, CsvOnStandardOutputAndChangeOnly) {
    ChildProcess target(support_program("memory_child"), {"2"});
    ASSERT_GT(target.pid(), 0);
    TempFolder logs;
    const ProgramResult run =
        watch({"-c", "-i", "20", "-d", "1", "--log-dir", logs.path(), "--csv=-", std::to_string(target.pid())});
    ASSERT_EQ(run.exit_code(), 0) << run.err;
    const std::vector<std::string> rows = split_lines(run.out);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], LINUX_CSV_HEADER) << "no reading lines beside the CSV";
    for (std::size_t at = 1; at < rows.size(); ++at) {
        EXPECT_EQ(split(rows[at], ',').size(), 14u) << rows[at];
    }
    // An idle target's readings repeat: the filter records far fewer than it takes.
    EXPECT_NE(run.err.find(" recorded"), std::string::npos) << run.err;
}

TEST(WatchProgram, BadInputIsOneLineAndLeavesNoLog) {
    ChildProcess ended(support_program("memory_child"), {"0"});
    const int32_t gone = ended.stop();
    IdleThread thread;
    TempFolder scratch;
    std::ofstream(scratch / "a-file") << "x";
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "linked");
    const std::string self = std::to_string(::getpid());
    ChildProcess zombie(support_program("memory_child"), {"0"});
    zombie.kill_without_reaping();
    std::filesystem::create_symlink("/proc/self/fd/1", scratch / "stdout");
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a zombie", {std::to_string(zombie.pid())}, 1, "has already ended"},
        {"a pid beyond the kernel's limit", {"4000000"}, 1, "no process has the id 4000000"},
        {"a pid that names no process", {std::to_string(gone)}, 1, "no process has the id"},
        {"a thread id", {std::to_string(thread.id())}, 1, "is the id of a thread of process " + self},
        {"an interval of 0", {"-i", "0", self}, 2, "invalid interval '0'"},
        {"a fractional interval", {"--interval=1.5", self}, 2, "invalid interval '1.5'"},
        {"an unknown option", {"--colour", self}, 2, "unknown option '--colour'"},
        {"an unreadable duration", {"-d", "soon", self}, 2, "invalid duration 'soon'"},
        {"no target", {}, 2, "no PID given"},
        {"a log folder below a file", {"--log-dir", scratch / "a-file/logs", self}, 1,
         "cannot use log folder"},
        {"a log folder that is a symbolic link", {"-d", "1", "--log-dir", scratch / "linked", self}, 1,
         "cannot use log folder '" + scratch / "linked" + "': the log folder is a symbolic link"},
        {"a CSV file in a missing folder", {"--csv", scratch / "no/such.csv", self}, 1,
         "cannot write CSV file"},
        {"a metrics file below a file", {"--metrics", scratch / "a-file/such.prom", self}, 1, "Not a directory"},
        {"a metrics file that is a folder", {"--metrics", scratch.path(), self}, 1, "is a folder"},
        {"a metrics file that is a link, as /dev/stdout is", {"--metrics", scratch / "stdout", self}, 1,
         "symbolic link"},
        {"a command that does not exist", {"--", "tessivo-no-such-command"}, 127, "cannot run"},
        {"a command that cannot run", {"--", "/etc/hostname"}, 126, "cannot run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TempFolder logs;
        std::vector<std::string> arguments = {"--log-dir", logs / "log"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(run.exit_code(), c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("tessivo-watch: ", 0), 0u) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_FALSE(fs::exists(logs / "log") && !fs::is_empty(logs / "log")) << "no log file";
    }
    EXPECT_TRUE(fs::is_empty(scratch / "real")) << "no log through the link";
    // The folder's reason is named.
    const ProgramResult below_file = watch({"--log-dir", scratch / "a-file/logs", self});
    EXPECT_NE(below_file.err.find("Not a directory"), std::string::npos) << below_file.err;
}

// A metrics file in a folder not there yet gets its folder made, as the
// logs do, and a start that fails takes the new levels back; a folder that
// cannot be made is told with the reason.
TEST(WatchProgram, AMetricsFileGetsItsFolderMadeAsTheLogsDo) {
    ChildProcess target(support_program("memory_child"), {"1"});
    const std::string id = std::to_string(target.pid());
    TempFolder scratch;
    std::ofstream(scratch / "a-file") << "x";
    const ProgramResult made = watch({"-q", "-d", "1", "--log-dir", scratch / "log", "--metrics",
                                      scratch / "prom/node/tessivo.prom", id});
    EXPECT_EQ(made.exit_code(), 0) << made.err;
    EXPECT_NE(read_file(scratch / "prom/node/tessivo.prom").find("tessivo_target_up"), std::string::npos);

    const ProgramResult failed = watch({"-q", "-d", "1", "--log-dir", scratch / "log", "--metrics",
                                        scratch / "new/deeper/tessivo.prom", "--csv", scratch / "no/such.csv", id});
    EXPECT_EQ(failed.exit_code(), 1) << failed.err;
    EXPECT_NE(failed.err.find("cannot write CSV file"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(scratch / "new")) << "the levels made for the metrics file are taken back";

    const ProgramResult below_file =
        watch({"-q", "-d", "1", "--log-dir", scratch / "log", "--metrics", scratch / "a-file/tessivo.prom", id});
    EXPECT_EQ(below_file.exit_code(), 1) << below_file.err;
    EXPECT_NE(below_file.err.find("Not a directory"), std::string::npos) << below_file.err;
    EXPECT_EQ(split_lines(below_file.err).size(), 1u) << below_file.err;
}

// A watch killed while it replaced its metrics file (kill -9) leaves the
// fresh file of that write beside it; the next watch of the same file removes
// such files of its own naming and its own user, and nothing else: not a
// link of that naming (nor what it points to), not another user's file, not
// a file with another name as well, not a name of another form.
TEST(WatchProgram, TheNextWatchRemovesWhatAKilledWatchLeftOfItsMetricsFile) {
    ChildProcess target(support_program("memory_child"), {"1"});
    TempFolder scratch;
    const std::string folder = scratch / "prom";
    fs::create_directory(folder);
    std::ofstream(scratch / "elsewhere") << "kept";
    const auto plant = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "# left\n"; };
    plant(".tessivo.prom.k3x9qa");  // as a killed watch leaves it
    plant(".tessivo.prom.0b7zzz");
    fs::create_symlink(scratch / "elsewhere", folder + "/.tessivo.prom.linkxx");
    plant(".tessivo.prom.hard00");
    fs::create_hard_link(folder + "/.tessivo.prom.hard00", scratch / "other-name");
    plant(".tessivo.prom.abcde");    // five letters
    plant(".tessivo.prom.ABCDEF");   // not of its letters
    plant(".node.prom.abcdef");      // of another file
    plant("tessivo.prom.abcdef");    // not hidden
    std::vector<std::string> kept = {".tessivo.prom.linkxx", ".tessivo.prom.hard00", ".tessivo.prom.abcde",
                                     ".tessivo.prom.ABCDEF", ".node.prom.abcdef", "tessivo.prom.abcdef"};
    if (::geteuid() == 0) {
        plant(".tessivo.prom.nobody");
        ASSERT_EQ(::chown((folder + "/.tessivo.prom.nobody").c_str(), 65534, 65534), 0);
        kept.push_back(".tessivo.prom.nobody");
    }
    const ProgramResult run = watch({"-q", "-i", "100", "-d", "1", "--log-dir", scratch / "log", "--metrics",
                                     folder + "/tessivo.prom", std::to_string(target.pid())});
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    kept.push_back("tessivo.prom");
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> left = TempFolder::files_in(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(read_file(scratch / "elsewhere"), "kept");
}

// A usage error names what was typed, but a value that holds terminal
// controls (ESC, BEL, CR LF) shows them as escapes: one plain line.
TEST(WatchProgram, UsageErrorsShowHostileValuesEscaped) {
    const std::string hostile = "\x1b]0;PWN\a\x1b[31mRED\r\nFORGED";
    const std::string shown = "\\x1b]0;PWN\\x07\\x1b[31mRED\\x0d\\x0aFORGED";
    TempFolder scratch;
    std::ofstream(scratch / "a-file") << "x";
    const std::vector<std::vector<std::string>> cases = {
        {"-i", hostile, "1"},
        {"-d", hostile, "1"},
        {"--" + hostile, "1"},
        {"-\x1b", "1"},
        {hostile},
        {"1", hostile},
        {"--metrics", scratch / "m.prom", "--label", hostile, "1"},
        {"--metrics", scratch / "m.prom", "--label", hostile + "=x", "1"},
        // Its folder cannot be made below a file.
        {"--metrics", scratch / ("a-file/" + hostile + "/m.prom"), std::to_string(::getpid())},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const ProgramResult run = watch(arguments);
        EXPECT_TRUE(run.exit_code() == 1 || run.exit_code() == 2) << run.err;
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find_first_of("\x1b\a\r"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        const bool a_label = arguments.size() > 2 && arguments[2] == "--label";
        if (arguments.front() != "-\x1b" && arguments.size() > 1 && !a_label) {
            EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
        }
    }
}

// Every file the watcher writes keeps the log's rule: never through a link at
// its name or in its folder's place, not into another user's folder or file,
// refused in one line before anything is written. A world-writable folder of
// root's, as /tmp is, is where such links are planted.
TEST(WatchProgram, OutputFilesAreNeverWrittenThroughALinkOrAnotherUsersFolder) {
    TempFolder scratch;
    const std::string victim = scratch / "victim.txt";
    std::ofstream(victim) << "victim\n";
    const std::string shared = scratch / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink(victim, shared + "/run.csv");
    fs::create_hard_link(victim, shared + "/hard.csv");
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "linked");
    const bool root = ::getuid() == 0;
    constexpr uid_t NOBODY = 65534;
    fs::create_directory(scratch / "foreign");
    std::ofstream(shared + "/planted.csv") << "planted\n";
    if (root) {
        ASSERT_EQ(::chown((scratch / "foreign").c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(::chown((shared + "/planted.csv").c_str(), NOBODY, NOBODY), 0);
    }
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        std::string message;
        bool needs_root;
    };
    const std::vector<Case> cases = {
        {"a CSV name planted as a link", {"--csv", shared + "/run.csv"},
         "cannot write CSV file '" + shared + "/run.csv': it is a symbolic link", false},
        {"a CSV name that is another name of a file", {"--csv", shared + "/hard.csv"}, "it has other names", false},
        {"a CSV in a linked folder", {"--csv", scratch / "linked/run.csv"}, "its folder is a symbolic link", false},
        {"a metrics file in a linked folder", {"--metrics", scratch / "linked/m.prom"},
         "its folder is a symbolic link", false},
        {"a CSV in another user's folder", {"--csv", scratch / "foreign/run.csv"},
         "its folder belongs to another user", true},
        {"a metrics file in another user's folder", {"--metrics", scratch / "foreign/m.prom"},
         "its folder belongs to another user", true},
        {"another user's file planted at the CSV's name", {"--csv", shared + "/planted.csv"},
         "it belongs to another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        if (c.needs_root && !root) {
            continue;  // only root can hand a folder to another user
        }
        TempFolder logs;
        std::vector<std::string> arguments = {"-d", "1", "--log-dir", logs / "log"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(self);
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(run.exit_code(), 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
        EXPECT_FALSE(fs::exists(logs / "log")) << "nothing made";
    }
    EXPECT_EQ(read_file(victim), "victim\n") << "nothing written through a link";
    EXPECT_EQ(read_file(shared + "/planted.csv"), "planted\n");
    EXPECT_TRUE(fs::is_empty(scratch / "real"));
    EXPECT_TRUE(fs::is_empty(scratch / "foreign"));
    // The user's own CSV from an earlier run is written afresh.
    std::ofstream(shared + "/own.csv") << "an earlier run\n";
    TempFolder logs;
    const ProgramResult own = watch({"-i", "100", "-d", "1", "-q", "--log-dir", logs.path(), "--csv",
                                     shared + "/own.csv", self});
    EXPECT_EQ(own.exit_code(), 0) << own.err;
    EXPECT_EQ(read_file(shared + "/own.csv").rfind("time,elapsed_s,", 0), 0u);
}

// A start that fails leaves nothing behind: no log folder, no level of it, no CSV file.
TEST(WatchProgram, AFailedStartMakesNothing) {
    TempFolder scratch;
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {"a metrics file's folder made, and then a CSV file in a missing folder",
         {"--metrics", scratch / "missing/m.prom", "--csv", scratch / "no/run.csv", self}, 1},
        {"a CSV file in a missing folder", {"--csv", scratch / "missing/run.csv", self}, 1},
        {"a command that does not exist", {"--csv", scratch / "run.csv", "--", "tessivo-no-such-command"}, 127},
        {"a command that cannot run", {"--csv", scratch / "run.csv", "--", "/etc/hostname"}, 126},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        std::vector<std::string> arguments = {"--log-dir", scratch / "new/logs/"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(run.exit_code(), c.status) << run.err;
        EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(fs::is_empty(scratch.path())) << "made: " << ::testing::PrintToString(scratch.files());
        fs::remove_all(scratch / "new");
        fs::remove_all(scratch / "run.csv");
    }
}

TEST(WatchProgram, AnotherUsersProcessCannotBeRead) {
    if (::getuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the watcher as another user";
    }
    ChildProcess target(support_program("memory_child"), {"1"});
    TempFolder logs;
    const ProgramResult run = testing::run_program(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", WATCH, "--log-dir",
         logs / "log", std::to_string(target.pid())},
        headless_environment());
    EXPECT_EQ(run.exit_code(), 1) << run.err;
    EXPECT_NE(run.err.find("permission denied"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(logs / "log"));
}

TEST(WatchProgram, ACommandsExitStatusPassesThrough) {
    struct Case {
        const char* shows;
        std::vector<std::string> command;
        int status;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"success", {"sh", "-c", "sleep 0.2; exit 0"}, 0, "the command exited with status 0"},
        {"an exit code", {"sh", "-c", "sleep 0.2; exit 3"}, 3, "the command exited with status 3"},
        {"a signal", {"sh", "-c", "sleep 0.2; kill -KILL $$"}, 128 + SIGKILL,
         "the command was ended by signal 9 (exit status 137)"},
        {"a command that ends at once", {"true"}, 0, "the command exited with status 0"},
        {"an exit code above 128 is no signal", {"sh", "-c", "exit 200"}, 200, "the command exited with status 200"},
        {"nor is 130", {"sh", "-c", "exit 130"}, 130, "the command exited with status 130"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TempFolder logs;
        std::vector<std::string> arguments = {"-q", "-i", "20", "--log-dir", logs.path(), "--"};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(run.exit_code(), c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << "--quiet";
        EXPECT_NE(run.err.find(" (" + c.command[0] + ") for "), std::string::npos) << "named as given";
        // The log has at least its initial entry.
        ASSERT_EQ(logs.files().size(), 1u);
        EXPECT_NE(read_file(logs / logs.files()[0]).find(utf8_to_gbk("初始记录")), std::string::npos);
    }
}

TEST(WatchProgram, TheDurationEndsTheRunAndTheCommandIsWaitedFor) {
    TempFolder logs;
    const ProgramResult run =
        watch({"-i", "50", "-d", "1s", "--log-dir", logs.path(), "--", "sh", "-c", "sleep 2; exit 4"});
    EXPECT_EQ(run.exit_code(), 4) << run.err;
    EXPECT_NE(run.err.find("waiting for the command to end"), std::string::npos) << run.err;
}

// The watcher started with its output in files, so that a test can act while it runs.
class RunningWatch {
public:
    RunningWatch(const TempFolder& folder, const std::vector<std::string>& arguments)
        : out_(folder / "out.txt"), err_(folder / "err.txt") {
        std::vector<std::string> words{WATCH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment = headless_environment();
        std::vector<char*> envp;
        for (std::string& line : environment) {
            envp.push_back(line.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Whatever this test runs under (a background job ignores SIGINT), the
        // watcher starts with the requests' default handling, as from a terminal.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, signal_number);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (::posix_spawn(&pid_, WATCH.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
            pid_ = 0;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningWatch() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits (for up to a minute) until standard output has `count` lines.
    bool wait_for_lines(std::size_t count) const {
        for (int tries = 0; tries < 6000; ++tries) {
            if (split_lines(read_file(out_)).size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = 0;
};

TEST(WatchProgram, AStopRequestMidRunLeavesACompleteLog) {
    ChildProcess target(support_program("memory_child"), {"4"});
    ASSERT_GT(target.pid(), 0);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempFolder folder;
        RunningWatch running(folder, {"-i", "10", "--log-dir", folder / "log", std::to_string(target.pid())});
        ASSERT_GT(running.pid(), 0);
        ASSERT_TRUE(running.wait_for_lines(5));
        ::kill(running.pid(), signal_number);
        const int status = running.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "the request is handled, not fatal";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::vector<std::string> lines = split_lines(running.out());
        std::vector<std::string> logs;
        for (const auto& entry : fs::directory_iterator(folder / "log")) {
            logs.push_back(entry.path().string());
        }
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(read_file(logs[0]), log_of_lines(lines)) << "every entry whole, none after the last line";
        EXPECT_NE(running.err().find("stopped"), std::string::npos);
        EXPECT_NE(running.err().find("memory: first"), std::string::npos) << "the summary";
    }
}

// Makes the kernel hand out `pid` to the next process of this pid namespace.
bool next_pid_will_be(int32_t pid) {
    std::ofstream last_pid("/proc/sys/kernel/ns_last_pid");
    last_pid << (pid - 1);
    last_pid.flush();
    return static_cast<bool>(last_pid);
}

// Between two readings the target ends, or ends and its id goes to a new
// process: the run ends there, says why on stderr and in the summary, and
// records nothing of the newcomer.
TEST(WatchProgram, ATargetThatEndsOrIsReplacedEndsTheRunWithTheReason) {
    struct Case {
        const char* shows;
        bool replace;
        const char* said;
    };
    const Case cases[] = {
        {"ended", false, " ended\n"},
        {"replaced under its id", true, " ended and its id now names another process\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        if (c.replace && ::getuid() != 0) {
            GTEST_SKIP() << "forcing a process id to be reused needs root (ns_last_pid)";
        }
        auto target = std::make_unique<ChildProcess>(support_program("memory_child"), std::vector<std::string>{"2"});
        const int32_t pid = target->pid();
        ASSERT_GT(pid, 0);
        TempFolder folder;
        RunningWatch running(folder, {"-i", "1500", "--log-dir", folder / "log", std::to_string(pid)});
        ASSERT_GT(running.pid(), 0);
        ASSERT_TRUE(running.wait_for_lines(1));
        target->stop();
        if (c.replace) {
            // Another process may take the id between the write and the spawn: try again.
            for (int attempt = 0; attempt < 5 && target->pid() != pid; ++attempt) {
                if (!next_pid_will_be(pid)) {
                    GTEST_SKIP() << "/proc/sys/kernel/ns_last_pid cannot be written here";
                }
                target = std::make_unique<ChildProcess>(support_program("memory_child"), std::vector<std::string>{"1"});
            }
            if (target->pid() != pid) {
                GTEST_SKIP() << "id " << pid << " was taken by other processes";
            }
        }
        const int status = running.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string err = running.err();
        const std::string why = "process " + std::to_string(pid) + c.said;
        EXPECT_NE(err.find("tessivo-watch: " + why), std::string::npos) << err;
        EXPECT_NE(err.find("\n  ended: " + why), std::string::npos) << "and in the summary: " << err;
        EXPECT_EQ(split_lines(running.out()).size(), 1u) << "only the first reading: " << running.out();
    }
}

// A target of 512 MiB takes a few milliseconds a reading: at 1 ms the
// summary says that the interval was not kept and what rate was.
TEST(WatchProgram, AnIntervalTheReadingsCannotKeepIsToldInTheSummary) {
    // A tree of 300 processes, each read at every reading, cannot be read
    // every millisecond. The watch ends at its duration; the command's end,
    // when its processes have ended, gives the status.
    TempFolder logs;
    const ProgramResult run = watch({"-q", "--children", "-i", "1", "-d", "4", "--log-dir", logs.path(), "--",
                                     "/bin/sh", "-c",
                                     "i=0; while [ $i -lt 300 ]; do sleep 5 & i=$((i+1)); done; wait"});
    ASSERT_EQ(run.exit_code(), 0) << run.err;
    EXPECT_NE(run.err.find("\n  interval: 1 ms could not be kept: about "), std::string::npos) << run.err;
}

TEST(WatchProgram, AStopRequestPassesOnToTheCommand) {
    TempFolder folder;
    RunningWatch running(folder, {"-i", "20", "--log-dir", folder / "log", "--", "sleep", "100"});
    ASSERT_GT(running.pid(), 0);
    ASSERT_TRUE(running.wait_for_lines(2));
    ::kill(running.pid(), SIGINT);
    const int status = running.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << running.err();
}

// The private working set of a process as the kernel counts it (its
// anonymous pages), in kB.
int64_t kernel_private_kb(int32_t process_id) {
    std::ifstream rollup("/proc/" + std::to_string(process_id) + "/smaps_rollup");
    int64_t sum = 0;
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Anonymous:")) {
            sum += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return sum;
}

// The process and every process below it, by the parent field of /proc/*/stat.
std::vector<int32_t> process_tree(int32_t root) {
    std::vector<std::pair<int32_t, int32_t>> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = read_file(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int32_t parent = 0;
        fields >> state >> parent;
        parents.emplace_back(std::stoi(name), parent);
    }
    std::vector<int32_t> tree{root};
    for (std::size_t next = 0; next < tree.size(); ++next) {
        for (const auto& [id, parent] : parents) {
            if (parent == tree[next]) {
                tree.push_back(id);
            }
        }
    }
    return tree;
}

TEST(WatchProgram, ChildrenAddTheirMemoryToTheTarget) {
    // sh runs one allocating child beside a subshell that runs the other:
    // two levels below the target.
    const std::string child = support_program("memory_child");
    ChildProcess parent("/bin/sh", {"-c", "\"$0\" 16 | { read a; \"$0\" 24 | { read b; echo ready; cat; }; }",
                                    child});
    ASSERT_GT(parent.pid(), 0);
    testing::KillOnExit rest_of_tree{process_tree(parent.pid())};
    rest_of_tree.process_ids.erase(rest_of_tree.process_ids.begin());  // the shell is ChildProcess's
    auto kernel_sum = [&] {
        int64_t sum = 0;
        for (const int32_t id : process_tree(parent.pid())) {
            sum += kernel_private_kb(id);
        }
        return sum;
    };
    const int64_t before = kernel_sum();
    TempFolder logs;
    const ProgramResult run = watch({"--children", "-i", "100", "-d", "1", "--log-dir", logs.path(), "--csv", "-",
                                     std::to_string(parent.pid())});
    const int64_t after = kernel_sum();
    ASSERT_EQ(run.exit_code(), 0) << run.err;
    EXPECT_GE(before, 40 * 1024);
    const std::vector<std::string> rows = split_lines(run.out);
    ASSERT_GE(rows.size(), 3u);
    for (std::size_t at = 1; at < rows.size(); ++at) {
        SCOPED_TRACE(rows[at]);
        const std::vector<std::string> row = split(rows[at], ',');
        const int64_t kb = std::stoll(row[2]);
        // Within the kernel's own figures read just before and after the run
        // (1 KB for rounding the bytes, 64 KB for the shells' own stirrings).
        EXPECT_GE(kb, std::min(before, after) - 64);
        EXPECT_LE(kb, std::max(before, after) + 64);
        if (!row[3].empty()) {
            EXPECT_GE(std::stod(row[3]), 0.0);
        }
    }
    EXPECT_NE(run.err.find("with its descendants"), std::string::npos) << run.err;
}

// A busy tree that keeps starting processes, read as fast as it goes: its
// share is of the machine and never above all of it, whatever comes and goes
// between readings and however long a reading of the tree takes.
TEST(WatchProgram, ABusyChangingTreeNeverReadsAboveTheWholeMachine) {
    TempFolder logs;
    const ProgramResult run = watch(
        {"--children", "-i", "2", "-d", "2", "-q", "--log-dir", logs.path(), "--csv", logs / "run.csv", "--",
         "timeout", "3", "/bin/sh", "-c",
         "(while :; do :; done) & (while :; do :; done) & i=0; while [ $i -lt 100 ]; do sleep 9 & i=$((i+1)); "
         "done; while :; do /bin/true; done"});
    ASSERT_TRUE(run.exited()) << run.err;
    const std::vector<std::string> rows = split_lines(read_file(logs / "run.csv"));
    ASSERT_GE(rows.size(), 5u) << run.err;
    for (std::size_t at = 1; at < rows.size(); ++at) {
        const std::vector<std::string> row = split(rows[at], ',');
        ASSERT_GE(row.size(), 4u) << rows[at];
        if (!row[3].empty()) {
            EXPECT_LE(std::stod(row[3]), 100.0) << rows[at];
        }
    }
}

// A wrapper whose child does the work reads near 0 %: the summary points to
// --children, which then counts the child, and says nothing more.
TEST(WatchProgram, AWrapperWhoseChildWorksIsPointedToChildren) {
    for (const bool children : {false, true}) {
        SCOPED_TRACE(children ? "with --children" : "without");
        TempFolder logs;
        std::vector<std::string> arguments = {"-i", "100", "-q", "--log-dir", logs.path()};
        if (children) {
            arguments.push_back("--children");
        }
        for (const char* word : {"--", "timeout", "2.5", "/bin/sh", "-c", "while :; do :; done"}) {
            arguments.push_back(word);
        }
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited()) << run.err;
        const bool hinted = run.err.find("\n  hint: its descendants used about ") != std::string::npos;
        EXPECT_EQ(hinted, !children) << run.err;
        EXPECT_EQ(run.err.find("--children adds them") != std::string::npos, !children) << run.err;
    }
}

// Readings that cannot go where they were asked to go are lost: the run says
// why and exits 1. A reader that went away (a pipe into head) is a normal end.
TEST(WatchProgram, OutputsThatCannotBeWrittenAreSaidAndFailTheRun) {
    ChildProcess target(support_program("memory_child"), {"4"});
    ASSERT_GT(target.pid(), 0);
    const struct {
        const char* what;
        const char* shell;  // runs the watcher ("$0") with its arguments ("$@")
        const char* options;
        int status;
        const char* said;
    } cases[] = {
        {"standard output on a full disk", "exec \"$0\" \"$@\" >/dev/full", "", 1,
         "cannot write to standard output: No space left on device; the run ended"},
        {"standard output closed", "exec \"$0\" \"$@\" >&-", "", 1,
         "cannot write to standard output: Bad file descriptor; the run ended"},
        {"CSV to a closed standard output", "exec \"$0\" \"$@\" >&-", "--csv=-", 1,
         "cannot write CSV to standard output: Bad file descriptor"},
        {"a reader that went away", "\"$0\" \"$@\" | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}", "", 0,
         "standard output was closed; the run ended"},
        {"a log that takes no byte", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", "-q", 1,
         "readings are not in the log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::vector<std::string> command{"/bin/bash", "-c", c.shell, WATCH, "-i", "50", "-d", "1",
                                         "--log-dir", folder / "log"};
        if (*c.options != '\0') {
            command.push_back(c.options);
        }
        command.push_back(std::to_string(target.pid()));
        const ProgramResult run = testing::run_program(command, headless_environment());
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(run.exit_code(), c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// The number of times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The pid column of a CSV's rows, in order.
std::vector<int32_t> csv_process_ids(const std::string& path) {
    std::vector<int32_t> ids;
    const std::vector<std::string> rows = split_lines(read_file(path));
    for (std::size_t at = 1; at < rows.size(); ++at) {
        ids.push_back(std::stoi(split(rows[at], ',').at(4)));
    }
    return ids;
}

// The label set of the memory series in a metrics file once it names the
// process `process_id`; empty when it does not within two seconds.
std::string memory_series_of(const std::string& metrics_path, int32_t process_id) {
    using namespace std::chrono_literals;
    const std::string id_sample = "} " + std::to_string(process_id) + "\n";
    for (int tries = 0; tries < 100; ++tries) {
        const std::string text = read_file(metrics_path);
        const std::size_t memory = text.find("\ntessivo_private_memory_bytes{");
        const std::size_t id = text.find("\ntessivo_process_id{");
        if (memory != std::string::npos && id != std::string::npos &&
            text.compare(text.find('}', id), id_sample.size(), id_sample) == 0) {
            return text.substr(memory + 1, text.find('}', memory) - memory);
        }
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

TEST(WatchProgram, AProgramByNameIsAwaitedAndFollowedAcrossARestart) {
    using namespace std::chrono_literals;
    TempFolder scratch;
    const std::string name = "tessivo-svc-" + std::to_string(::getpid());
    const std::string program = scratch / name;
    fs::copy_file(support_program("memory_child"), program);
    const std::string metrics = scratch / "watch.prom";
    ProgramResult run;
    std::thread watcher([&] {
        run = watch({"-i", "50", "-d", "4", "--log-dir", scratch / "log", "--csv", scratch / "run.csv", "--metrics",
                     metrics, "--name", name});
    });
    // Nothing of that name runs yet: the watcher looks, says it waits, then writes its first metrics.
    for (int tries = 0; tries < 400 && !fs::exists(metrics); ++tries) {
        std::this_thread::sleep_for(25ms);
    }
    std::vector<std::string> series;
    int32_t first = 0;
    int32_t second = 0;
    {
        ChildProcess started(program, {"2"});
        first = started.pid();
        series.push_back(memory_series_of(metrics, first));
    }  // killed: the program ends
    std::this_thread::sleep_for(200ms);
    {
        ChildProcess restarted(program, {"3"});
        second = restarted.pid();
        series.push_back(memory_series_of(metrics, second));
        watcher.join();  // the duration ends the watch while the second process runs
    }
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    const std::string quoted_name = "'" + name + "'";
    EXPECT_NE(run.err.find("no process named " + quoted_name + " of user " + own_user_name() + " runs; waiting for one to start"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("process " + std::to_string(first) + " ended; waiting for the next process named " +
                           quoted_name),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("process " + std::to_string(second) + " (" + name + ") of user " + own_user_name() +
                           " has started: following it (restart 1)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\n  restarts: 1 (earlier processes " + std::to_string(first) + ")\n"), std::string::npos)
        << run.err;
    // Each process's line tells the time it was watched itself: the second
    // began half a second or more into the watch of 4 s.
    const std::string second_watched =
        "watched process " + std::to_string(second) + " (" + name + ") of user " + own_user_name() + " for ";
    const std::size_t told_at = run.err.find(second_watched);
    ASSERT_NE(told_at, std::string::npos) << run.err;
    const double told_s = std::stod(run.err.substr(told_at + second_watched.size()));
    EXPECT_GT(told_s, 0.0) << run.err;
    EXPECT_LT(told_s, 3.6) << run.err;

    // One log, with the initial entry of each process.
    ASSERT_EQ(TempFolder::files_in(scratch / "log").size(), 1u);
    const std::string log = read_file(scratch / "log/" + TempFolder::files_in(scratch / "log")[0]);
    EXPECT_EQ(occurrences(log, utf8_to_gbk("初始记录")), 2u);
    // One CSV: the first process's rows, then the second's.
    const std::vector<int32_t> ids = csv_process_ids(scratch / "run.csv");
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), first);
    EXPECT_EQ(ids.back(), second);
    const auto restart = std::find(ids.begin(), ids.end(), second);
    EXPECT_TRUE(std::all_of(ids.begin(), restart, [&](int32_t id) { return id == first; }));
    EXPECT_TRUE(std::all_of(restart, ids.end(), [&](int32_t id) { return id == second; }));
    // One metrics series: the same labels for both processes, none of them the pid.
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0], "tessivo_private_memory_bytes{name=\"" + name + "\"}");
    EXPECT_EQ(series[1], series[0]);
}

// The name a process listing shows, followed when the process execs: a
// program started through a link of another name (as redis-server is a link
// to redis-check-rdb) is shown by the link's name, and a wrapper that execs
// its program takes the program's name in the CSV's rows from then on and in
// the summary. A run too short for a trend judges nothing else either.
TEST(WatchProgram, TheNameIsTheOneAListingShowsAndFollowsAnExec) {
    TempFolder scratch;
    const std::string link_name = "tessivo-alias-" + std::to_string(::getpid());
    fs::create_symlink(support_program("memory_child"), scratch / link_name);
    ChildProcess linked(scratch / link_name, {"1"});
    ASSERT_GT(linked.pid(), 0);
    const std::string id = std::to_string(linked.pid());
    const ProgramResult run = watch({"-q", "-i", "100", "-d", "1", "--log-dir", scratch / "log", id});
    EXPECT_EQ(run.exit_code(), 0) << run.err;
    EXPECT_NE(run.err.find("watching process " + id + " (" + link_name + ") every"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("watched process " + id + " (" + link_name + ") for "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n  trend: too short: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n  nothing else can be judged yet\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("nothing else grows"), std::string::npos) << run.err;

    const ProgramResult wrapped = watch({"-q", "-i", "100", "-d", "5", "--log-dir", scratch / "log", "--csv",
                                         scratch / "exec.csv", "--", "/bin/sh", "-c", "sleep 0.6; exec sleep 1"});
    EXPECT_EQ(wrapped.exit_code(), 0) << wrapped.err;
    std::vector<std::string> names;
    const std::vector<std::string> rows = split_lines(read_file(scratch / "exec.csv"));
    for (std::size_t at = 1; at < rows.size(); ++at) {
        const std::string name = split(rows[at], ',').back();
        if (names.empty() || names.back() != name) {
            names.push_back(name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sh", "sleep"})) << read_file(scratch / "exec.csv");
    EXPECT_NE(wrapped.err.find("watching process "), std::string::npos) << wrapped.err;
    EXPECT_NE(wrapped.err.find(" (sh) every"), std::string::npos) << wrapped.err;
    EXPECT_NE(wrapped.err.find(" (sleep) for "), std::string::npos) << wrapped.err;
}

// Three processes in one watch, given by their ids or by their name with
// --all: three logs, one CSV, three summaries.
TEST(WatchProgram, SeveralProcessesInOneWatch) {
    TempFolder scratch;
    const std::string name = "tessivo-many-" + std::to_string(::getpid());
    fs::copy_file(support_program("memory_child"), scratch / name);
    ChildProcess one(scratch / name, {"1"});
    ChildProcess two(scratch / name, {"2"});
    ChildProcess three(scratch / name, {"3"});
    const std::vector<int32_t> pids = {one.pid(), two.pid(), three.pid()};
    struct Case {
        const char* shows;
        std::vector<std::string> target;
    };
    const std::vector<Case> cases = {
        {"their ids", {std::to_string(pids[0]), std::to_string(pids[1]), std::to_string(pids[2])}},
        {"their name", {"--name", name, "--all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TempFolder out;
        std::vector<std::string> arguments = {"-i", "50", "-d", "1", "--log-dir", out / "log", "--csv", out / "run.csv"};
        arguments.insert(arguments.end(), c.target.begin(), c.target.end());
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited());
        EXPECT_EQ(run.exit_code(), 0) << run.err;
        std::vector<std::string> logs = TempFolder::files_in(out / "log");
        std::sort(logs.begin(), logs.end());
        ASSERT_EQ(logs.size(), 3u);
        const std::vector<int32_t> ids = csv_process_ids(out / "run.csv");
        for (const int32_t pid : pids) {
            const std::string id = std::to_string(pid);
            EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [&](const std::string& log) {
                          return log.ends_with("-ID" + id + ".txt");
                      }),
                      1);
            EXPECT_GE(std::count(ids.begin(), ids.end(), pid), 10) << id;
            EXPECT_GE(occurrences(run.out, " [" + id + "] 内存:"), 10u) << "a terminal line tells its process";
            const std::string whose = c.target.front() == "--name" ? " of user " + own_user_name() : "";
            EXPECT_EQ(occurrences(run.err, "watched process " + id + " (" + name + ")" + whose + " for "), 1u)
                << run.err;
        }
    }
}

// Runs the watcher with standard error on a pseudo-terminal (standard
// output to nothing) and returns what the terminal received.
std::string watch_on_terminal(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{WATCH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::run_on_terminal(command, headless_environment()).err;
}

// Waits (for up to 20 s) until `done` holds; whether it did.
bool eventually(const std::function<bool()>& done) {
    for (int tries = 0; tries < 2000; ++tries) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::size_t open_descriptors(pid_t process_id) {
    const std::string folder = "/proc/" + std::to_string(process_id) + "/fd";
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The lines of a metrics file that give tessivo_target_up.
std::vector<std::string> target_up_lines(const std::string& metrics) {
    std::vector<std::string> lines = split_lines(read_file(metrics));
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("tessivo_target_up{"); });
    return lines;
}

// Processes of one name come and go under a watch of --all, 20 a second each
// living 1 to 3 s, in two waves: once a wave has ended, the watcher holds the
// descriptors it held before the first process and the metrics file no series
// of them, while the logs, the CSV rows and the summaries of all stay.
TEST(WatchProgram, AllLetsGoOfTheProcessesThatEnd) {
    using namespace std::chrono;
    TempFolder scratch;
    const std::string name = "tessivo-churn-" + std::to_string(::getpid());
    fs::copy_file(support_program("memory_child"), scratch / name);
    const std::string metrics = scratch / "watch.prom";
    RunningWatch running(scratch, {"-i", "200", "--quiet", "--name", name, "--all", "--log-dir", scratch / "log",
                                   "--csv", scratch / "run.csv", "--metrics", metrics});
    ASSERT_GT(running.pid(), 0);
    ASSERT_TRUE(eventually([&] { return running.err().find("waiting for one to start") != std::string::npos; }))
        << running.err();
    const std::size_t before = open_descriptors(running.pid());
    std::vector<int32_t> started;
    for (int wave = 0; wave < 2; ++wave) {
        SCOPED_TRACE("wave " + std::to_string(wave + 1));
        std::vector<std::pair<steady_clock::time_point, std::unique_ptr<ChildProcess>>> live;
        const auto wave_start = steady_clock::now();
        for (int at = 0; at < 60 || !live.empty();) {
            const auto now = steady_clock::now();
            if (at < 60 && now >= wave_start + at * 50ms) {
                const milliseconds life(1000 + (at * 370) % 2000);
                live.emplace_back(now + life, std::make_unique<ChildProcess>(scratch / name, std::vector<std::string>{"0"}));
                started.push_back(live.back().second->pid());
                ++at;
            }
            std::erase_if(live, [&](const auto& child) { return child.first <= now; });
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(eventually([&] { return target_up_lines(metrics).empty(); }))
            << "the series of ended processes leave the file:\n" << read_file(metrics);
        EXPECT_LE(open_descriptors(running.pid()), before + 1) << "their logs and /proc files are closed";
    }
    ::kill(running.pid(), SIGINT);
    const int status = running.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << running.err();
    const std::string err = running.err();
    const std::vector<int32_t> rows = csv_process_ids(scratch / "run.csv");
    const std::vector<std::string> logs = TempFolder::files_in(scratch / "log");
    const std::size_t watched = occurrences(err, "tessivo-watch: watching process ");
    EXPECT_GE(watched, started.size() / 2) << err;
    EXPECT_EQ(logs.size(), watched);
    for (const int32_t pid : started) {
        const std::string id = std::to_string(pid);
        if (err.find("watching process " + id + " (") == std::string::npos) {
            continue;  // it came and went between two looks
        }
        SCOPED_TRACE(id);
        EXPECT_NE(err.find("tessivo-watch: process " + id + " ended\n"), std::string::npos);
        EXPECT_EQ(occurrences(err, "tessivo-watch: watched process " + id + " (" + name + ")"), 1u) << "its summary";
        EXPECT_NE(std::find(rows.begin(), rows.end(), pid), rows.end()) << "its rows in the CSV";
        EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& log) {
            return log.ends_with("-ID" + id + ".txt");
        })) << "its log";
    }
}

// Under --all a process ends and its id goes to a new process of the name
// between two readings: the newcomer is a target of its own, whose series
// never share a label set with the earlier process's.
TEST(WatchProgram, AnIdReusedUnderAllIsANewTargetWithSeriesOfItsOwn) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "forcing a process id to be reused needs root (ns_last_pid)";
    }
    TempFolder scratch;
    const std::string name = "tessivo-reused-" + std::to_string(::getpid());
    fs::copy_file(support_program("memory_child"), scratch / name);
    auto process = std::make_unique<ChildProcess>(scratch / name, std::vector<std::string>{"1"});
    const int32_t pid = process->pid();
    ASSERT_GT(pid, 0);
    const std::string id = std::to_string(pid);
    const std::string metrics = scratch / "watch.prom";
    RunningWatch running(scratch, {"-i", "1000", "--quiet", "--name", name, "--all", "--log-dir", scratch / "log",
                                   "--metrics", metrics});
    const std::string first_series = "tessivo_target_up{pid=\"" + id + "\",name=\"" + name + "\"} 1";
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> lines = target_up_lines(metrics);
        return std::find(lines.begin(), lines.end(), first_series) != lines.end();
    })) << read_file(metrics);
    process->stop();
    for (int attempt = 0; attempt < 5 && process->pid() != pid; ++attempt) {
        if (!next_pid_will_be(pid)) {
            GTEST_SKIP() << "/proc/sys/kernel/ns_last_pid cannot be written here";
        }
        process = std::make_unique<ChildProcess>(scratch / name, std::vector<std::string>{"2"});
    }
    if (process->pid() != pid) {
        GTEST_SKIP() << "id " << pid << " was taken by other processes";
    }
    const std::string later_series = "tessivo_target_up{pid=\"" + id + "\",reuse=\"1\",name=\"" + name + "\"} 1";
    ASSERT_TRUE(eventually([&] {
        return target_up_lines(metrics) == std::vector<std::string>{later_series};
    })) << read_file(metrics) << running.err();
    ::kill(running.pid(), SIGINT);
    running.wait();
    const std::string err = running.err();
    EXPECT_NE(err.find("tessivo-watch: process " + id + " ended and its id now names another process\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(occurrences(err, "tessivo-watch: watching process " + id + " ("), 2u) << err;
    EXPECT_EQ(occurrences(err, "tessivo-watch: watched process " + id + " ("), 2u) << "two summaries: " << err;
}

// A thousand idle processes of one name in one watch whose descriptors are
// limited to 1,024, soft and hard: they cannot all keep a log and their /proc
// files open, so the least lately used are closed and opened again, and every
// process's log gets its entries, none refused for want of descriptors.
TEST(WatchProgram, AThousandProcessesUnderAThousandDescriptorsEachKeepTheirLog) {
    TempFolder scratch;
    const std::string name = "tv-idle-" + std::to_string(::getpid() % 100000);
    fs::copy_file(support_program("memory_child"), scratch / name);
    std::vector<std::unique_ptr<ChildProcess>> idle;
    for (int at = 0; at < 1000; ++at) {
        idle.push_back(std::make_unique<ChildProcess>(scratch / name, std::vector<std::string>{"0"}));
        ASSERT_GT(idle.back()->pid(), 0) << "process " << at;
    }
    const ProgramResult run = testing::run_program(
        {"/bin/bash", "-c", "ulimit -n 1024 && exec \"$0\" \"$@\"", WATCH, "--name", name, "--all", "-i", "1s",
         "-d", "6s", "--quiet", "--log-dir", scratch / "log"},
        headless_environment());
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 0) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("Too many open files"), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_EQ(run.err.find("not in the log"), std::string::npos) << run.err.substr(0, 2000);
    const std::vector<std::string> logs = TempFolder::files_in(scratch / "log");
    EXPECT_EQ(logs.size(), idle.size());
    const std::string record = utf8_to_gbk("内存:");
    std::size_t short_logs = 0;
    for (const std::string& log : logs) {
        short_logs += occurrences(read_file(scratch / "log" + "/" + log), record) < 2 ? 1 : 0;
    }
    EXPECT_EQ(short_logs, 0u) << "logs with fewer than two entries, of " << logs.size();
}

// On a terminal, standard error carries a status line that each update
// writes over in place, and that is gone before the summary; in a pipe there
// is none.
TEST(WatchProgram, AStatusLineOnATerminalOnly) {
    ChildProcess target(support_program("memory_child"), {"2"});
    TempFolder logs;
    const std::vector<std::string> arguments = {"-q", "-i", "200", "-d", "2", "--log-dir", logs.path(),
                                                std::to_string(target.pid())};
    const std::string shown = watch_on_terminal(arguments);
    const std::string status = "  pid " + std::to_string(target.pid()) + "  ";
    EXPECT_GE(occurrences(shown, "\r" + std::string("0.")), 1u) << shown;
    EXPECT_GE(occurrences(shown, status), 3u) << "updated in place several times:\n" << shown;
    EXPECT_NE(shown.find(" lost"), std::string::npos) << shown;
    // Every status line is written over before the next line: the summary
    // starts on a clean line.
    const std::size_t summary = shown.find("tessivo-watch: watched process");
    ASSERT_NE(summary, std::string::npos) << shown;
    const std::size_t last_status = shown.rfind(status);
    ASSERT_LT(last_status, summary);
    const std::string between = shown.substr(last_status, summary - last_status);
    EXPECT_NE(between.find("\r        "), std::string::npos) << "the last status line is blanked out";

    const ProgramResult piped = watch(arguments);
    EXPECT_EQ(piped.exit_code(), 0) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find(status), std::string::npos) << piped.err;
}

// A name finds the processes of the user who runs the watch, however old
// another user's process of that name is (anyone can name a process anything);
// another user's are taken when asked for, and a restart is followed only to
// a process of the same user.
TEST(WatchProgram, ANameFindsTheWatchersOwnProcessesAndAnotherUsersWhenAsked) {
    testing::TestUser other("name");
    if (!other.ok()) {
        GTEST_SKIP() << "another user's process needs root, useradd and setpriv";
    }
    TempFolder scratch;
    fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const std::string name = "tessivo-owned-" + std::to_string(::getpid());
    const std::string program = scratch / name;
    fs::copy_file(support_program("memory_child"), program);
    fs::permissions(program, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const std::vector<std::string> line = other.as_user({program, "1"});
    ChildProcess theirs(line.front(), std::vector<std::string>(line.begin() + 1, line.end()));
    ASSERT_GT(theirs.pid(), 0);
    // A script started through env, under a name longer than the kernel keeps.
    const std::string script_name = "tessivo-script-of-" + std::to_string(::getpid());
    std::ofstream(scratch / script_name) << "#!/usr/bin/env sh\necho ready\nwhile :; do sleep 1; done\n";
    fs::permissions(scratch / script_name, fs::perms::owner_exec, fs::perm_options::add);
    ChildProcess script(scratch / script_name);
    ASSERT_GT(script.pid(), 0);

    const std::string theirs_id = std::to_string(theirs.pid());
    const std::string watching_theirs = "watching process " + theirs_id + " (" + name + ") of user " + other.name();
    struct Case {
        const char* shows;
        std::vector<std::string> arguments;
        std::string said;
    };
    const Case cases[] = {
        {"only another user's runs: said with its user",
         {"--name", name}, "no process named '" + name + "' of user " + own_user_name() + "; of user " + other.name() + ": " + theirs_id +
                               " (" + name + ")"},
        {"their user asked for by name", {"--user", other.name(), "--name", name}, watching_theirs},
        {"their user asked for by number", {"-u", std::to_string(other.id()), "--name", name}, watching_theirs},
        {"a pattern over the command line, of their user",
         {"--user", other.name(), "--match", "^" + program + " 1$"}, watching_theirs},
        {"a pattern that only their process matches",
         {"--match", "^" + program + " 1$"}, "no process matching '^" + program + " 1$' of user " + own_user_name() + "; of user " + other.name()},
        {"a script through env, by its whole name", {"--name", script_name},
         "watching process " + std::to_string(script.pid()) + " ("},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"-i", "100", "-d", "1", "-q", "--log-dir", scratch / "log"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult run = watch(arguments);
        EXPECT_EQ(run.exit_code(), 0) << c.shows << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.shows << ": " << run.err;
    }

    // The watcher's own process of the name, younger than theirs: watched;
    // once it ends, theirs is not taken for its restart.
    ChildProcess mine(program, {"1"});
    ASSERT_GT(mine.pid(), 0);
    RunningWatch running(scratch, {"-i", "50", "-d", "3", "--log-dir", scratch / "log", "--name", name});
    ASSERT_TRUE(running.wait_for_lines(3));
    const int32_t mine_id = mine.stop();
    const int status = running.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << running.err();
    const std::string err = running.err();
    EXPECT_NE(err.find("watching process " + std::to_string(mine_id) + " (" + name + ") of user " + own_user_name()),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ended; waiting for the next process named '" + name + "' of user " + own_user_name() + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("has started"), std::string::npos) << err;
    EXPECT_EQ(err.find(theirs_id), std::string::npos) << err;
}

TEST(WatchProgram, ANameNoProcessCanHoldIsSaidAtOnce) {
    const ProgramResult run = watch({"--name", "/usr/sbin/redis-server"});
    EXPECT_EQ(run.exit_code(), 2) << run.err;
    EXPECT_EQ(run.err, "tessivo-watch: no process can be named '/usr/sbin/redis-server': a name is a file name, "
                       "without '/': give the file name alone, or --match with a pattern over the whole command "
                       "line (see tessivo-watch --help)\n");
}

// A name that no process had during the watch is said at its end; asked for a
// verdict, the watch fails, since nothing was judged (a mistyped name in CI).
TEST(WatchProgram, ANameThatNeverRanFailsAWatchAskedForAVerdict) {
    const std::string name = "tessivo-none-" + std::to_string(::getpid());
    const struct {
        std::vector<std::string> options;
        int status;
        std::string said;
    } cases[] = {
        {{"--name", name}, 0, "no process named '" + name + "' ran during the watch of 1.0s\n"},
        {{"--name", name, "--all", "--fail-on", "growing"}, 1,
         "no process named '" + name + "' ran during the watch of 1.0s: nothing to judge for --fail-on\n"},
        {{"--match", "^" + name + " ", "--fail-on", "shrinking"}, 1,
         "no process matching '^" + name + " ' ran during the watch of 1.0s: nothing to judge for --fail-on\n"},
    };
    for (const auto& c : cases) {
        TempFolder logs;
        std::vector<std::string> arguments = {"-q", "-d", "1s", "--log-dir", logs.path()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult run = watch(arguments);
        ASSERT_TRUE(run.exited()) << run.err;
        EXPECT_EQ(run.exit_code(), c.status) << run.err;
        EXPECT_TRUE(run.err.ends_with("tessivo-watch: " + c.said)) << run.err;
    }
}

}  // namespace
}  // namespace tessivo
