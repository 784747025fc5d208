// tessivo-watch --where --allocations run from outside on real target
// processes built with frame pointers: the leaking functions come first, in the order of what they
// leak, with their files and lines; without frame pointers the innermost
// frame alone, said, and whole through a function that sets its frame
// pointer up after an early return; C++ allocations through new and a growing
// vector; a target that ends during the trace; a preloaded jemalloc; a run
// without root. Where the build has no tracer, or the kernel refuses it, the
// tests say so and skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../support/idle_thread.h"
#include "../support/run_program.h"
#include "../support/trace_json.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::ProgramResult;
using testing::number_after;
using testing::stacks_of;
using testing::support_program;
using Stack = testing::TracedStack;

// The tracer under test. Most tests start it through trace(); the interrupt and non-root tests
// wrap this same path in timeout or setpriv instead.
const std::string WATCH = support_program("tessivo-watch");
// The jemalloc test skips when this file is absent, so machines without the library still pass.
const char* const JEMALLOC = "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2";

// Puts the tracer's path before the given arguments and runs it with DISPLAY removed from the
// environment, returning its output streams and exit code.
ProgramResult trace(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{WATCH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::run_program(command, testing::environment_without({"DISPLAY"}));
}

// Skips the test where tracing cannot run here, with the reason.
#define SKIP_WITHOUT_TRACER(result)                                                       \
    do {                                                                                  \
        if ((result).err.find("has no allocation tracer") != std::string::npos ||        \
            (result).err.find("the kernel refused") != std::string::npos) {              \
            GTEST_SKIP() << (result).err;                                                 \
        }                                                                                 \
    } while (false)

// Fixture for the tests that need root. SetUp skips them for any nonzero effective user id, so an
// ordinary user sees skips, not failures. The non-root message test uses this fixture too and
// drops privileges itself with setpriv.
class WhereTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "tracing allocations needs root";
        }
    }
};

// Returns the position of the first stack whose innermost frame is the named function, or -1 if
// there is none. Stacks with no frames are passed over. Example: for stacks led by leak_fast,
// leak_slow and churn, "churn" gives 2.
int index_of(const std::vector<Stack>& stacks, const std::string& function) {
    for (std::size_t at = 0; at < stacks.size(); ++at) {
        if (!stacks[at].functions.empty() && stacks[at].functions[0] == function) {
            return static_cast<int>(at);
        }
    }
    // -1 keeps an absent function apart from rank 0, which the churn check and the C++ test both
    // rely on.
    return -1;
}

TEST_F(WhereTest, RanksTheLeakingFunctionsInTheRatioOfWhatTheyLeakAndTheChurnNearZero) {
    ChildProcess target(support_program("leak_child"));
    ASSERT_GT(target.pid(), 0);
    // "2s" traces for two seconds, giving the two leaks time to build the ratio checked below. The
    // pid goes last, as a decimal string.
    const ProgramResult result = trace({"--where", "2s", "--allocations", "--json", std::to_string(target.pid())});
    // This check comes before the exit-code assertion, so a build without a tracer, or a kernel
    // that refuses it, gives a skip and not a failure.
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<Stack> stacks = stacks_of(result.out);
    ASSERT_GE(stacks.size(), 2u) << result.out;
    EXPECT_EQ(stacks[0].functions[0], "leak_fast") << result.out;
    EXPECT_EQ(stacks[1].functions[0], "leak_slow") << result.out;
    // Only the two top-ranked stacks must carry file, line and a caller frame.
    for (const Stack& stack : {stacks[0], stacks[1]}) {
        EXPECT_TRUE(stack.first_file.ends_with("leak_child.c")) << stack.first_file;
        EXPECT_GT(stack.line, 0);
        // Whole stacks: the target keeps frame pointers.
        ASSERT_GE(stack.functions.size(), 2u);
        EXPECT_EQ(stack.functions[1], "main");
    }
    // Eight blocks leak from the one for each from the other.
    const double ratio = static_cast<double>(stacks[0].live_bytes) / static_cast<double>(stacks[1].live_bytes);
    EXPECT_NEAR(ratio, 8.0, 0.5) << result.out;
    // churn may be missing from the report altogether. When it is present, it may hold at most two
    // live blocks.
    const int churn = index_of(stacks, "churn");
    if (churn >= 0) {
        EXPECT_LE(stacks[static_cast<std::size_t>(churn)].live_blocks, 2u) << result.out;
    }
    // The target outlived the trace. The ended-target test checks the true case.
    EXPECT_NE(result.out.find("\"target_ended\":false"), std::string::npos);
}

TEST_F(WhereTest, TextReportShowsEachFrameWithItsFileAndLine) {
    ChildProcess target(support_program("leak_child"));
    ASSERT_GT(target.pid(), 0);
    // "1" has no unit, unlike "2s", and without --json the text report is checked.
    const ProgramResult result = trace({"--where", "1", "--allocations", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    // The later searches start at the "#1" heading, so they match inside or after the top stack,
    // never in text before it.
    const std::size_t fast = result.out.find("\n#1  ");
    ASSERT_NE(fast, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("    leak_fast (", fast), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("leak_child.c:", fast), std::string::npos) << result.out;
    // A second heading shows that more than one stack was reported.
    EXPECT_NE(result.out.find("\n#2  "), std::string::npos) << result.out;
}

TEST_F(WhereTest, WithoutFramePointersOnlyTheInnermostFrameIsShownAndSaidSo) {
    ChildProcess target(support_program("leak_child_plain"));
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "1", "--allocations", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<Stack> stacks = stacks_of(result.out);
    ASSERT_GE(stacks.size(), 2u) << result.out;
    // Exactly one frame. The walk stops at the innermost function, and untrusted_after names the
    // frame after which it stopped.
    EXPECT_EQ(stacks[0].functions, std::vector<std::string>{"leak_fast"}) << result.out;
    EXPECT_NE(result.out.find("\"untrusted_after\":\"leak_fast\""), std::string::npos) << result.out;
}

TEST_F(WhereTest, AFunctionThatSetsItsFramePointerUpAfterAnEarlyReturnIsWalkedThrough) {
    ChildProcess target(support_program("shrink_wrap_child"));
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "1", "--allocations", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<Stack> stacks = stacks_of(result.out);
    ASSERT_FALSE(stacks.empty()) << result.out;
    ASSERT_GE(stacks[0].functions.size(), 2u) << result.out;
    EXPECT_EQ(stacks[0].functions[0], "keep_record") << result.out;
    EXPECT_EQ(stacks[0].functions[1], "main") << result.out;
    // null says the whole stack was walked, where the plain build gives "leak_fast".
    EXPECT_NE(result.out.find("\"untrusted_after\":null"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"mode\":\"allocations\""), std::string::npos) << result.out;
}

TEST_F(WhereTest, FindsCppAllocationsThroughNewAndAGrowingVector) {
    ChildProcess target(support_program("leak_child_cpp"));
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "2s", "--allocations", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<Stack> stacks = stacks_of(result.out);
    // The caller of operator new, not operator new itself.
    const int nodes = index_of(stacks, "(anonymous namespace)::leak_nodes()");
    // Requiring rank 0 also fails when the function is absent, since that gives -1.
    EXPECT_EQ(nodes, 0) << result.out;
    // grow_vector may appear at any depth of any stack, so every frame of every stack is searched.
    bool vector_found = false;
    for (const Stack& stack : stacks) {
        for (const std::string& function : stack.functions) {
            vector_found = vector_found || function == "(anonymous namespace)::grow_vector()";
        }
    }
    EXPECT_TRUE(vector_found) << result.out;
}

TEST_F(WhereTest, ATargetThatEndsDuringTheTraceIsReportedAsFarAsItWasSeen) {
    // "700" is passed to leak_child. The test then expects the trace to stop well before the
    // twenty seconds it asks for.
    ChildProcess target(support_program("leak_child"), {"700"});
    ASSERT_GT(target.pid(), 0);
    // The target is this test's child: it stays a zombie until reaped, as an
    // ended process whose parent has not looked yet does.
    const ProgramResult result = trace({"--where", "20s", "--allocations", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_NE(result.out.find("\"target_ended\":true"), std::string::npos) << result.out;
    const std::vector<Stack> stacks = stacks_of(result.out);
    ASSERT_FALSE(stacks.empty()) << result.out;
    EXPECT_EQ(stacks[0].functions[0], "leak_fast") << result.out;
    // The "seconds" figure from the JSON must be under 10, which shows the trace ended early and
    // did not run its full length.
    EXPECT_LT(number_after(result.out, "seconds"), 10u);
}

TEST_F(WhereTest, CtrlCEndsTheTraceEarlyAndStillReports) {
    ChildProcess target(support_program("leak_child"));
    ASSERT_GT(target.pid(), 0);
    // timeout(1) sends the interrupt, as Ctrl-C on a terminal does.
    const ProgramResult result = testing::run_program(
        {"/usr/bin/timeout", "--preserve-status", "-s", "INT", "4", WATCH, "--where", "60s", "--allocations", "--json",
         std::to_string(target.pid())},
        testing::environment_without({"DISPLAY"}));
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    // "stopped" marks an end by interrupt, reported apart from "target_ended".
    EXPECT_NE(result.out.find("\"stopped\":true"), std::string::npos) << result.out;
    const std::vector<Stack> stacks = stacks_of(result.out);
    ASSERT_FALSE(stacks.empty()) << result.out;
    EXPECT_EQ(stacks[0].functions[0], "leak_fast") << result.out;
}

TEST_F(WhereTest, ProbesAPreloadedJemallocInsteadOfTheCLibrary) {
    if (!std::filesystem::exists(JEMALLOC)) {
        GTEST_SKIP() << "no " << JEMALLOC << " (libjemalloc2)";
    }
    ::setenv("LD_PRELOAD", JEMALLOC, 1);
    ChildProcess target(support_program("leak_child"));
    ::unsetenv("LD_PRELOAD");
    ASSERT_GT(target.pid(), 0);
    const ProgramResult result = trace({"--where", "2s", "--allocations", "--json", std::to_string(target.pid())});
    SKIP_WITHOUT_TRACER(result);
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    // A prefix match: the allocator only has to begin with jemalloc.
    EXPECT_NE(result.out.find("\"allocator\":\"jemalloc"), std::string::npos) << result.out;
    const std::vector<Stack> stacks = stacks_of(result.out);
    ASSERT_GE(stacks.size(), 2u) << result.out;
    EXPECT_EQ(stacks[0].functions[0], "leak_fast") << result.out;
    EXPECT_EQ(stacks[1].functions[0], "leak_slow") << result.out;
}

TEST_F(WhereTest, WithoutRootItSaysSoInOneLine) {
    if (!std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs setpriv to run the tracer as another user";
    }
    ChildProcess target(support_program("leak_child"));
    ASSERT_GT(target.pid(), 0);
    // setpriv runs the tracer as user and group 65534 with no supplementary groups, so it lacks
    // root even though the test itself has it.
    const ProgramResult result = testing::run_program(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", WATCH, "--where", "1",
         "--allocations", std::to_string(target.pid())},
        testing::environment_without({"DISPLAY"}));
    SKIP_WITHOUT_TRACER(result);
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_NE(result.err.find("needs root"), std::string::npos) << result.err;
    // The error must be a single line whose only newline is its last character. Example: "x needs
    // root\n" has size 13 and its '\n' at index 12.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

// Asked before anything is traced, by root or not.
TEST(Where, AThreadsIdNamesItsProcessInstead) {
    // An idle thread of this process supplies an id that is a thread's, not a process's. The
    // message must name getpid() as the owning process. No root is needed, because the tracer
    // refuses the id before tracing anything.
    testing::IdleThread thread;
    const ProgramResult result = trace({"--where", "1", "--allocations", std::to_string(thread.id())});
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_NE(result.err.find("is the id of a thread of process " + std::to_string(::getpid()) + ", not of a process"),
              std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace tessivo
