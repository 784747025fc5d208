// Faults and bad input during a run: a target that exits and whose id comes
// back, a log folder that cannot be written, a full disk, a log file deleted
// under the run, hostile texts in the two boxes, and a start without a
// display. In every case nothing is lost that could be kept and nothing crashes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../support/run_program.h"
#include "../support/scoped_mount.h"
#include "probes/cpu_probe.h"
#include "probes/platform.h"
#include "recording_window.h"
#include "text/gbk.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::RecordingWindow;
using testing::ScopedMount;
using testing::TempFolder;
using testing::file_bytes;
using testing::files_in;
using testing::support_program;

// START is the moment the monitor's clock always returns, and START_STAMP is that moment as it
// heads each log file name and each log entry. Both the names and the entries in the expectations
// are built from it.
const DateTime START{2018, 8, 21, 15, 31, 46};
const std::string START_STAMP = "2018年8月21日15时31分46秒";
// The one id the canned probes answer for: any other id reads as no memory, no CPU reading and, in
// window_cost, no such process.
constexpr int32_t TARGET = 4242;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- the target exits, and its id comes back ----

// A run with the real probes against a real child.
class RunOnRealTarget : public ::testing::Test {
protected:
    // Members are built in declaration order, so logs and window exist before monitor is
    // constructed with them; state is a reference into the monitor, read after each call.
    TempFolder logs;
    RecordingWindow window;
    Monitor monitor{window, real_probes(), [] { return START; }};
    const MonitorState& state = monitor.state();

    void SetUp() override {
        // Puts the shared CPU baseline back to its default so that readings from an earlier test
        // do not carry into this fixture's first run.
        cpu_baseline() = CpuBaseline{};
        monitor.window_created(logs.path());
    }
    void TearDown() override { monitor.window_destroyed(); }

    std::string log_text() const {
        const auto files = files_in(logs.path());
        // The log is read only when the folder holds exactly one file; any other count gives an
        // empty text. The bytes are GBK and are turned into UTF-8 to compare with the literals.
        return files.size() == 1 ? gbk_to_utf8(file_bytes(logs.with_separator() + files[0])) : "";
    }
};

TEST_F(RunOnRealTarget, ATargetThatExitsEndsTheRunOnceWithTheReasonAndEverythingWrittenKept) {
    struct Case {
        const char* shows;
        bool reaped;
    };
    const Case cases[] = {
        {"exited, not yet reaped (a zombie keeps the id)", false},
        {"exited and reaped", true},
    };
    // Each case spawns a fresh memory_child and ends by emptying and remaking the log folder, so
    // log_text sees only this case's file.
    for (const Case& c : cases) {
        ChildProcess target(support_program("memory_child"), {"1"});
        ASSERT_GT(target.pid(), 0);
        const std::string id = std::to_string(target.pid());
        window.process_id = id;
        // A start takes the initial reading and the tick takes a second, hence the count of 2; the
        // elapsed step makes the label read 1 second later on.
        monitor.start_or_stop();
        monitor.elapsed_step();
        monitor.sampling_tick();
        ASSERT_EQ(state.memory_series.count(), 2) << c.shows;
        const std::string logged = log_text();

        if (c.reaped) {
            target.stop();
        } else {
            // The unreaped child stays a zombie that keeps its id, so the run has to end even
            // though the id still names a process.
            target.kill_without_reaping();
        }
        // Counted before the tick so that the exit can be checked as exactly one added pane line.
        const std::size_t pane_lines = window.pane_lines().size();
        monitor.sampling_tick();
        EXPECT_EQ(window.caption, START_CAPTION) << c.shows << ": the run ends as a stop ends it";
        EXPECT_EQ(window.sampling_period, 0) << c.shows;
        EXPECT_EQ(window.elapsed_period, 0) << c.shows;
        EXPECT_EQ(state.log_file, NO_LOG_FILE) << c.shows;
        const auto lines = window.pane_lines();
        ASSERT_EQ(lines.size(), pane_lines + 1) << c.shows << ": said once";
        EXPECT_EQ(lines.back(), "进程" + id + "已结束，监控已停止") << c.shows;
        EXPECT_EQ(window.elapsed, "监控时间：1秒（进程已结束）") << c.shows << ": the label keeps saying it";
        EXPECT_EQ(log_text(), logged) << c.shows << ": the log keeps what it had, nothing more";
        EXPECT_TRUE(window.messages.empty()) << c.shows;

        // A tick arriving after the stop must add no line, so the exit is told once however many
        // queued ticks follow.
        monitor.sampling_tick();  // a timer event already queued at the stop
        EXPECT_EQ(window.pane_lines().size(), pane_lines + 1) << c.shows;
        std::filesystem::remove_all(logs.with_separator());
        std::filesystem::create_directory(logs.path());
    }
}

// Makes the kernel hand out `pid` to the next process of this pid namespace.
bool next_pid_will_be(int32_t pid) {
    // The kernel gives the next process in this pid namespace ns_last_pid + 1, so writing pid - 1
    // aims the next spawn at pid. Writing needs root, and the stream's state after the flush tells
    // whether it took.
    std::ofstream last_pid("/proc/sys/kernel/ns_last_pid");
    last_pid << (pid - 1);
    last_pid.flush();
    return static_cast<bool>(last_pid);
}

TEST_F(RunOnRealTarget, AnIdReusedBetweenTwoReadingsEndsTheRunWithoutRecordingTheNewcomer) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "forcing a process id to be reused needs root (ns_last_pid)";
    }
    // The argument "4" is only given to memory_child; the test needs just one start and one tick
    // from this process before it is stopped.
    ChildProcess first(support_program("memory_child"), {"4"});
    ASSERT_GT(first.pid(), 0);
    const int32_t pid = first.pid();
    window.process_id = std::to_string(pid);
    monitor.start_or_stop();
    monitor.sampling_tick();
    ASSERT_EQ(state.memory_series.count(), 2);
    const std::string logged = log_text();
    first.stop();

    // Another process may take the id between the write and the spawn: try again.
    constexpr int ATTEMPTS = 5;
    std::unique_ptr<ChildProcess> second;
    // Loops until the newcomer has the old id or five attempts are spent; reset drops the previous
    // attempt's child before the next write.
    for (int attempt = 0; attempt < ATTEMPTS && !(second && second->pid() == pid); ++attempt) {
        second.reset();
        if (!next_pid_will_be(pid)) {
            GTEST_SKIP() << "/proc/sys/kernel/ns_last_pid cannot be written here";
        }
        second = std::make_unique<ChildProcess>(support_program("memory_child"), std::vector<std::string>{"1"});
    }
    // Another process can win the id each time, which is not a fault of the monitor, so the test
    // is skipped rather than failed.
    if (second->pid() != pid) {
        GTEST_SKIP() << "id " << pid << " was taken by another process " << ATTEMPTS << " times";
    }

    // This tick finds a live process under the watched id; the monitor must tell it is not the
    // first one and stop without logging it.
    monitor.sampling_tick();
    EXPECT_EQ(window.caption, START_CAPTION);
    EXPECT_EQ(window.pane_lines().back(), "进程" + std::to_string(pid) + "已结束，其进程ID已被另一进程使用，监控已停止");
    EXPECT_TRUE(window.elapsed.ends_with("（进程已被取代）")) << window.elapsed;
    EXPECT_EQ(log_text(), logged) << "no reading of the newcomer is logged";
}

// ---- the log cannot be kept ----

// A run over canned readings (TARGET has 100 KB and 1.5 %) whose log folder a test chooses.
class CannedLogRun : public ::testing::Test {
protected:
    TempFolder scratch;
    RecordingWindow window;
    // For TARGET the memory probe gives 100 * 1024 = 102400, shown as "内存:100 K", and the CPU
    // probe gives 1.5, so every record reads the same as RECORD.
    Monitor monitor{window,
                    Probes{[](int32_t id) -> uint64_t { return id == TARGET ? 100 * 1024 : 0; },
                           [](int32_t id) { return id == TARGET ? 1.5 : CPU_NO_READING; },
                           [](int32_t) { return std::string("target"); }},
                    [] { return START; }};
    std::string folder;  // the log folder, no trailing separator

    void SetUp() override {
        window.process_id = std::to_string(TARGET);
        use_folder(scratch.path() + "/logs");
    }
    void TearDown() override { monitor.window_destroyed(); }

    void use_folder(const std::string& path) {
        folder = path;
        std::filesystem::create_directories(folder);
        // Calling window_created again lets a test move the log folder after SetUp; TearDown still
        // calls window_destroyed once.
        monitor.window_created(folder);
    }
    // The name is the stamp, "-ID", the typed id and ".txt"; 4242 is TARGET as typed in SetUp.
    std::string log_path() const { return folder + "/" + START_STAMP + "-ID4242.txt"; }
    std::string log_text() const { return gbk_to_utf8(file_bytes(log_path())); }
    // A run of a start and `ticks` ticks, then a stop; returns the pane lines it added.
    std::vector<std::string> run(int ticks) {
        // Lines are taken before the closing stop, so the result holds what the start and ticks
        // added but nothing the stop adds.
        const std::size_t before = window.pane_lines().size();
        monitor.start_or_stop();
        for (int tick = 0; tick < ticks; ++tick) {
            monitor.sampling_tick();
        }
        const auto lines = window.pane_lines();
        monitor.start_or_stop();
        return std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end());
    }
};

// The initial record and every tick record of such a run read the same in the pane.
const std::string RECORD = "内存:100 K CPU:1.5 %";

TEST_F(CannedLogRun, AReadOnlyLogFolderIsToldOncePerRunAndThePaneKeepsTheRecords) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "root writes through a mode of 0555; a read-only mount needs root";
    }
    struct Case {
        const char* shows;
        bool bind;
    };
    const Case cases[] = {{"a read-only tmpfs", false}, {"a read-only bind mount", true}};
    for (const Case& c : cases) {
        const std::string source = scratch.path() + "/source";
        std::filesystem::create_directories(source);
        use_folder(scratch.path() + (c.bind ? "/bound" : "/tmpfs"));
        // The tmpfs case mounts a 64k tmpfs read-only at once. The bind case binds the empty
        // source folder over the log folder and then makes the mount read-only in a second step.
        ScopedMount mount(c.bind ? source : "tmpfs", folder, c.bind ? nullptr : "tmpfs",
                          c.bind ? MS_BIND : MS_RDONLY, c.bind ? nullptr : "size=64k");
        ASSERT_TRUE(mount.mounted()) << c.shows << ": " << mount.error();
        if (c.bind) {
            ASSERT_TRUE(mount.make_read_only()) << c.shows;
        }
        const std::string told = "日志文件无法打开：" + log_path() + "（" + std::strerror(EROFS) + "）";
        for (int run_number = 0; run_number < 2; ++run_number) {
            // Each run shows the initial record, the failed open once, then the records of its two
            // ticks. The second run repeats the pattern, so the failure is told once per run, not
            // once per tick or once ever.
            EXPECT_EQ(this->run(2), (std::vector<std::string>{RECORD, told, RECORD, RECORD}))
                << c.shows << ", run " << run_number;
        }
        // Neither the mount point nor the bound source may receive a file.
        EXPECT_TRUE(files_in(folder).empty()) << c.shows;
        EXPECT_TRUE(files_in(source).empty()) << c.shows;
    }
}

TEST_F(CannedLogRun, AFullDiskIsToldOnceAndLaterEntriesLandWhenThereIsRoomAgain) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "a small tmpfs to fill up needs root";
    }
    use_folder(scratch.path() + "/small");
    // Sixteen KB of room; the filler below tries 64 blocks of 4096 bytes (256 KB) and stops at the
    // first failed write, so no block is left.
    ScopedMount mount("tmpfs", folder, "tmpfs", 0, "size=16k");
    ASSERT_TRUE(mount.mounted()) << mount.error();
    // Every block taken: the log file can be made (an inode) but not written.
    const std::string filler = folder + "/filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && fill; ++i) {
            fill << block << std::flush;
        }
    }

    monitor.start_or_stop();
    monitor.sampling_tick();
    monitor.sampling_tick();
    // Two ticks fail while the disk is full; freeing the filler lets the third tick's entry land.
    std::filesystem::remove(filler);
    monitor.sampling_tick();
    const auto lines = window.pane_lines();
    monitor.start_or_stop();

    const std::string told = "日志写入失败：" + log_path() + "（" + std::strerror(ENOSPC) + "）";
    // The first line is skipped. The records are the initial one and three ticks. The initial
    // record and the first two ticks go unwritten, so the recovery line counts 3. It follows the
    // fourth record, whose entry is the only one in the file.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{RECORD, told, RECORD, RECORD, RECORD,
                                        "日志已恢复写入，此前3条记录未写入：" + log_path()}));
    // The run is stopped by then, and the stop leaves the memory series empty.
    EXPECT_EQ(monitor.state().memory_series.count(), 0) << "the stop emptied the series";
    EXPECT_EQ(log_text(), START_STAMP + "\r\n" + RECORD + "\r\n") << "the entry written after the room came back";
}

TEST_F(CannedLogRun, ADeletedLogFileIsMadeAgainWithEveryEntryFromTheDeletionOn) {
    const std::string told = "日志文件已被删除，已重新创建：" + log_path();
    monitor.start_or_stop();
    monitor.sampling_tick();
    ASSERT_TRUE(std::filesystem::remove(log_path()));
    // The old file was unlinked while still open, so its entry is lost with it. The new file gets
    // its own stamp line before each entry.
    monitor.sampling_tick();  // goes into the deleted file first, then into the new one
    EXPECT_TRUE(std::filesystem::exists(log_path()));
    monitor.sampling_tick();
    // Two entries, each a stamp line and a record: the one from the tick that met the deletion and
    // the one from the next tick.
    EXPECT_EQ(log_text(), START_STAMP + "\r\n" + RECORD + "\r\n" + START_STAMP + "\r\n" + RECORD + "\r\n");

    ASSERT_TRUE(std::filesystem::remove(log_path()));
    // After the second deletion the file is made again and holds only this tick's entry.
    monitor.sampling_tick();
    EXPECT_EQ(log_text(), START_STAMP + "\r\n" + RECORD + "\r\n") << "deleted again, made again";
    const auto lines = window.pane_lines();
    // Five records from the initial reading and four ticks. The notice sits after the third, from
    // the tick that met the first deletion, and is not repeated for the second.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{RECORD, RECORD, RECORD, told, RECORD, RECORD}))
        << "told once per run, after the record that met the deletion";
    monitor.start_or_stop();

    // Next run, in the same second: a file of its own. With the folder gone
    // too, the file cannot be made again, which is told as a failed open.
    monitor.start_or_stop();
    // A second run in the same second gets "(2)" before ".txt" instead of reusing the first run's
    // file.
    const std::string next_path = folder + "/" + START_STAMP + "-ID4242(2).txt";
    EXPECT_TRUE(std::filesystem::exists(next_path));
    std::filesystem::remove_all(folder);
    monitor.sampling_tick();
    monitor.sampling_tick();
    const auto next_run = window.pane_lines();
    // With the folder gone the file cannot be made again: the pane shows the failed open with
    // ENOENT between two records. The caption shows that the run keeps going.
    EXPECT_EQ(std::vector<std::string>(next_run.end() - 3, next_run.end()),
              (std::vector<std::string>{RECORD, "日志文件无法打开：" + next_path + "（" + std::strerror(ENOENT) + "）",
                                        RECORD}));
    EXPECT_EQ(window.caption, RUNNING_CAPTION);
}

// ---- hostile texts in the boxes ----

struct HostileText {
    const char* shows;
    std::string text;
};

// Built once on first call and shared by both hostile-text tests.
const std::vector<HostileText>& hostile_texts() {
    static const std::vector<HostileText> texts = {
        {"100 KB of digits", std::string(100 * 1024, '7')},
        {"100 KB of letters", std::string(100 * 1024, 'x')},
        {"100 KB of Chinese", [] {
             std::string text;
             while (text.size() < 100 * 1024) text += "进程";
             return text;
         }()},
        {"control characters", "\x01\x02\t\r\n\x1b[31m\x7f"},
        {"invalid UTF-8", "\xff\xfe\xc3\x28\xe2\x82\x80\x80\x80"},
        {"invalid GBK", "\x81\x20\xfe\xff\x80"},
        {"full-width digits", "４２４２"},
        {"a climb out of the folder", "../../../x"},
        {"an absolute path", "/etc/passwd"},
        {"a NUL inside", std::string("1\0/..", 5)},
        {"dots only", ".."},
        {"empty", ""},
    };
    return texts;
}

// Every byte of a name a listing shows as it is: no separator, no control character.
bool usable_file_name(const std::string& name) {
    // A name passes only within the platform's limit and with no '/', no byte below 0x20 and no
    // DEL (0x7F).
    return name.size() <= platform::FILE_NAME_LIMIT &&
           std::none_of(name.begin(), name.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return c == '/' || byte < 0x20 || byte == 0x7F;
           });
}

TEST_F(CannedLogRun, HostileProcessIdTextsRunByTheNumberReadAndLogInsideTheFolder) {
    for (const HostileText& hostile : hostile_texts()) {
        // As typed, and behind the target's id so that a run starts and logs.
        for (const std::string& typed : {hostile.text, std::to_string(TARGET) + hostile.text}) {
            // text_to_int is the reading the monitor is expected to apply, so the branches below
            // follow the id the run will use.
            const int32_t id = text_to_int(typed);
            // A fresh scratch folder each time, so the file checks below see only this attempt's
            // log.
            std::filesystem::remove_all(scratch.path());
            std::filesystem::create_directory(scratch.path());
            use_folder(scratch.path() + "/logs");
            window.process_id = typed;
            window.messages.clear();
            window.record_pane.content.clear();

            monitor.start_or_stop();
            // An id below 1 is refused with INVALID_ID_MESSAGE, and no run starts.
            if (id < 1) {
                EXPECT_EQ(window.messages, std::vector<std::string>{INVALID_ID_MESSAGE}) << hostile.shows;
                EXPECT_EQ(window.caption, START_CAPTION) << hostile.shows;
                continue;
            }
            if (id != TARGET) {
                // No process has the id: refused, and the typed text is never put in the pane as it is.
                EXPECT_EQ(window.caption, START_CAPTION) << hostile.shows;
                EXPECT_TRUE(window.pane_lines().back().starts_with("无法开始监控：没有进程ID为"))
                    << hostile.shows << ": " << window.pane_lines().back();
                // find and rfind agree only when the pane holds at most one newline, so the typed
                // text cannot add lines.
                EXPECT_EQ(window.record_pane.content.find('\n'), window.record_pane.content.rfind('\n'))
                    << hostile.shows << ": one line";
                EXPECT_TRUE(files_in(folder).empty()) << hostile.shows;
                continue;
            }
            monitor.sampling_tick();
            const int32_t kept = monitor.state().memory_series.count();
            monitor.start_or_stop();
            EXPECT_EQ(kept, 2) << hostile.shows << ": the run measures id " << id;
            EXPECT_TRUE(window.messages.empty()) << hostile.shows;

            // Nothing may appear beside "logs", so a path in the id cannot place the log
            // elsewhere.
            EXPECT_EQ(files_in(scratch.path()), std::vector<std::string>{"logs"}) << hostile.shows;
            const auto files = files_in(folder);
            ASSERT_EQ(files.size(), 1u) << hostile.shows << " (" << typed.size() << " bytes)";
            EXPECT_TRUE(usable_file_name(files[0])) << hostile.shows << ": " << files[0];
            EXPECT_TRUE(files[0].starts_with(START_STAMP + "-ID")) << hostile.shows;
            EXPECT_TRUE(files[0].ends_with(".txt")) << hostile.shows;
            EXPECT_TRUE(contains(gbk_to_utf8(file_bytes(folder + "/" + files[0])), "初始记录"))
                << hostile.shows;
            EXPECT_FALSE(contains(window.record_pane.content, "日志")) << hostile.shows << ": no log failure";
        }
    }
}

TEST_F(CannedLogRun, HostileIntervalTextsSetThePeriodByTheNumberReadOrAreRefused) {
    for (const HostileText& hostile : hostile_texts()) {
        window.interval = hostile.text;
        // The period is accepted only for a reading from 1 up to LONGEST_SAMPLING_INTERVAL_MS and
        // is then truncated to an int32; anything else is refused with the interval message.
        const double number = text_to_number(hostile.text);
        monitor.start_or_stop();
        if (number >= 1.0 && number <= LONGEST_SAMPLING_INTERVAL_MS) {
            EXPECT_EQ(window.caption, RUNNING_CAPTION) << hostile.shows;
            EXPECT_EQ(window.sampling_period, truncate_to_int32(number)) << hostile.shows;
            monitor.start_or_stop();
        } else {
            EXPECT_EQ(window.caption, START_CAPTION) << hostile.shows;
            EXPECT_TRUE(window.pane_lines().back().starts_with("无法开始监控：请填写有效间隔")) << hostile.shows;
        }
    }
    // "３００" is three full-width digits; the expectation is that they read as 300.
    window.interval = "３００";
    monitor.start_or_stop();
    EXPECT_EQ(window.sampling_period, 300) << "full-width digits read as digits";
    monitor.start_or_stop();
}

TEST(LogFileNameLimit, TheProcessIdIsCutToFitOnACharacterBoundary) {
    const std::string head = START_STAMP + "-ID";
    // The id may use only what the name limit leaves after the stamp, "-ID" and ".txt".
    const std::size_t room = platform::FILE_NAME_LIMIT - head.size() - std::string(".txt").size();
    std::string chinese;
    while (chinese.size() < 600) chinese += "进";  // three UTF-8 bytes each
    struct Case {
        const char* shows;
        std::string id_text;
        std::string id_in_name;
    };
    const Case cases[] = {
        {"fits: kept whole", std::string(room, '1'), std::string(room, '1')},
        {"one byte over: cut", std::string(room + 1, '1'), std::string(room, '1')},
        {"Chinese: whole characters only", chinese, chinese.substr(0, room / 3 * 3)},
        {"control characters and DEL become _", "1\t2\r\n3\x7f", "1_2__3_"},
        {"stray continuation bytes: at most three given back", std::string(300, '\x80'),
         std::string(room - 3, '\x80')},
    };
    for (const Case& c : cases) {
        // The folder is passed with its trailing separator, and the size check below counts only
        // the file name.
        const std::string path = log_file_path("/logs/", START, c.id_text);
        EXPECT_EQ(path, "/logs/" + head + c.id_in_name + ".txt") << c.shows;
        EXPECT_LE(path.size() - std::string("/logs/").size(), platform::FILE_NAME_LIMIT) << c.shows;
    }
}

// ---- no display ----

TEST(NoDisplay, TheProgramSaysSoOnStderrAndExitsWithAFailure) {
    if (!TESSIVO_WINDOW_BUILT) {
        GTEST_SKIP() << "this build has no window (no Qt)";
    }
    const std::string program = std::string(TESSIVO_SUPPORT_DIR) + "/tessivo";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    // With these three unset, neither X, Wayland nor a platform forced through Qt's variable is
    // offered.
    const std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    struct Case {
        const char* shows;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {"neither DISPLAY nor WAYLAND_DISPLAY", {}},
        {"DISPLAY names a display that no server serves", {"DISPLAY=:4711"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = testing::environment_without(unset);
        environment.insert(environment.end(), c.added.begin(), c.added.end());
        const testing::ProgramResult result = testing::run_program({program}, environment);
        // exited() is false when a signal ended the program, which would be a crash, not the
        // failure exit expected.
        ASSERT_TRUE(result.exited()) << c.shows << ": ended by a signal, status " << result.status;
        EXPECT_NE(result.exit_code(), 0) << c.shows;
        EXPECT_TRUE(contains(result.err, "no X display")) << c.shows << ": " << result.err;
    }
}

}  // namespace
}  // namespace tessivo
