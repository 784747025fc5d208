// Which processes a search by name or by command line finds: every name a
// process goes by, and only the processes of the users asked for.
#include "probes/process_match.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "probes/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_user.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::support_program;

// Compares whole strings against every name names_of_process gives, so "my-svc" does not count as
// found when only "./my-svc" is among them.
bool has_name(const platform::ProcessFacts& facts, const std::string& name) {
    const std::vector<std::string> names = names_of_process(facts);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Each case lists names the process must be found by and names it must not be. The not_named lists
// show that plain arguments never count as names: option values ("80", "ignore"), env settings
// ("PORT=80"), code given after -c, a title such as "sshd: ann@pts/0", and the empty string when
// the executable name is empty.
TEST(NamesOfProcess, EveryNameAProcessGoesByAndNoArgumentThatIsNone) {
    struct Case {
        const char* shows;
        platform::ProcessFacts facts;  // kernel name, executable, arguments
        std::vector<std::string> named;
        std::vector<std::string> not_named;
    };
    // In the first case the kernel name is the long name cut short, and the cut form is expected
    // not to be a name. The file name of the first argument, "my-long-service-name-x", is expected
    // instead. In the env cases the program after env's options and settings supplies the names:
    // "env -i PORT=80 node /srv/app.js" gives "node" and the file name "app.js", but neither "-i"
    // nor "PORT=80".
    const Case cases[] = {
        {"a name longer than the kernel keeps, by the first word",
         {"my-long-service", "my-long-service-name-x", {"./my-long-service-name-x", "--port", "80"}, 1},
         {"my-long-service-name-x"}, {"my-long-service", "80", "--port"}},
        {"a script started through env: its interpreter's name and its own",
         {"python3", "python3.11", {"python3", "./my-svc"}, 1}, {"python3", "python3.11", "my-svc"}, {"./my-svc"}},
        {"the same script while env still runs",
         {"my-svc", "env", {"/usr/bin/env", "python3", "./my-svc"}, 1}, {"my-svc", "env", "python3"}, {}},
        {"env with settings and options before the program",
         {"env", "env", {"env", "-i", "PORT=80", "node", "/srv/app.js"}, 1}, {"node", "app.js"}, {"PORT=80", "-i"}},
        {"an interpreter's options, one with a value, before the script",
         {"python3", "python3.11", {"/usr/bin/python3", "-u", "-W", "ignore", "/srv/worker.py"}, 1},
         {"worker.py"}, {"ignore", "-u"}},
        {"a versioned interpreter and a shell",
         {"perl", "perl5.36.0", {"perl5.36.0", "-w", "collect.pl"}, 1}, {"collect.pl"}, {}},
        {"code given on the command line is no script",
         {"python3", "python3.11", {"python3", "-c", "import time; time.sleep(9)"}, 1}, {"python3"},
         {"import time; time.sleep(9)", "time.sleep(9)"}},
        {"a program that is no interpreter: its argument names nothing",
         {"sleep", "sleep", {"sleep", "100"}, 1}, {"sleep"}, {"100"}},
        {"a title written over the arguments names no file",
         {"sshd", "sshd", {"sshd: ann@pts/0"}, 1}, {"sshd"}, {"0", "pts/0"}},
        {"a kernel name set by the process itself, beside its file's",
         {"redis-server", "impostor", {"./impostor"}, 1}, {"redis-server", "impostor"}, {}},
        {"another user's process: no executable link, names from the rest",
         {"worker", "", {"/opt/bin/worker"}, 1}, {"worker"}, {""}},
        {"a kernel thread: its kernel name alone", {"kworker/0:1", "", {}, 1}, {"kworker/0:1"}, {""}},
    };
    // Every name is checked on its own, and the failure message carries the case and the name, so
    // one failure points to the exact pair.
    for (const Case& c : cases) {
        for (const std::string& name : c.named) {
            EXPECT_TRUE(has_name(c.facts, name)) << c.shows << ": " << name;
        }
        for (const std::string& name : c.not_named) {
            EXPECT_FALSE(has_name(c.facts, name)) << c.shows << ": " << name;
        }
    }
}

// name_refusal gives an empty string for an accepted name and a non-empty message otherwise.
// Spaces, brackets and more than 15 bytes are accepted. A slash anywhere and the empty name are
// refused.
TEST(NameRefusal, ANameNoProcessCanHoldIsSaid) {
    struct Case {
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"redis-server", false}, {"my long name (x)", false}, {"a-name-of-more-than-fifteen-bytes", false},
        {"/usr/bin/redis-server", true}, {"bin/redis", true}, {"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!name_refusal(c.name).empty(), c.refused) << c.name;
    }
}

// The arguments are joined with single spaces and no quoting, so "./my svc" keeps its space. With
// no arguments, as for a kernel thread, the kernel name is shown in square brackets.
TEST(CommandLineText, TheArgumentsJoinedOrTheKernelName) {
    EXPECT_EQ(command_line_text({"python3", "python3.11", {"python3", "./my svc", "-v"}, 1}), "python3 ./my svc -v");
    EXPECT_EQ(command_line_text({"kthreadd", "", {}, 1}), "[kthreadd]");
}

// Patterns search anywhere in the text unless anchored. "x{2}" failing on "x" shows that braces
// count repetitions, as in extended syntax.
TEST(CommandPattern, ExtendedExpressionsAsPgrepTakesThem) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"my-svc", "python3 ./my-svc --port 80", true},
        {"^python3 .*svc( |$)", "python3 ./my-svc --port 80", true},
        {"^svc", "python3 ./my-svc", false},
        {"port [0-9]+$", "python3 ./my-svc --port 80", true},
        {"a|b", "zzb", true},
        {"x{2}", "x", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const platform::Pattern pattern = platform::compile_pattern(c.pattern, error);
        // ASSERT ends the test here, because the next line dereferences the pattern and would
        // crash on a null one.
        ASSERT_NE(pattern, nullptr) << c.pattern << ": " << error;
        EXPECT_EQ(platform::pattern_matches(*pattern, c.text), c.matches) << c.pattern << " in " << c.text;
    }
    std::string error;
    // An unbalanced parenthesis must give a null pattern and an error text.
    EXPECT_EQ(platform::compile_pattern("a(", error), nullptr);
    EXPECT_FALSE(error.empty());
}

// find_user accepts either a user name or a decimal number, and a number is accepted without an
// account. 4294967295 is the all-ones 32-bit id and must give NO_USER. user_name falls back to the
// number's text when no account has that id. users_text chooses "user" or "users" by count and
// joins the names with "and".
TEST(Users, NamesAndNumbersOfUsers) {
    EXPECT_EQ(platform::find_user("root"), 0);
    EXPECT_EQ(platform::find_user("0"), 0);
    EXPECT_EQ(platform::find_user("4000000"), 4000000) << "a number needs no account";
    EXPECT_EQ(platform::find_user("no-such-user-here"), platform::NO_USER);
    EXPECT_EQ(platform::find_user("4294967295"), platform::NO_USER) << "the kernel's 'no user'";
    EXPECT_EQ(platform::find_user(""), platform::NO_USER);
    EXPECT_EQ(platform::user_name(0), "root");
    EXPECT_EQ(platform::user_name(4000000), "4000000");
    EXPECT_EQ(platform::own_user(), static_cast<platform::UserId>(::geteuid()));
    EXPECT_EQ(platform::process_user(::getpid()), static_cast<platform::UserId>(::geteuid()));
    EXPECT_EQ(users_text({0}), "of user root");
    EXPECT_EQ(users_text({0, 4000000}), "of users root and 4000000");
}

// Real processes: a script started through env under a name longer than the
// kernel keeps, and a process of another user that goes by the same name.
TEST(FindProcesses, FindsEveryNameButOnlyTheUsersAskedFor) {
    // The folder must be searchable and readable by the other user, who runs the copy made in it
    // below.
    testing::TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);  // the other user runs a program from it
    const std::string name = "tessivo-long-script-name";
    // sh runs the script under the script's name, which the kernel cuts;
    // env leaves "sh /tmp/.../name" as its command line.
    const std::string held = folder.path() + "/" + name + "-held";
    // The script's #! line runs env, which starts sh with the script's path. The kernel name is
    // then the script name cut short, and the command line begins with "sh ".
    std::ofstream(held) << "#!/usr/bin/env sh\necho ready\nwhile :; do sleep 1; done\n";
    ::chmod(held.c_str(), 0755);
    ChildProcess mine(held);
    ASSERT_GT(mine.pid(), 0);

    // A copy of memory_child under a name that shares the same long prefix, for the other user to
    // run.
    const std::string copy = folder.path() + "/" + name + "-copy";
    std::filesystem::copy_file(support_program("memory_child"), copy);
    ::chmod(copy.c_str(), 0755);
    // ok() is false when the other user cannot be set up; the other-user checks below are then
    // skipped.
    testing::TestUser other("match");
    std::unique_ptr<ChildProcess> theirs;
    if (other.ok()) {
        // as_user gives a full command line that runs the copy as the other user; its first word
        // is the program to start and the rest are its arguments.
        const std::vector<std::string> line = other.as_user({copy, "0"});
        theirs = std::make_unique<ChildProcess>(line.front(),
                                                std::vector<std::string>(line.begin() + 1, line.end()));
        ASSERT_GT(theirs->pid(), 0);
    }
    // Collects process ids in the order find_processes returned them, so a comparison also checks
    // how many were found.
    const auto ids = [](const std::vector<FoundProcess>& found) {
        std::vector<int32_t> ids;
        for (const FoundProcess& process : found) {
            ids.push_back(process.process_id);
        }
        return ids;
    };
    const auto none = [](int32_t) { return false; };
    const platform::UserId own = platform::own_user();

    // The query holds a name, a pattern (null here, so the name decides) and the users whose
    // processes count as wanted. The matches of other users go to others instead.
    SearchResult found = find_processes({name + "-held", nullptr, {own}}, none);
    EXPECT_EQ(ids(found.wanted), std::vector<int32_t>{mine.pid()}) << "a long script name through env";
    EXPECT_EQ(found.wanted.front().user, own);
    found = find_processes({name + "-held", nullptr, {own}}, [&](int32_t id) { return id == mine.pid(); });
    EXPECT_TRUE(found.wanted.empty()) << "a process passed over is not read";

    std::string error;
    // The pattern is matched against the command line "sh /tmp/.../name-held"; the name in the
    // query is empty, so only the pattern selects. pattern.get() lends the pointer, so the pattern
    // must outlive the call.
    const platform::Pattern pattern = platform::compile_pattern("sh .*" + name + "-h", error);
    found = find_processes({"", pattern.get(), {own}}, none);
    EXPECT_EQ(ids(found.wanted), std::vector<int32_t>{mine.pid()}) << "a pattern over the command line";

    // The skip comes after the own-user checks, so those still run without root.
    if (!other.ok()) {
        GTEST_SKIP() << "another user's process needs root, useradd and setpriv";
    }
    // Searching only for the own user, the other user's match goes to others with its user id and
    // its full, uncut name. Adding that user's id to the query moves it to wanted.
    found = find_processes({name + "-copy", nullptr, {own}}, none);
    EXPECT_TRUE(found.wanted.empty()) << "another user's process is not the searcher's";
    ASSERT_EQ(ids(found.others), std::vector<int32_t>{theirs->pid()});
    EXPECT_EQ(found.others.front().user, other.id());
    EXPECT_EQ(found.others.front().name, name + "-copy");
    found = find_processes({name + "-copy", nullptr, {own, other.id()}}, none);
    EXPECT_EQ(ids(found.wanted), std::vector<int32_t>{theirs->pid()}) << "asked for by its user";
    EXPECT_TRUE(found.others.empty());
}

}  // namespace
}  // namespace tessivo
