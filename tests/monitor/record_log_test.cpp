// Record texts, the pane's 5000-byte rule, the log file on real files and the
// choice of the log folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "probes/platform.h"
#include "recording_surfaces.h"
#include "text/gbk.h"
#include "monitor/record_log.h"

namespace tessivo {
namespace {

using testing::RecordingPane;
using testing::TempFolder;
using testing::file_bytes;
using testing::files_in;

const DateTime START{2018, 8, 21, 15, 31, 46};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RecordTexts, TickGroupsTheMemoryAndTheInitialRecordDoesNot) {
    EXPECT_EQ(tick_record(1234567, 0.5), "内存:1,234,567 K CPU:0.5 %");
    EXPECT_EQ(tick_record(999, 12.34), "内存:999 K CPU:12.34 %");
    EXPECT_EQ(initial_record_for_pane(12345, -2), "内存:12345 K CPU:-2 %");
    EXPECT_EQ(initial_record_for_log(12345, -2),
              "初始记录\r\n内存:12345 K CPU:-2 %\r\n------------------\r\n");
}

TEST(RecordPaneRule, AppendsUpTo5000GbkBytesThenStartsOver) {
    std::string chinese_5000;
    for (int i = 0; i < 2500; ++i) {
        chinese_5000 += "内";
    }
    struct Case {
        const char* shows;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"an empty pane gets CR LF in front", "", "\r\nR"},
        {"5000 bytes: appended after CR LF", std::string(5000, 'a'), std::string(5000, 'a') + "\r\nR"},
        {"5001 bytes: the pane holds the record alone", std::string(5001, 'a'), "R"},
        {"a Chinese character counts two bytes (5000)", chinese_5000, chinese_5000 + "\r\nR"},
        {"a Chinese character counts two bytes (5001)", chinese_5000 + "a", "R"},
        {"CR and LF count one byte each", std::string(4998, 'a') + "\r\n",
         std::string(4998, 'a') + "\r\n\r\nR"},
    };
    for (const Case& c : cases) {
        RecordingPane pane;
        pane.content = c.before;
        add_record_to_pane(pane, "R");
        EXPECT_EQ(pane.content, c.after) << c.shows;
    }
}

TEST(LogFileName, TimeStampAndTheProcessIdAsTyped) {
    struct Case {
        const char* shows;
        DateTime start;
        std::string process_id_text;
        std::string name;
    };
    const Case cases[] = {
        {"full time stamp", START, "1234", "2018年8月21日15时31分46秒-ID1234.txt"},
        {"leading zeros kept as typed", START, "00123", "2018年8月21日15时31分46秒-ID00123.txt"},
        {"on the full hour only the hour", {2018, 8, 21, 15, 0, 0}, "1234", "2018年8月21日15时-ID1234.txt"},
        {"a slash becomes an underscore", START, "12/3", "2018年8月21日15时31分46秒-ID12_3.txt"},
        {"a NUL becomes an underscore", START, std::string("12\0003", 4),
         "2018年8月21日15时31分46秒-ID12_3.txt"},
        {"other characters stay", START, "a b\\c:*", "2018年8月21日15时31分46秒-IDa b\\c:*.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_file_path("/logs/", c.start, c.process_id_text), "/logs/" + c.name) << c.shows;
    }
}

class LogFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    MonitorState state;
    DateTime now = START;
    Clock clock = [this] { return now; };

    void SetUp() override { state.log_folder = folder.with_separator(); }
    void TearDown() override { close_log(state); }
    std::string path_for(const std::string& id) const {
        return log_file_path(state.log_folder, START, id);
    }
};

TEST_F(LogFileTest, EntriesAreGbkWithCrLfInAFileOfTheRunsOwn) {
    const LogWriteResult first =
        write_record_to_log(state, initial_record_for_log(12345, -2), "7", clock);
    EXPECT_TRUE(first.opened_now);
    EXPECT_FALSE(first.open_failed || first.write_failed);
    EXPECT_EQ(first.path, path_for("7"));
    EXPECT_GE(state.log_file, 1);

    now.second = 47;
    const LogWriteResult second = write_record_to_log(state, tick_record(12346, 0.52), "8", clock);
    EXPECT_FALSE(second.opened_now) << "the open file is kept; the id text no longer matters";
    EXPECT_EQ(second.unwritten_before, 0);

    const std::string expected_utf8 =
        "2018年8月21日15时31分46秒\r\n初始记录\r\n内存:12345 K CPU:-2 %\r\n------------------\r\n\r\n"
        "2018年8月21日15时31分47秒\r\n内存:12,346 K CPU:0.52 %\r\n";
    // Nothing is buffered: the bytes are in the file before it is closed.
    EXPECT_EQ(file_bytes(path_for("7")), utf8_to_gbk(expected_utf8));

    const LogHandle handle = state.log_file;
    EXPECT_EQ(close_log(state), 0) << "every entry went in";
    EXPECT_EQ(state.log_file, handle) << "close_log leaves the handle for the caller to reset";
    state.log_file = NO_LOG_FILE;
}

// The name of a run's file can be foreseen (the time and the id). Whatever
// already has it, another run's file or a link planted there, is left as it
// is and the run takes the name with a suffix.
TEST(LogFileName, ATakenNameIsNeverOpenedTheRunTakesASuffix) {
    const std::string record = tick_record(1, 0);
    const std::string entry = utf8_to_gbk("2018年8月21日15时31分46秒\r\n" + record + "\r\n");
    struct Case {
        const char* shows;
        std::function<void(const std::string& taken, const std::string& elsewhere)> take;
        std::string suffix;
    };
    const Case cases[] = {
        {"another run's file of the same second",
         [](const std::string& taken, const std::string&) { write_file(taken, "old\r\n"); }, "(2)"},
        {"a symbolic link to a file the user may write",
         [](const std::string& taken, const std::string& elsewhere) {
             write_file(elsewhere, "precious\n");
             std::filesystem::create_symlink(elsewhere, taken);
         },
         "(2)"},
        {"a symbolic link to a file that does not exist yet",
         [](const std::string& taken, const std::string& elsewhere) {
             std::filesystem::create_symlink(elsewhere, taken);
         },
         "(2)"},
        {"a folder of that name",
         [](const std::string& taken, const std::string&) { std::filesystem::create_directory(taken); },
         "(2)"},
        {"the second name taken too",
         [](const std::string& taken, const std::string&) {
             write_file(taken, "old\r\n");
             write_file(taken.substr(0, taken.size() - 4) + "(2).txt", "old\r\n");
         },
         "(3)"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        TempFolder other;
        MonitorState state;
        state.log_folder = folder.with_separator();
        const std::string taken = log_file_path(state.log_folder, START, "7");
        const std::string elsewhere = other.path() + "/target";
        c.take(taken, elsewhere);
        const auto before = files_in(folder.path());
        const std::string taken_bytes = std::filesystem::is_regular_file(taken) ? file_bytes(taken) : "";
        const bool elsewhere_existed = std::filesystem::exists(elsewhere);
        const std::string elsewhere_bytes = file_bytes(elsewhere);

        const LogWriteResult result = write_record_to_log(state, record, "7", [] { return START; });
        close_log(state);
        EXPECT_TRUE(result.opened_now) << c.shows << ": " << result.error;
        EXPECT_EQ(result.path, log_file_path(state.log_folder, START, "7" + c.suffix)) << c.shows;
        EXPECT_EQ(file_bytes(result.path), entry) << c.shows;
        EXPECT_EQ(files_in(folder.path()).size(), before.size() + 1) << c.shows;
        if (std::filesystem::is_regular_file(taken)) {
            EXPECT_EQ(file_bytes(taken), taken_bytes) << c.shows;
        }
        EXPECT_EQ(std::filesystem::exists(elsewhere), elsewhere_existed) << c.shows;
        EXPECT_EQ(file_bytes(elsewhere), elsewhere_bytes) << c.shows;
    }
}

TEST(LogFileName, TheSuffixKeepsTheNameWithinTheLimit) {
    const std::string head = "/logs/2018年8月21日15时31分46秒-ID";
    const std::string long_id(300, '7');
    for (const int attempt : {1, 2, 10, 100}) {
        const std::string path = log_file_path("/logs/", START, long_id, attempt);
        const std::string suffix = attempt > 1 ? "(" + std::to_string(attempt) + ").txt" : ".txt";
        EXPECT_TRUE(path.ends_with("7" + suffix)) << path;
        EXPECT_EQ(path.size() - std::string("/logs/").size(), platform::FILE_NAME_LIMIT) << attempt;
    }
}

// A file size limit for this process for one scope, as a full disk would
// give: a write that crosses it takes only the bytes below it, the next one
// fails with EFBIG. SIGXFSZ, which would end the process, is ignored meanwhile.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
    bool set_ = false;
};

// An entry that does not fit is not left half in the file, where it would
// fuse with the next stamp; the entries that could not be written are counted,
// and the count comes with the first entry that goes in again and at the end.
TEST_F(LogFileTest, AnEntryThatDoesNotFitIsCutAwayAndCounted) {
    const std::string record = tick_record(108, 0);
    ASSERT_FALSE(write_record_to_log(state, record, "7", clock).write_failed);
    const std::string whole = file_bytes(path_for("7"));
    {
        // Room for ten bytes more: the next entry goes in only in part.
        ScopedFileSizeLimit limit(whole.size() + 10);
        ASSERT_TRUE(limit.set());
        for (int entry = 0; entry < 3; ++entry) {
            const LogWriteResult result = write_record_to_log(state, record, "7", clock);
            EXPECT_TRUE(result.write_failed) << entry;
            EXPECT_EQ(result.error, std::strerror(EFBIG)) << entry;
            EXPECT_EQ(file_bytes(path_for("7")), whole) << "entry " << entry << " left a part behind";
        }
    }
    EXPECT_EQ(state.unwritten_entries, 3);
    const LogWriteResult resumed = write_record_to_log(state, record, "7", clock);
    EXPECT_FALSE(resumed.write_failed);
    EXPECT_EQ(resumed.unwritten_before, 3) << "told when writing works again";
    EXPECT_EQ(file_bytes(path_for("7")), whole + whole);
    EXPECT_EQ(write_record_to_log(state, record, "7", clock).unwritten_before, 0) << "told once";
    EXPECT_EQ(close_log(state), 3) << "the run's count, at the end";
    EXPECT_EQ(close_log(state), 0) << "the next run counts from 0";
    state.log_file = NO_LOG_FILE;
}

// A log deleted during the run is made again; a link planted under its name
// meanwhile is not followed: the run goes on under the name with a suffix.
TEST_F(LogFileTest, ADeletedLogWhoseNameWasTakenGoesOnUnderASuffix) {
    TempFolder other;
    const std::string precious = other.path() + "/precious";
    write_file(precious, "keep\n");
    const std::string record = tick_record(1, 0);
    ASSERT_TRUE(write_record_to_log(state, record, "7", clock).opened_now);
    ASSERT_TRUE(std::filesystem::remove(path_for("7")));
    std::filesystem::create_symlink(precious, path_for("7"));

    const LogWriteResult result = write_record_to_log(state, record, "7", clock);
    EXPECT_TRUE(result.recreated);
    EXPECT_FALSE(result.write_failed || result.open_failed) << result.error;
    EXPECT_EQ(result.path, path_for("7(2)"));
    EXPECT_EQ(file_bytes(path_for("7(2)")), utf8_to_gbk("2018年8月21日15时31分46秒\r\n" + record + "\r\n"));
    EXPECT_EQ(file_bytes(precious), "keep\n");
    EXPECT_EQ(close_log(state), 0);
    state.log_file = NO_LOG_FILE;
}

// Whether this process holds a descriptor of the file at `path`.
bool held_open(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == path) {
            return true;
        }
    }
    return false;
}

// What is done to a log's name while the log is closed to make room.
struct Meanwhile {
    const char* shows;
    std::function<void(const std::string& log, const std::string& planted)> act;
    bool same_file;  // the name still leads to the log made
    const char* made_again_as = "";  // else the log is made again under this id's name
};

// Runs in a process of its own (the limit cannot be raised again): forty logs
// under a limit of 64 descriptors, then `meanwhile` to the first, least lately
// written and so closed, then its next entry. Exits 0 when all went as it should.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(1);
}

// For the process of a death test only: the limit cannot be raised again.
void limit_descriptors_to_64() {
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) fail("setrlimit");
    platform::raise_open_file_limit();  // told the limit; there is none above to raise to
}

void write_past_the_descriptor_limit(const Meanwhile& meanwhile) {
    ::alarm(30);  // a log's open that blocks ends the process
    limit_descriptors_to_64();
    TempFolder folder;
    TempFolder other;
    const std::string planted = other.path() + "/planted";
    write_file(planted, "keep\n");
    const Clock clock = [] { return START; };
    const std::string record = tick_record(1, 0);
    std::vector<MonitorState> states(40);
    for (std::size_t at = 0; at < states.size(); ++at) {
        states[at].log_folder = folder.with_separator();
        if (!write_record_to_log(states[at], record, std::to_string(at), clock).opened_now) fail("log " + std::to_string(at));
    }
    const std::string log = log_file_path(folder.with_separator(), START, "0");
    if (held_open(log)) fail("the least lately written log is still open");
    meanwhile.act(log, planted);
    const LogWriteResult result = write_record_to_log(states[0], record, "0", clock);
    const std::string entry = utf8_to_gbk("2018年8月21日15时31分46秒\r\n" + record + "\r\n");
    if (result.write_failed || result.open_failed) fail("not written: " + result.error);
    if (meanwhile.same_file) {
        if (result.recreated || file_bytes(log) != entry + entry) fail("the entry is not in the log made");
    } else {
        if (!result.recreated || result.path != log_file_path(folder.with_separator(), START, meanwhile.made_again_as)) fail("not made again: " + result.path);
        if (file_bytes(result.path) != entry) fail("the entry is not in the log made again");
        if (file_bytes(planted) != "keep\n") fail("the planted file was written");
    }
    for (MonitorState& state : states) {
        close_log(state);
    }
    std::_Exit(0);
}

// More logs than the descriptors allow to keep open: those least lately
// written are closed and opened again at their next entry, but only where
// their name still leads to the file made. A log deleted meanwhile is made
// again; whatever took the name (another file, a link, a FIFO whose open
// would block) is left as it is and the run goes on under the name with a
// suffix.
TEST(LogFileUnderFewDescriptors, AClosedLogIsOpenedAgainOnlyWhereItsNameLeadsToIt) {
    const Meanwhile cases[] = {
        {"left as it was", [](const std::string&, const std::string&) {}, true},
        {"deleted", [](const std::string& log, const std::string&) { std::filesystem::remove(log); }, false, "0"},
        {"another file moved over it",
         [](const std::string& log, const std::string& planted) {
             std::filesystem::copy_file(planted, log + ".new");
             std::filesystem::rename(log + ".new", log);
         },
         false, "0(2)"},
        {"a link to another file",
         [](const std::string& log, const std::string& planted) {
             std::filesystem::remove(log);
             std::filesystem::create_symlink(planted, log);
         },
         false, "0(2)"},
        {"a FIFO",
         [](const std::string& log, const std::string&) {
             std::filesystem::remove(log);
             ::mkfifo(log.c_str(), 0644);
         },
         false, "0(2)"},
    };
    for (const Meanwhile& meanwhile : cases) {
        EXPECT_EXIT(write_past_the_descriptor_limit(meanwhile), ::testing::ExitedWithCode(0), "") << meanwhile.shows;
    }
}

// A hundred runs' logs made and closed one after another, then twenty more
// at once under the same limit of 64: the closed ones take no room, and the
// twenty all stay open.
void make_logs_after_many_closed() {
    limit_descriptors_to_64();
    TempFolder folder;
    const Clock clock = [] { return START; };
    const std::string record = tick_record(1, 0);
    for (int at = 0; at < 100; ++at) {
        MonitorState state;
        state.log_folder = folder.with_separator();
        if (!write_record_to_log(state, record, "earlier" + std::to_string(at), clock).opened_now) fail("earlier log");
        close_log(state);
    }
    std::vector<MonitorState> states(20);
    for (std::size_t at = 0; at < states.size(); ++at) {
        states[at].log_folder = folder.with_separator();
        if (!write_record_to_log(states[at], record, std::to_string(at), clock).opened_now) fail("log");
    }
    for (std::size_t at = 0; at < states.size(); ++at) {
        if (!held_open(log_file_path(folder.with_separator(), START, std::to_string(at)))) {
            fail("log " + std::to_string(at) + " was closed to make room");
        }
        close_log(states[at]);
    }
    std::_Exit(0);
}

TEST(LogFileUnderFewDescriptors, LogsTheirRunsClosedLeaveRoomForLaterOnes) {
    EXPECT_EXIT(make_logs_after_many_closed(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogFileTest, AFailedOpenLeavesNoFileAndSaysWhy) {
    const std::string in_the_way = folder.path() + "/plain-file";
    write_file(in_the_way, "x");
    state.log_folder = in_the_way + "/";

    const LogWriteResult result = write_record_to_log(state, "内存:1 K CPU:0 %", "7", clock);
    EXPECT_TRUE(result.open_failed);
    EXPECT_FALSE(result.opened_now);
    EXPECT_EQ(result.path, in_the_way + "/2018年8月21日15时31分46秒-ID7.txt");
    EXPECT_EQ(result.error, std::strerror(ENOTDIR));
    EXPECT_EQ(state.log_file, NO_LOG_FILE);
    close_log(state);  // nothing to close
}

// A log folder that is a link, or that another user owns (who could plant
// links in it or swap it), takes no log: the open fails and says why.
TEST(LogFolderRefusal, ALinkedOrForeignFolderTakesNoLog) {
    TempFolder scratch;
    const std::string real = scratch.path() + "/real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, scratch.path() + "/linked");
    // A folder handed to another user (only root can); root's own folders,
    // as /tmp, are as good as the user's.
    const std::string foreign = scratch.path() + "/foreign";
    std::filesystem::create_directory(foreign);
    constexpr uid_t NOBODY = 65534;
    const bool handed_over = ::getuid() == 0 && ::chown(foreign.c_str(), NOBODY, NOBODY) == 0;
    struct Case {
        const char* shows;
        std::string folder;
        std::string error;
    };
    const Case cases[] = {
        {"a link to a folder", scratch.path() + "/linked/", "the log folder is a symbolic link"},
        {"a link, named without the trailing separator", scratch.path() + "/linked",
         "the log folder is a symbolic link"},
        {"another user's folder", foreign + "/", "the log folder belongs to another user"},
        {"the real folder itself", real + "/", ""},
    };
    EXPECT_EQ(platform::log_folder_refusal("/"), "") << "root's folder";
    for (const Case& c : cases) {
        if (c.folder == foreign + "/" && !handed_over) {
            continue;
        }
        EXPECT_EQ(platform::log_folder_refusal(c.folder), c.error) << c.shows;
        MonitorState state;
        state.log_folder = c.folder;
        const LogWriteResult result = write_record_to_log(state, "内存:1 K CPU:0 %", "7", [] { return START; });
        EXPECT_EQ(result.open_failed, !c.error.empty()) << c.shows;
        EXPECT_EQ(result.error, c.error) << c.shows;
        EXPECT_EQ(state.unwritten_entries, c.error.empty() ? 0 : 1) << c.shows;
        EXPECT_EQ(close_log(state), c.error.empty() ? 0 : 1) << c.shows;
        if (c.error.empty()) {
            std::filesystem::remove(result.path);
        }
    }
    EXPECT_TRUE(files_in(real).empty()) << "nothing went through the link";
}

TEST(LogFolderChoice, ALinkedFolderBesideTheExecutableIsPassedOverAndSaid) {
    TempFolder executable;
    TempFolder data;
    TempFolder elsewhere;
    const std::string beside = executable.path() + "/内存CPU监控记录";
    std::filesystem::create_directory_symlink(elsewhere.path(), beside);

    std::string refused;
    const std::string chosen = choose_log_folder(executable.path(), data.path(), refused);
    EXPECT_EQ(chosen, data.path() + "/tessivo/内存CPU监控记录/");
    EXPECT_EQ(refused, beside + ": the log folder is a symbolic link");
    EXPECT_TRUE(files_in(elsewhere.path()).empty());

    std::string none;
    choose_log_folder(data.path(), executable.path(), none);
    EXPECT_EQ(none, "") << "a folder of one's own is no refusal";
}

TEST(LogFolderChoice, BesideTheExecutableWhenItCanBeWritten) {
    TempFolder executable;
    TempFolder data;
    const std::string chosen = choose_log_folder(executable.path(), data.path());
    EXPECT_EQ(chosen, executable.path() + "/内存CPU监控记录/");
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
    EXPECT_EQ(choose_log_folder(executable.path(), data.path()), chosen) << "an existing folder is fine";
}

TEST(LogFolderChoice, FallsBackToTheDataFolderMakingEachLevel) {
    TempFolder scratch;
    const std::string not_a_folder = scratch.path() + "/installed-program";
    write_file(not_a_folder, "x");
    const std::string data = scratch.path() + "/home/.local/share";  // none of it exists yet

    const std::string chosen = choose_log_folder(not_a_folder, data);
    EXPECT_EQ(chosen, data + "/tessivo/内存CPU监控记录/");
    EXPECT_TRUE(std::filesystem::is_directory(chosen));

    const std::string both_unusable = choose_log_folder(not_a_folder, not_a_folder + "/data");
    EXPECT_EQ(both_unusable, not_a_folder + "/内存CPU监控记录/")
        << "with nowhere to write, the usual place is kept and the open reports it";
}

// An installed program (<prefix>/bin beside <prefix>/share) keeps its logs in
// the data folder even where its own folder can be written, as root's always can.
TEST(LogFolderChoice, AnInstalledProgramNeverWritesBesideItself) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // made under the scratch folder
        const char* file;                  // a plain file made there, or none
        const char* executable;            // the executable's folder under it
        bool installed;
    };
    const Case cases[] = {
        {"bin with share beside it", {"usr/bin", "usr/share"}, nullptr, "usr/bin", true},
        {"bin without share, as in a build folder", {"build/bin"}, nullptr, "build/bin", false},
        {"share beside a folder not named bin", {"opt/tool", "opt/share"}, nullptr, "opt/tool", false},
        {"a folder whose name only ends in bin", {"p/sbin2", "p/share"}, nullptr, "p/sbin2", false},
        {"a share that is a file, not a folder", {"q/bin"}, "q/share", "q/bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder scratch;
        for (const char* folder : c.folders) {
            std::filesystem::create_directories(scratch.path() + "/" + folder);
        }
        if (c.file != nullptr) {
            write_file(scratch.path() + "/" + c.file, "x");
        }
        const std::string executable = scratch.path() + "/" + c.executable;
        const std::string data = scratch.path() + "/data";
        const std::string chosen = choose_log_folder(executable, data);
        const std::string beside = executable + "/内存CPU监控记录";
        EXPECT_EQ(chosen, c.installed ? data + "/tessivo/内存CPU监控记录/" : beside + "/");
        EXPECT_EQ(std::filesystem::exists(beside), !c.installed) << "nothing is made beside an installed program";
    }
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserDataFolder, FollowsTheXdgBaseDirectoryRule) {
    struct Case {
        const char* shows;
        const char* xdg_data_home;
        std::string folder;
    };
    const Case cases[] = {
        {"an absolute XDG_DATA_HOME", "/srv/data", "/srv/data"},
        {"a trailing slash is dropped", "/srv/data/", "/srv/data"},
        {"a relative XDG_DATA_HOME is ignored", "relative/data", "/home/someone/.local/share"},
        {"an empty XDG_DATA_HOME is ignored", "", "/home/someone/.local/share"},
        {"unset: under HOME", nullptr, "/home/someone/.local/share"},
    };
    const ScopedEnvironment home("HOME", "/home/someone");
    for (const Case& c : cases) {
        const ScopedEnvironment data_home("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(platform::user_data_folder(), c.folder) << c.shows;
    }
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningProgram) {
    const std::string folder = platform::executable_folder();
    EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(TESSIVO_SUPPORT_DIR));
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace tessivo
