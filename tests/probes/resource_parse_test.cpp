// The readers of what a process holds besides its memory, on canned /proc text.
#include <gtest/gtest.h>

#include <string>

#include "probes/proc_parse.h"

namespace tessivo {
namespace {

// A field is -1 when its line is absent or cut off before its value. A zombie without memory lines
// thus keeps its thread count but reports swap and shared as unknown rather than 0.
TEST(StatusResources, ReadsThreadsSwapAndSharedAndTellsWhatIsMissing) {
    const struct {
        const char* name;
        const char* text;
        int64_t threads, swap_kb, shared_kb;
    } rows[] = {
        {"a whole status", "Name:\tcat\nVmRSS:\t  1000 kB\nRssShmem:\t     12 kB\nVmSwap:\t    340 kB\nThreads:\t7\n", 7, 340,
         12},
        {"a zombie (no memory lines)", "Name:\tcat\nState:\tZ (zombie)\nThreads:\t1\n", 1, -1, -1},
        {"cut in the middle of a line", "Threads:\t3\nVmSwap:\t", 3, -1, -1},
        {"empty", "", -1, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // shared_kb comes from RssShmem and swap_kb from VmSwap; VmRSS feeds none of the three.
        const StatusResources read = status_resources(row.text);
        EXPECT_EQ(read.threads, row.threads);
        EXPECT_EQ(read.swap_kb, row.swap_kb);
        EXPECT_EQ(read.shared_kb, row.shared_kb);
    }
}

TEST(LimitsSoftValue, ReadsTheSoftColumnOfTheNamedLine) {
    const std::string limits =
        "Limit                     Soft Limit           Hard Limit           Units     \n"
        "Max processes             63354                63354                processes \n"
        "Max open files            1024                 1048576              files     \n"
        "Max locked memory         unlimited            unlimited            bytes     \n";
    EXPECT_EQ(limits_soft_value(limits, "Max open files"), 1024);
    EXPECT_EQ(limits_soft_value(limits, "Max processes"), 63354);
    // The soft column is the first value after the whole name. Unlimited, a name that only starts
    // a line's name, and an empty text all give -1.
    EXPECT_EQ(limits_soft_value(limits, "Max locked memory"), -1) << "unlimited";
    EXPECT_EQ(limits_soft_value(limits, "Max open"), -1) << "a name is matched whole";
    EXPECT_EQ(limits_soft_value("", "Max open files"), -1);
}

TEST(CgroupTexts, LimitPathAndAvailableMemory) {
    EXPECT_EQ(cgroup_memory_max("536870912\n"), 536870912);
    // A byte limit is read as it stands; max means no limit and gives -1.
    EXPECT_EQ(cgroup_memory_max("max\n"), -1);
    // Only the 0:: line counts, even after v1 lines, and without it the path is empty.
    EXPECT_EQ(unified_cgroup_path("0::/user.slice/session-2.scope\n"), "/user.slice/session-2.scope");
    EXPECT_EQ(unified_cgroup_path("12:memory:/a\n0::/\n"), "/") << "the unified line, after a v1 one";
    EXPECT_EQ(unified_cgroup_path("12:memory:/a\n"), "") << "v1 only";
    // MemAvailable is chosen over MemTotal and MemFree; without it the answer is -1.
    EXPECT_EQ(meminfo_available_kb("MemTotal:  8000000 kB\nMemFree:  100 kB\nMemAvailable:  5000000 kB\n"), 5000000);
    EXPECT_EQ(meminfo_available_kb("MemTotal:  8000000 kB\n"), -1);
}

// Each mapping's Anonymous pages go to its kind; shared mappings and clean
// file pages count nowhere, as in the private figure.
TEST(SmapsSplitter, PutsEachMappingsAnonymousPagesUnderItsKind) {
    const std::string smaps =
        "55d0c1a2b000-55d0c1a2d000 r--p 00000000 08:01 1234                       /usr/bin/leaky\n"
        "Rss:                   8 kB\n"
        "Anonymous:             0 kB\n"
        "55d0c1a2d000-55d0c1a2e000 rw-p 00002000 08:01 1234                       /usr/bin/leaky\n"
        "Anonymous:             4 kB\n"
        "55d0c2000000-55d0c2100000 rw-p 00000000 00:00 0                          [heap]\n"
        "Anonymous:          1024 kB\n"
        "7f0000000000-7f0000800000 rw-p 00000000 00:00 0 \n"
        "Anonymous:           512 kB\n"
        "7f0000800000-7f0000900000 rw-p 00000000 00:00 0                          [anon:arena]\n"
        "Anonymous:            64 kB\n"
        "7f0001000000-7f0001100000 rw-s 00000000 00:01 77                         /memfd:leak (deleted)\n"
        "Rss:                1024 kB\n"
        "Anonymous:             0 kB\n"
        "7f0002000000-7f0002100000 rw-p 00000000 08:01 99                         /data/with spaces.db\n"
        "Anonymous:            40 kB\n"
        "7f0003000000-7f0003001000 rw-p 00001000 08:01 1234                       /usr/bin/leaky\n"
        "Anonymous:             8 kB\n"
        "VmFlags: rd wr mr mw me ac sd\n"
        "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]\n"
        "Anonymous:           132 kB\n"
        "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n"
        "Anonymous:             0 kB\n";
    SmapsSplitter splitter;
    std::size_t start = 0;
    // Lines are fed one at a time without their newline, as a reader of the file would. The text
    // ends in a newline, so find never returns npos here.
    while (start < smaps.size()) {
        const std::size_t end = smaps.find('\n', start);
        splitter.line(std::string_view(smaps).substr(start, end - start));
        start = end + 1;
    }
    // The argument caps how many named files are kept.
    const MemoryKinds kinds = splitter.finish(1);
    // The expected totals trace the map. Anonymous is 512 from the unnamed mapping plus 64 from
    // [anon:arena], giving 576. File written is 4 + 8 from the private leaky mappings plus 40 from
    // the database, giving 52. The shared memfd counts nowhere, and the one file kept is the 40 KB
    // path read whole, spaces included.
    EXPECT_EQ(kinds[MemoryKind::heap], 1024);
    EXPECT_EQ(kinds[MemoryKind::anonymous], 576);
    EXPECT_EQ(kinds[MemoryKind::stack], 132);
    EXPECT_EQ(kinds[MemoryKind::file_written], 52);
    ASSERT_EQ(kinds.files.size(), 1u) << "only as many files as asked for";
    EXPECT_EQ(kinds.files[0].path, "/data/with spaces.db");
    EXPECT_EQ(kinds.files[0].kb, 40);
    // A splitter that saw no lines yields zeros.
    EXPECT_EQ(SmapsSplitter().finish(3)[MemoryKind::heap], 0) << "an empty map holds nothing";
}

}  // namespace
}  // namespace tessivo
