/*
 * Tests the pure text parsers for files under /proc. Each parser takes the text of one file or
 * line and returns a number or a slice of it; 0, -1 or an empty result stands for no reading. The
 * cases give each parser well-formed kernel output first, then cut, empty, oversized or oddly
 * spaced text. That way a change that loosens a rule or shifts a field shows up as a wrong value.
 */
#include "probes/proc_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace tessivo {
namespace {

// The rollup of a process that maps a file read-only, as kernel 6.x prints
// it: the file's pages are private while no other process maps them.
constexpr std::string_view ROLLUP =
    "561b3ef8a000-7ffd17d8b000 ---p 00000000 00:00 0                          [rollup]\n"
    "Rss:              207220 kB\n"
    "Pss:              205978 kB\n"
    "Pss_Dirty:          6912 kB\n"
    "Pss_Anon:           6912 kB\n"
    "Pss_File:         199066 kB\n"
    "Pss_Shmem:             0 kB\n"
    "Shared_Clean:       1596 kB\n"
    "Shared_Dirty:          0 kB\n"
    "Private_Clean:    198712 kB\n"
    "Private_Dirty:      6912 kB\n"
    "Referenced:       207220 kB\n"
    "Anonymous:          6912 kB\n"
    "KSM:                   0 kB\n"
    "LazyFree:              0 kB\n"
    "AnonHugePages:      2048 kB\n"
    "Private_Hugetlb:    2048 kB\n"
    "Swap:                  0 kB\n";

// Only a line starting with the exact, case-sensitive label counts. Blanks or tabs after the colon
// are skipped, and the value must be digits that fit in 64 bits; otherwise the result is 0. The
// ROLLUP case expects 6912 alone, with no hugepage or Private_Clean figures added.
TEST(SmapsAnonymousKb, ReadsTheAnonymousLineOnly) {
    struct Case {
        const char* shows;
        std::string text;
        uint64_t kb;
    };
    const Case cases[] = {
        {"the anonymous pages; clean file pages, AnonHugePages and Private_Hugetlb are not added",
         std::string(ROLLUP), 6912},
        {"the private lines alone: no reading", "Private_Clean: 7 kB\nPrivate_Dirty: 9 kB\n", 0},
        {"AnonHugePages is not the line", "AnonHugePages: 2048 kB\n", 0},
        {"empty rollup (kernel thread, zombie)", "", 0},
        {"a tab and no space before the number", "Rss: 10 kB\nAnonymous:\t3 kB\n", 3},
        {"no blank at all", "Anonymous:5 kB\n", 5},
        {"last line without its line end", "Rss: 1 kB\nAnonymous: 2 kB", 2},
        {"text cut after the number", "Anonymous: 6", 6},
        {"text cut right after the label: no reading", "Rss: 4 kB\nAnonymous:", 0},
        {"a value that is not a number: no reading", "Anonymous: x kB\n", 0},
        {"a label inside another line does not count", "Foo Anonymous: 5 kB\n", 0},
        {"a label in other case does not count", "anonymous: 5 kB\n", 0},
        {"values past 32 bits", "Anonymous: 8589934593 kB\n", 8589934593},
        {"a value past 64 bits: no reading", "Anonymous: 99999999999999999999 kB\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smaps_anonymous_kb(c.text), c.kb) << c.shows;
    }
}

// Resident pages (second field) less shared pages (third field): 2817 - 1792 = 1025. Fields must
// be plain digits split by single spaces. A leading blank, a sign, shared above resident, a value
// past 64 bits or a line ending at the shared field all give 0.
TEST(StatmPrivatePages, ResidentMinusShared) {
    struct Case {
        const char* shows;
        std::string_view line;
        uint64_t pages;
    };
    const Case cases[] = {
        {"as the kernel writes it", "10921 2817 1792 236 0 383 0\n", 1025},
        {"nothing private", "500 40 40 1 0 30 0\n", 0},
        {"past 32 bits", "9999999999 8589934600 7 1 0 1 0\n", 8589934593},
        {"shared above resident: no reading", "10 5 6 1 0 1 0\n", 0},
        {"empty (a zombie's file reads as nothing)", "", 0},
        {"cut after resident", "10921 2817", 0},
        {"cut after shared, no space", "10921 2817 1792", 0},
        {"a sign is no number", "10921 -2817 1792 236 0 383 0\n", 0},
        {"two spaces", "10921  2817 1792 236 0 383 0\n", 0},
        {"a leading blank", " 10921 2817 1792 236 0 383 0\n", 0},
        {"a letter inside a field", "10921 28x7 1792 236 0 383 0\n", 0},
        {"a value past 64 bits", "1 99999999999999999999 1 1 0 1 0\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statm_private_pages(c.line), c.pages) << c.shows;
    }
}

// The name runs from the first '(' to the last ')', so '1234 (a) 5 6 (b)' yields 'a) 5 6 (b'. The
// start time is still field 22, counted after that last ')'. A line cut before field 22 keeps its
// name but gives start time 0.
TEST(StatLine, NameAndStartTimeSurviveOddNames) {
    // Fields 3 to 21 are numbered by their field number so that a shift shows.
    const std::string fields =
        " S 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 987654 23 24 25\n";
    struct Case {
        const char* shows;
        std::string line;
        std::string_view name;
        uint64_t start_time;
    };
    const Case cases[] = {
        {"plain name", "1234 (bash)" + fields, "bash", 987654},
        {"name with spaces", "1234 (my prog 2)" + fields, "my prog 2", 987654},
        {"name holding \") \" and digits", "1234 (a) 5 6 (b)" + fields, "a) 5 6 (b", 987654},
        {"name holding \"(\"", "1234 ((sd-pam)" + fields, "(sd-pam", 987654},
        {"empty name", "1234 ()" + fields, "", 987654},
        {"no closing bracket", "1234 (bash S 3 4", "", 0},
        {"line cut before field 22", "1234 (bash) S 3 4 5 6 7", "bash", 0},
        {"empty text", "", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stat_process_name(c.line), c.name) << c.shows;
        EXPECT_EQ(stat_start_time(c.line), c.start_time) << c.shows;
    }
}

// Only a line starting with Tgid: counts, so the 'Tgid: 99' inside the Name line is passed over
// for 5. A value beyond int32_t gives 0.
TEST(StatusThreadGroup, ReadsTheTgidLine) {
    struct Case {
        const char* shows;
        std::string_view text;
        int32_t group;
    };
    const Case cases[] = {
        {"a thread of process 4300", "Name:\tworker\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4300\nNgid:\t0\nPid:\t4321\n",
         4300},
        {"a process's first thread", "Name:\tcat\nTgid:\t17\nPid:\t17\n", 17},
        {"a name that looks like the line", "Name:\tTgid: 99\nTgid:\t5\n", 5},
        {"the line as the last, without a line end", "Name:\tx\nTgid:\t8", 8},
        {"no such line", "Name:\tx\nPid:\t8\n", 0},
        {"not a number", "Tgid:\tx\n", 0},
        {"beyond any id", "Tgid:\t99999999999\n", 0},
        {"empty (the file could not be read)", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_thread_group(c.text), c.group) << c.shows;
    }
}

// Takes the part after the last '/'. A trailing ' (deleted)' with its space is dropped, but
// '(deleted)' glued to the name stays, and bytes are not decoded.
TEST(PathFileName, TakesTheLastComponent) {
    struct Case {
        const char* shows;
        std::string_view path;
        std::string_view name;
    };
    const Case cases[] = {
        {"absolute path", "/usr/bin/python3.11", "python3.11"},
        {"removed executable", "/tmp/build/tessivo (deleted)", "tessivo"},
        {"name with spaces", "/opt/my app/run it", "run it"},
        {"\"(deleted)\" without its space is part of the name", "/tmp/x(deleted)", "x(deleted)"},
        {"no folder", "bash", "bash"},
        {"UTF-8 bytes kept as they are", "/opt/\xe5\x86\x85\xe5\xad\x98/a\xe5\x86\x85", "a\xe5\x86\x85"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_file_name(c.path), c.name) << c.shows;
    }
}

// The kernel name is cut at 15 bytes, as 'gnome-shell-cal' shows. The cases expect argv[0]'s last
// component only where it extends the kernel name. Otherwise the kernel name stays, including an
// empty command line or one rewritten as a title.
TEST(FallbackProcessName, PrefersTheKernelNameUnlessArgv0CompletesIt) {
    using namespace std::string_view_literals;
    struct Case {
        const char* shows;
        std::string_view comm;
        std::string_view cmdline;
        std::string_view name;
    };
    const Case cases[] = {
        {"short kernel name is whole", "bash", "/bin/bash\0-l\0"sv, "bash"},
        {"cut kernel name completed by argv[0]", "gnome-shell-cal",
         "/usr/libexec/gnome-shell-calendar-server\0"sv, "gnome-shell-calendar-server"},
        {"argv[0] rewritten as a title keeps the kernel name", "systemd-journal",
         "sshd: root@pts/0"sv, "systemd-journal"},
        {"no cmdline (kernel thread)", "kworker/0:0-eve", ""sv, "kworker/0:0-eve"},
        {"argv[0] of another program keeps the kernel name", "long_named_prog",
         "python3\0/x/long_named_program.py\0"sv, "long_named_prog"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fallback_process_name(c.comm, c.cmdline), c.name) << c.shows;
    }
}

// The Uid line lists real, effective, saved and filesystem ids, and the second is taken. So the
// setuid case gives 0, not 1000. The int64_t result keeps -1 for no reading apart from 4294967294.
TEST(StatusEffectiveUser, TheSecondNumberOfTheUidLine) {
    struct Case {
        const char* shows;
        std::string text;
        int64_t user;
    };
    const Case cases[] = {
        {"a setuid program acts as its file's owner", "Name:\tpasswd\nUid:\t1000\t0\t0\t0\nGid:\t1000\t1000\t1000\t1000\n", 0},
        {"an ordinary process", "Uid:\t104\t104\t104\t104\n", 104},
        {"the largest user", "Uid:\t4294967294\t4294967294\t4294967294\t4294967294\n", 4294967294},
        {"no Uid line", "Name:\tx\nGid:\t0\t0\t0\t0\n", -1},
        {"a line cut after the real user", "Uid:\t5", -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_effective_user(c.text), c.user) << c.shows;
    }
}

TEST(CmdlineArguments, WordsBetweenNulBytes) {
    using Words = std::vector<std::string>;
    // The explicit lengths keep the embedded NULs, which a string_view built from the bare literal
    // would stop at. An empty word between two NULs is kept, and a last word with no NUL after it
    // still counts.
    EXPECT_EQ(cmdline_arguments(std::string_view("python3\0./my svc\0\0-v\0", 20)), (Words{"python3", "./my svc", "", "-v"}));
    EXPECT_EQ(cmdline_arguments(std::string_view("a\0cut", 5)), (Words{"a", "cut"})) << "cut before its NUL";
    EXPECT_EQ(cmdline_arguments("nginx: worker process"), (Words{"nginx: worker process"})) << "a title";
    EXPECT_EQ(cmdline_arguments(""), Words{}) << "a kernel thread";
}

}  // namespace
}  // namespace tessivo
