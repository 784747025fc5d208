/*
 * Tests how a process gets its name, from a list of entries and from the running system.
 * find_process_name looks up an id in a given list of ProcessEntry values, while
 * executable_name_of_process and shown_name_of_process read a live process by id. processes_named
 * filters and orders a given list of NamedProcess values; find_processes_named does the same
 * search over the running system. shown_process_name holds the rule for choosing between the
 * kernel's short name and the first argument. The fixture gives each test its own folder of
 * memory_child copies under chosen names, so real processes can carry spaces, brackets or names
 * longer than the kernel keeps.
 */
#include "probes/process_name.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "probes/platform.h"
#include "tests/support/child_process.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::support_program;

// The snapshot holds id 88 twice, to check that the first entry wins, and the all-ones id, which
// -1 must reach because ids are compared as 32-bit values.
TEST(FindProcessName, FirstEntryWithTheIdWins) {
    const std::vector<ProcessEntry> snapshot = {
        {4, "System"}, {88, "smss.exe"}, {1234, "explorer.exe"}, {88, "later.exe"},
        {4294967295u, "all-ones"}};
    struct Case {
        const char* shows;
        std::vector<ProcessEntry> entries;
        int32_t process_id;
        std::string name;
    };
    const Case cases[] = {
        {"the second entry", snapshot, 88, "smss.exe"},
        {"an id no entry has", snapshot, 5, ""},
        {"the same id twice: the first wins", snapshot, 88, "smss.exe"},
        {"a negative id is compared as the same 32 bits", snapshot, -1, "all-ones"},
        {"an empty snapshot", {}, 4, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_process_name(c.entries, c.process_id), c.name) << c.shows;
    }
}

// Real processes started from copies of a target program, so that the names
// can hold spaces, brackets and more than the kernel's 15-byte short name.
class ExecutableNameOfProcess : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. ASSERT here
    // stops the test before anything is copied into a folder that does not exist.
    void SetUp() override {
        char pattern[] = "/tmp/tessivo-names-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    // The test body's ChildProcess locals are destroyed before TearDown runs, so the folder is
    // removed only after the test ends with them.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Gives a process whose executable file carries exactly the given name; the name may hold
    // spaces.
    std::string copy_of_target(const std::string& name) {
        const std::string path = folder_ + "/" + name;
        std::filesystem::copy_file(support_program("memory_child"), path);
        return path;
    }

    std::string folder_;
};

// A process whose file was removed must still be named by the file's own name, with nothing added
// for the removal. The zombie's name is its first 15 bytes: "zombie with a l".
TEST_F(ExecutableNameOfProcess, NamesEveryLiveProcessLikeTheSnapshot) {
    const std::string long_name = "target with a long name (x) y";
    const std::string removed_name = "removed target";
    ChildProcess plain(support_program("memory_child"), {"0"});
    ChildProcess long_named(copy_of_target(long_name), {"0"});
    ChildProcess removed(copy_of_target(removed_name), {"0"});
    ChildProcess zombie(copy_of_target("zombie with a long name"), {"0"});
    ASSERT_GT(plain.pid(), 0);
    ASSERT_GT(long_named.pid(), 0);
    ASSERT_GT(removed.pid(), 0);
    ASSERT_GT(zombie.pid(), 0);
    // The file is removed after its process has started, so the process keeps running from the
    // removed file.
    std::filesystem::remove(folder_ + "/" + removed_name);
    // A zombie has no executable link left: the kernel's short name stands in.
    zombie.kill_without_reaping();

    struct Case {
        const char* shows;
        int32_t process_id;
        std::string name;
    };
    const Case cases[] = {
        {"this test program", static_cast<int32_t>(::getpid()), program_invocation_short_name},
        {"a child", plain.pid(), "memory_child"},
        {"spaces, brackets, past 15 bytes", long_named.pid(), long_name},
        {"executable removed while running", removed.pid(), removed_name},
        {"exited, not yet reaped: short name", zombie.pid(), "zombie with a l"},
    };
    // The snapshot is taken after the removal and the kill, so it sees the same states as the
    // direct reads; both paths must agree case by case.
    const std::vector<ProcessEntry> snapshot = platform::list_processes();
    for (const Case& c : cases) {
        EXPECT_EQ(executable_name_of_process(c.process_id), c.name) << c.shows;
        EXPECT_EQ(find_process_name(snapshot, c.process_id), c.name) << c.shows << " (snapshot)";
    }
}

// A reaped child, a thread id, id 0, INT32_MAX and a negative id must all give an empty name.
TEST_F(ExecutableNameOfProcess, NoProcessHasNoName) {
    ChildProcess ended(support_program("memory_child"), {"0"});
    ASSERT_GT(ended.pid(), 0);
    // A thread id resolves under /proc but names no process.
    std::atomic<int32_t> thread_id = 0;
    std::atomic<bool> finish = false;
    // The gettid syscall gives the thread's own id, which differs from the process id. The thread
    // spins until finish so that its id stays valid for the checks.
    std::thread worker([&] {
        thread_id = static_cast<int32_t>(::syscall(SYS_gettid));
        while (!finish) {
            std::this_thread::yield();
        }
    });
    // Waits until the worker has stored its id, so the case table never holds 0 for the thread.
    while (thread_id == 0) {
        std::this_thread::yield();
    }
    struct Case {
        const char* shows;
        int32_t process_id;
    };
    const Case cases[] = {
        {"a child that exited and was reaped", ended.stop()},
        {"a thread of this program", thread_id},
        {"an id above any the kernel hands out", INT32_MAX},
        {"id 0", 0},
        {"a negative id", -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(executable_name_of_process(c.process_id), "") << c.shows;
    }
    // The worker is stopped and joined before it goes out of scope; destroying a joinable
    // std::thread calls std::terminate.
    finish = true;
    worker.join();
}

// Worked case for "python3": ids 300 and 400 share 50 in the last field and 200 has 70, so the
// order is 300, 400, 200, with equal values ordered by id. Id 9 is left out because it is passed
// as the searcher. A name must match whole: "python" finds nothing.
TEST(ProcessesNamed, MatchesEitherNameAndPutsTheOldestFirst) {
    const std::vector<NamedProcess> processes = {
        {300, "python3.11", "python3", 50}, {200, "python3.11", "python3", 70}, {100, "bash", "bash", 10},
        {150, "python3.11", "worker.py", 50}, {400, "python3.11", "python3", 50}, {9, "python3.11", "python3", 1},
    };
    struct Case {
        const char* shows;
        std::string name;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"the command name; equal starts by id; the searcher left out", "python3", {300, 400, 200}},
        {"the executable's name", "python3.11", {150, 300, 400, 200}},
        {"a script's own name", "worker.py", {150}},
        {"no part of a name", "python", {}},
        {"no name at all", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processes_named(processes, c.name, 9), c.ids) << c.shows;
    }
}

// A copy started through a link: its executable's name is the copy's, its
// command name the link's, and either finds it; the oldest comes first.
TEST_F(ExecutableNameOfProcess, RealProcessesFoundByEitherName) {
    // Started through the link, the process's command name comes from the link's file name and its
    // executable name from the copy's. A search for "named target" therefore finds both processes,
    // and a search for "link name" finds only the newer.
    const std::string copy = copy_of_target("named target");
    const std::string link = folder_ + "/link name";
    std::filesystem::create_symlink(copy, link);
    ChildProcess older(copy, {"0"});
    ChildProcess newer(link, {"0"});
    ASSERT_GT(older.pid(), 0);
    ASSERT_GT(newer.pid(), 0);
    EXPECT_EQ(platform::process_command_name(newer.pid()), "link name");
    EXPECT_EQ(find_processes_named("link name"), std::vector<int32_t>{newer.pid()});
    EXPECT_EQ(find_processes_named("named target"), (std::vector<int32_t>{older.pid(), newer.pid()}));
    EXPECT_EQ(find_processes_named("no process has this name"), std::vector<int32_t>{});
    // This test program's own process must never be among the results, even though it matches by
    // name.
    const std::vector<int32_t> own = find_processes_named(program_invocation_short_name);
    EXPECT_EQ(std::count(own.begin(), own.end(), static_cast<int32_t>(::getpid())), 0) << "the searcher is left out";
}

// When the kernel name is shorter than the limit it is kept whole. Otherwise the first argument's
// first word, up to a blank, is taken, and its file name after the last slash. That file name is
// used only if it begins with the kernel name. So "/opt/long-server-name: worker 3" gives
// "long-server-name:", while "python3" keeps "long_named_prog". A limit of 0 never treats a name
// as cut.
TEST(ShownProcessName, TheKernelNameOrTheWordItsCutBegins) {
    using namespace std::string_view_literals;
    struct Case {
        const char* shows;
        std::string_view kernel_name;
        std::string_view first_argument;
        std::size_t limit;
        std::string_view name;
    };
    const Case cases[] = {
        {"a name below the limit is whole, whatever the file", "redis-server", "/usr/bin/redis-server *:6379", 15,
         "redis-server"},
        {"a cut name completed by the path's file name", "gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server",
         15, "gnome-shell-calendar-server"},
        {"a rewritten argument: the word before the blank", "long-server-nam", "long-server-name --port 1", 15,
         "long-server-name"},
        {"a slash after the blank does not decide", "long-server-nam", "long-server-name /var/lib/data", 15,
         "long-server-name"},
        {"a path, then a title", "long-server-nam", "/opt/long-server-name: worker 3", 15, "long-server-name:"},
        {"a title of another name keeps the kernel's", "systemd-journal", "sshd: root@pts/0", 15, "systemd-journal"},
        {"an interpreter's argument is not the program's", "long_named_prog", "python3", 15, "long_named_prog"},
        {"no command line (a kernel thread, a zombie)", "kworker/0:0-eve", "", 15, "kworker/0:0-eve"},
        {"exactly at the limit and whole", "fifteen-letters", "/bin/fifteen-letters", 15, "fifteen-letters"},
        {"a system that never cuts keeps the name", "a-very-long-program-name.exe", "other", 0,
         "a-very-long-program-name.exe"},
        {"no process: no name", "", "", 15, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_process_name(c.kernel_name, c.first_argument, c.limit), c.name) << c.shows;
    }
}

// Real processes: one started through a link to another program's file (as
// redis-server is a link to redis-check-rdb), one past the kernel's limit, and
// a shell that execs the program once it is told to.
TEST_F(ExecutableNameOfProcess, ShownNameIsTheListingsAndFollowsAnExec) {
    // The shell waits on a FIFO before it execs the copy, so its name can be read both before and
    // after the exec.
    const std::string program = copy_of_target("checker-program");
    const std::string link = folder_ + "/served";
    std::filesystem::create_symlink(program, link);
    ChildProcess linked(link, {"0"});
    ChildProcess long_named(copy_of_target("a-program-with-a-long-name"), {"0"});
    const std::string gate = folder_ + "/gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // The program's output goes to /dev/null.
    ChildProcess wrapper("/bin/sh", {"-c", "echo ready; read go < '" + gate + "'; exec '" + program + "' 0 > /dev/null"});
    ASSERT_GT(linked.pid(), 0);
    ASSERT_GT(long_named.pid(), 0);
    ASSERT_GT(wrapper.pid(), 0);

    // The executable name follows the file the link points to; the shown name follows the link the
    // process was started through.
    EXPECT_EQ(executable_name_of_process(linked.pid()), "checker-program");
    EXPECT_EQ(shown_name_of_process(linked.pid()), "served");
    EXPECT_EQ(shown_name_of_process(long_named.pid()), "a-program-with-a-long-name");
    // Before the gate is written the shell has not exec'd yet, so it still shows as "sh".
    EXPECT_EQ(shown_name_of_process(wrapper.pid()), "sh");
    EXPECT_EQ(shown_name_of_process(static_cast<int32_t>(::getpid())), program_invocation_short_name);

    // The shell reads the gate until it is written: then it execs the program.
    const int fd = ::open(gate.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
    std::string name = "sh";
    // Polls every 5 ms, for at most 2000 tries (10 s), until the exec changes the shown name.
    for (int tries = 0; tries < 2000 && name == "sh"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        name = shown_name_of_process(wrapper.pid());
    }
    EXPECT_EQ(name, "checker-program");
    // stop() gives the reaped id, which must then have no shown name.
    EXPECT_EQ(shown_name_of_process(linked.stop()), "") << "a reaped process has no name";
}

}  // namespace
}  // namespace tessivo
