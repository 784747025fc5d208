// tessivo-watch --where (the growth trace) run from outside on real target
// processes built as distributions build programs (-O2, no frame pointers):
// each kind of growth named down to main through the C library, the churn
// thread left out, a deleted or replaced program still named, a debug link
// that names a FIFO not hanging it, a new program run meanwhile said, Ctrl-C
// and the target's end still reported, and a user tracing their own process.
// Where the build has no tracer, or the kernel refuses it, the tests say so
// and skip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"
#include "../support/test_user.h"
#include "../support/trace_json.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::ProgramResult;
using testing::stacks_of;
using testing::support_program;
using testing::TracedStack;

const std::string WATCH = support_program("tessivo-watch");
const std::string TARGET = support_program("growth_child");

// The tracer, ended by timeout(1) if it ever hangs, so that a hang fails the test instead of stalling it.
ProgramResult trace(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/timeout", "-s", "KILL", "60", WATCH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::run_program(command, testing::environment_without({"DISPLAY"}));
}

#define SKIP_WITHOUT_TRACER(result)                                                                    \
    do {                                                                                               \
        if ((result).err.find("has no growth tracer") != std::string::npos ||                          \
            (result).err.find("this kernel cannot sample") != std::string::npos ||                     \
            (result).err.find("the kernel refused") != std::string::npos) {                            \
            GTEST_SKIP() << (result).err;                                                              \
        }                                                                                              \
    } while (false)

class GrowthTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the system calls are traced by root only";
        }
    }
};

// The stacks of a kind whose frame just above main is `function`.
std::vector<TracedStack> through(const std::vector<TracedStack>& stacks, const std::string& kind,
                                 const std::string& function) {
    std::vector<TracedStack> found;
    for (const TracedStack& stack : stacks) {
        const auto& f = stack.functions;
        if (stack.kind == kind && f.size() >= 2 && f.back() == "main" && f[f.size() - 2] == function) {
            found.push_back(stack);
        }
    }
    return found;
}

bool names_anywhere(const std::vector<TracedStack>& stacks, const std::string& function) {
    for (const TracedStack& stack : stacks) {
        for (const std::string& name : stack.functions) {
            if (name == function) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(GrowthTest, EachKindIsNamedDownToMainThroughTheCLibraryAndTheChurnIsLeftOut) {
    ChildProcess target(TARGET, {"churn"});
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "2s", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_NE(result.out.find("\"mode\":\"growth\""), std::string::npos);
    EXPECT_NE(result.out.find("\"kinds_missing\":null"), std::string::npos) << result.out;
    const std::vector<TracedStack> stacks = stacks_of(result.out);
    struct Case {
        const char* kind;
        const char* function;  // the target's own, just above main
        const char* through;   // a function of the C library on the way (built without frame pointers)
    };
    const Case cases[] = {
        {"memory", "fill_cache", "malloc"},
        {"open_files", "open_log", "fopen"},
        {"threads", "spawn_worker", "pthread_create"},
        {"mappings", "map_arena", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<TracedStack> found = through(stacks, c.kind, c.function);
        ASSERT_FALSE(found.empty()) << result.out;
        uint64_t amount = 0;
        bool library_seen = *c.through == '\0';
        for (const TracedStack& stack : found) {
            amount += stack.live_bytes + stack.live_count;
            for (const std::string& function : stack.functions) {
                library_seen = library_seen || function.find(c.through) != std::string::npos;
            }
        }
        EXPECT_TRUE(library_seen) << result.out;
        EXPECT_GT(amount, 0u);
    }
    // Mappings of 64 KB each, whole; descriptors and threads one by one.
    for (const TracedStack& stack : through(stacks, "mappings", "map_arena")) {
        EXPECT_EQ(stack.live_bytes % (64 * 1024), 0u) << result.out;
    }
    for (const TracedStack& stack : through(stacks, "threads", "spawn_worker")) {
        EXPECT_LE(stack.live_count, 16u);  // the most it starts
    }
    // Its blocks come and go in memory the process already has: no page is first touched by it.
    EXPECT_FALSE(names_anywhere(stacks, "churn")) << result.out;
}

// A program as Debian ships it (no frame pointers, no symbol table of its
// own functions): the interpreter's growth is walked from the C library's
// malloc through the interpreter down to its exported entry, and no further
// than main, although main itself has no name.
TEST_F(GrowthTest, ADebianPythonIsWalkedFromMallocDownToItsEntry) {
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) {
        GTEST_SKIP() << "no " << python;
    }
    ChildProcess target(python, {"-c",
                                 "import time\n"
                                 "print('ready', flush=True)\n"
                                 "kept = []\n"
                                 "while True:\n"
                                 "    kept.append('x' * 4000 + str(len(kept)))\n"
                                 "    time.sleep(0.001)\n"});
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "1", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<TracedStack> stacks = stacks_of(result.out);
    ASSERT_FALSE(stacks.empty()) << result.out;
    const TracedStack& largest = stacks.front();
    ASSERT_EQ(largest.kind, "memory") << result.out;
    bool through_malloc = false;
    for (const std::string& function : largest.functions) {
        through_malloc = through_malloc || function.find("malloc") != std::string::npos;
    }
    EXPECT_TRUE(through_malloc) << result.out;
    EXPECT_TRUE(largest.functions.back().starts_with("Py_")) << result.out;  // Py_BytesMain, which main calls
    for (const char* below : {"__libc_start_call_main", "__libc_start_main", "_start"}) {
        EXPECT_FALSE(names_anywhere(stacks, below)) << below << "\n" << result.out;
    }
}

TEST_F(GrowthTest, TheTextReportHasASectionPerKindWithFilesAndLines) {
    ChildProcess target(TARGET);
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "1", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    for (const char* heading : {"\nmemory: pages first touched", "\nopen files: descriptors opened",
                                "\nthreads: started during the trace", "\nmappings: anonymous mappings"}) {
        EXPECT_NE(result.out.find(heading), std::string::npos) << heading << "\n" << result.out;
    }
    EXPECT_NE(result.out.find("    fill_cache (" ), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("growth_child.c:"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("tracing where it grows of process"), std::string::npos) << result.err;
}

// The program on disk is not the one the process runs: it is named from the
// mapping itself (root), through /proc/PID/exe (a user's own process, whose
// map_files the kernel opens for root only) or through the process's root (a
// mount namespace of its own).
TEST_F(GrowthTest, AProgramDeletedReplacedOrInAnotherMountNamespaceIsStillNamed) {
    testing::TestUser user("gdel");
    struct Case {
        const char* shows;
        bool replaced;   // another program in its place on disk
        bool as_user;    // the target's and the tracer's, else root
        bool namespaced; // started from a tmpfs mounted in a namespace of its own
    };
    const Case cases[] = {
        {"deleted", false, false, false},
        {"replaced", true, false, false},
        {"deleted, traced by its own user", false, true, false},
        {"in another mount namespace", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        if (c.as_user && !user.ok()) {
            GTEST_SKIP() << "needs useradd and setpriv to run the target and the tracer as another user";
        }
        testing::TempFolder folder;
        std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
        const std::string copy = folder.path() + "/grower";
        std::vector<std::string> command = {copy};
        if (c.namespaced) {
            command = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                       "mount -t tmpfs none " + folder.path() + " && cp " + TARGET + " " + copy + " && exec " + copy};
        } else {
            std::filesystem::copy_file(TARGET, copy);
        }
        if (c.as_user) {
            command = user.as_user(command);
        }
        ChildProcess target(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
        ASSERT_GT(target.pid(), 0);
        if (!c.namespaced) {
            std::filesystem::remove(copy);
        }
        if (c.replaced) {
            std::filesystem::copy_file(support_program("leak_child"), copy);  // another program, as an upgrade leaves it
        }
        ASSERT_FALSE(c.namespaced && std::filesystem::exists(copy));  // not in this namespace
        std::vector<std::string> tracer = {"/usr/bin/timeout", "-s", "KILL", "60", WATCH, "--where", "1", "--json",
                                           std::to_string(target.pid())};
        if (c.as_user) {
            tracer = user.as_user(tracer);
        }
        const ProgramResult result = testing::run_program(tracer, testing::environment_without({"DISPLAY"}));
        SKIP_WITHOUT_TRACER(result);
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        const std::vector<TracedStack> found = through(stacks_of(result.out), "memory", "fill_cache");
        ASSERT_FALSE(found.empty()) << result.out;
        if (!c.replaced && !c.namespaced) {
            EXPECT_TRUE(found[0].modules.back().ends_with("/grower (deleted)")) << found[0].modules.back();
        }
        EXPECT_EQ(result.out.find("frame_dummy"), std::string::npos) << result.out;
    }
}

// A debug link the target's owner controls, naming a FIFO: opening it to read would wait for a writer for ever.
TEST_F(GrowthTest, ADebugLinkThatNamesAFifoNeitherHangsNorHidesTheNames) {
    testing::TempFolder folder;
    const std::string program = folder.path() + "/grower";
    const std::string debug = program + ".debug";
    std::filesystem::copy_file(TARGET, program);
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"/usr/bin/objcopy", "--only-keep-debug", program, debug},
          std::vector<std::string>{"/usr/bin/objcopy", "--strip-debug", "--add-gnu-debuglink=" + debug, program}}) {
        ASSERT_EQ(testing::run_program(step, testing::environment_without({})).exit_code(), 0) << step[1];
    }
    std::filesystem::remove(debug);
    ASSERT_EQ(::mkfifo(debug.c_str(), 0644), 0);
    ChildProcess target(program);
    ASSERT_GT(target.pid(), 0);
    for (const char* mode : {"", "--allocations"}) {
        SCOPED_TRACE(*mode == '\0' ? "growth" : mode);
        std::vector<std::string> arguments = {"--where", "1", "--json", std::to_string(target.pid())};
        if (*mode != '\0') {
            arguments.insert(arguments.begin() + 2, mode);
        }
        const ProgramResult result = trace(arguments);
        SKIP_WITHOUT_TRACER(result);
        if (result.err.find("the kernel refused") != std::string::npos) {
            continue;  // the allocation trace needs what this kernel may not give
        }
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        EXPECT_TRUE(names_anywhere(stacks_of(result.out), "fill_cache")) << result.out;
    }
}

// Said by the kernel's own record of the exec, which a user tracing their own
// process gets too (the system calls are followed for root only).
TEST_F(GrowthTest, ANewProgramRunMeanwhileIsSaidAndWhatTheOldOneHeldIsNotShown) {
    testing::TestUser user("gexe");
    for (const bool as_user : {false, true}) {
        SCOPED_TRACE(as_user ? "traced by its own user" : "traced by root");
        if (as_user && !user.ok()) {
            GTEST_SKIP() << "needs useradd and setpriv to run the target and the tracer as another user";
        }
        std::vector<std::string> command = {TARGET, "exec", "600"};
        if (as_user) {
            command = user.as_user(command);
        }
        ChildProcess target(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
        ASSERT_GT(target.pid(), 0);
        std::vector<std::string> tracer = {"/usr/bin/timeout", "-s", "KILL", "60", WATCH, "--where", "2s", "--json",
                                           std::to_string(target.pid())};
        if (as_user) {
            tracer = user.as_user(tracer);
        }
        const ProgramResult result = testing::run_program(tracer, testing::environment_without({"DISPLAY"}));
        SKIP_WITHOUT_TRACER(result);
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        EXPECT_NE(result.out.find("\"execs\":1"), std::string::npos) << result.out;
        const std::vector<TracedStack> stacks = stacks_of(result.out);
        EXPECT_FALSE(names_anywhere(stacks, "fill_cache")) << result.out;
        EXPECT_FALSE(names_anywhere(stacks, "open_log")) << result.out;
        // Nothing of the old program's is left, named or not: its addresses are in no file the new one maps.
        for (const TracedStack& stack : stacks) {
            ASSERT_FALSE(stack.modules.empty()) << result.out;
            EXPECT_FALSE(stack.modules[0].empty() || stack.modules[0].find("growth_child") != std::string::npos)
                << result.out;
        }
    }
    ChildProcess target(TARGET, {"exec", "600"});
    ASSERT_GT(target.pid(), 0);
    const ProgramResult text = trace({"--where", "1", std::to_string(target.pid())});
    EXPECT_EQ(text.exit_code(), 0) << text.err;
    EXPECT_NE(text.out.find("note: the process ran a new program during the trace"), std::string::npos) << text.out;
}

TEST_F(GrowthTest, CtrlCOrTheTargetsEndEndsTheTraceAndItStillReports) {
    struct Case {
        const char* shows;
        std::vector<std::string> target_arguments;
        std::vector<std::string> before;  // what runs the tracer
        const char* said;
    };
    const Case cases[] = {
        {"Ctrl-C", {}, {"/usr/bin/timeout", "--preserve-status", "-s", "INT", "3"}, "\"stopped\":true"},
        {"SIGTERM", {}, {"/usr/bin/timeout", "--preserve-status", "-s", "TERM", "3"}, "\"stopped\":true"},
        {"the target's end", {"150"}, {}, "\"target_ended\":true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        ChildProcess target(TARGET, c.target_arguments);
        ASSERT_GT(target.pid(), 0);
        std::vector<std::string> command = c.before;
        command.insert(command.end(), {WATCH, "--where", "60s", "--json", std::to_string(target.pid())});
        const ProgramResult result = testing::run_program(command, testing::environment_without({"DISPLAY"}));
        SKIP_WITHOUT_TRACER(result);
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
        EXPECT_TRUE(names_anywhere(stacks_of(result.out), "fill_cache")) << result.out;
        EXPECT_LT(testing::number_after(result.out, "seconds"), 30u);
    }
}

// perf_event_paranoid 2 (the kernel's default) lets a user sample their own
// processes' page faults; the system calls are named only to root.
TEST(Growth, AUserTracesTheMemoryOfTheirOwnProcessAndIsToldWhatElseTheKernelRefused) {
    testing::TestUser user("gown");
    if (!user.ok()) {
        GTEST_SKIP() << "needs root, useradd and setpriv to run the target and the tracer as another user";
    }
    const std::vector<std::string> own_command = user.as_user({TARGET});
    ChildProcess own(own_command.front(), std::vector<std::string>(own_command.begin() + 1, own_command.end()));
    ASSERT_GT(own.pid(), 0);
    auto trace_as_user = [&user](int32_t process_id) {
        return testing::run_program(
            user.as_user({"/usr/bin/timeout", "-s", "KILL", "60", WATCH, "--where", "1", "--json", std::to_string(process_id)}),
            testing::environment_without({"DISPLAY"}));
    };
    const ProgramResult result = trace_as_user(own.pid());
    SKIP_WITHOUT_TRACER(result);  // also a kernel set stricter than its default
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_FALSE(through(stacks_of(result.out), "memory", "fill_cache").empty()) << result.out;
    EXPECT_NE(result.out.find("\"kinds_missing\":\"open files, threads and mappings were not traced: "),
              std::string::npos) << result.out;

    // Root's process: whose it is and whose the tracer is, in one line.
    ChildProcess roots(TARGET);
    ASSERT_GT(roots.pid(), 0);
    const ProgramResult refused = trace_as_user(roots.pid());
    EXPECT_EQ(refused.exit_code(), 1);
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_NE(refused.err.find("the kernel refused to read the mapped files of process " + std::to_string(roots.pid()) +
                               ": Permission denied: it runs as user 0 and this as user " + std::to_string(user.id()) +
                               "; a user may trace only their own processes"),
              std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
}

}  // namespace
}  // namespace tessivo
