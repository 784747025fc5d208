// The resource services of the platform against real processes.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "monitor/resource_reader.h"
#include "trend/resource_trend.h"
#include "probes/platform.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::support_program;

TEST(ResourceServices, OwnThreadsAndDescriptorsAsTheyChange) {
    const int32_t self = static_cast<int32_t>(::getpid());
    ResourceValues before;
    ASSERT_TRUE(platform::read_quick_resources(self, before));
    ASSERT_TRUE(platform::read_slow_resources(self, before));
    std::vector<int> opened;
    for (int i = 0; i < 5; ++i) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    bool stop = false;
    std::thread other([&stop] {
        while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ResourceValues after;
    ASSERT_TRUE(platform::read_quick_resources(self, after));
    ASSERT_TRUE(platform::read_slow_resources(self, after));
    __atomic_store_n(&stop, true, __ATOMIC_RELEASE);
    other.join();
    for (const int fd : opened) ::close(fd);
    EXPECT_EQ(after[Resource::threads], before[Resource::threads] + 1);
    EXPECT_EQ(after[Resource::open_files], before[Resource::open_files] + 5);
    EXPECT_GE(after[Resource::swap_kb], 0);
    EXPECT_GE(after[Resource::shared_kb], 0);
    EXPECT_EQ(after[Resource::handles], -1) << "not read on Linux";

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const ResourceLimits limits = platform::read_resource_limits(self);
    EXPECT_EQ(limits.open_files, files.rlim_cur == RLIM_INFINITY ? -1 : static_cast<int64_t>(files.rlim_cur));
    EXPECT_GT(limits.threads, 0);
    EXPECT_GT(limits.memory_headroom_kb, 0);
}

TEST(ResourceServices, TheMemorySplitOfATargetAndOfNoProcess) {
    ChildProcess target(support_program("memory_child"), {"8"});
    ASSERT_GT(target.pid(), 0);
    MemoryKinds kinds;
    ASSERT_TRUE(platform::read_memory_kinds(target.pid(), kinds, 3));
    EXPECT_GE(kinds[MemoryKind::anonymous], 8 * 1024) << "the 8 MiB it touched";
    EXPECT_GT(kinds[MemoryKind::stack], 0);
    const int32_t gone = target.stop();
    ResourceValues values;
    EXPECT_FALSE(platform::read_quick_resources(gone, values));
    EXPECT_FALSE(platform::read_slow_resources(gone, values));
    EXPECT_FALSE(platform::read_memory_kinds(gone, kinds, 3));
    EXPECT_EQ(values[Resource::threads], -1);
}

// The slow reads keep to their share of a core: after a read that took 1 ms
// the next waits 100 ms at 1 %.
TEST(ReadCadence, WaitsAsLongAsTheReadsCostAtItsShare) {
    ReadCadence cadence(0.01);
    EXPECT_TRUE(cadence.due(0.0)) << "the first reading reads";
    cadence.note(0.0, 0.001);
    EXPECT_FALSE(cadence.due(0.099));
    EXPECT_TRUE(cadence.due(0.1));
    cadence.note(0.1, 0.0);
    EXPECT_NEAR(cadence.gap_s(), 0.07, 1e-9) << "the cost is smoothed, not forgotten at once";
}

// With a frugal share beside it, a read comes at that share, but at least every
// 10 s while that stays within the share, and never more often than the share allows.
TEST(ReadCadence, SpendsTheFrugalShareWhenThatReadsEveryTenSeconds) {
    const struct {
        const char* shows;
        double cost_s;
        double gap_s;
    } rows[] = {
        {"cheap: a tenth of a percent", 0.001, 1.0},
        {"dearer: every 10 s, within the share", 0.02, 10.0},
        {"so dear that 10 s would pass the share", 0.2, 20.0},
    };
    for (const auto& row : rows) {
        ReadCadence cadence(0.01, 0.001);
        cadence.note(0.0, row.cost_s);
        EXPECT_NEAR(cadence.gap_s(), row.gap_s, 1e-9) << row.shows;
    }
}

// The kinds add up to the private figure: while it stays where it was at the
// last split, the split is not read again, but the last one holds and is
// given again (here at every reading: the share never holds one back), so
// that the kinds' trends cover a plateau as the figure's does.
TEST(ResourceReader, ReadsTheSplitAgainOnlyOnceTheFigureHasMovedAndGivesTheLastOneMeanwhile) {
    ChildProcess target(support_program("memory_child"), {"4"});
    ASSERT_GT(target.pid(), 0);
    ResourceReader reader(1e6);  // a share that never holds a read back
    if (!reader.splits_memory()) {
        GTEST_SKIP() << "this system gives no split of the memory";
    }
    const MemoryKinds first = reader.read(target.pid(), 5000).kinds;
    EXPECT_GE(first[MemoryKind::heap], 0) << "the first reading reads it";
    EXPECT_EQ(reader.splits_read(), 1);
    const MemoryKinds held = reader.read(target.pid(), 5000).kinds;
    EXPECT_EQ(reader.splits_read(), 1) << "the same figure: not read again";
    EXPECT_EQ(held.kb, first.kb) << "but given again";
    EXPECT_GE(reader.read(target.pid(), 5004).kinds[MemoryKind::heap], 0) << "a figure that moved";
    EXPECT_EQ(reader.splits_read(), 2);
}

TEST(ResourceTexts, RatesSizesAndTimesAsPeopleReadThem) {
    EXPECT_EQ(kb_rate_text(12083.2), "+11.8 MB/h");
    EXPECT_EQ(kb_rate_text(540), "+540 KB/h");
    EXPECT_EQ(kb_rate_text(-2.5), "-2.5 KB/h");
    EXPECT_EQ(size_text(4096), "4,096 KB");
    EXPECT_EQ(size_text(524288), "512.0 MB");
    EXPECT_EQ(time_left_text(7800), "about 2 h 10 min");
    EXPECT_EQ(time_left_text(2400), "about 40 min");
    EXPECT_EQ(time_left_text(42), "about 42 s");
    EXPECT_EQ(time_left_text(5 * 86400), "about 5 days");
}

TEST(TimeToLimit, OnlyForGrowthTowardsAKnownLimit) {
    Trend growing;
    growing.verdict = TrendVerdict::growing;
    growing.kb_per_hour = 100;
    EXPECT_DOUBLE_EQ(time_to_limit_s(growing, 3896, 4096), 7200);
    EXPECT_DOUBLE_EQ(time_to_limit_s(growing, 5000, 4096), 0) << "past it";
    EXPECT_DOUBLE_EQ(time_to_limit_s(growing, 3896, -1), -1) << "no limit known";
    Trend steady = growing;
    steady.verdict = TrendVerdict::steady;
    EXPECT_DOUBLE_EQ(time_to_limit_s(steady, 3896, 4096), -1);
}

}  // namespace
}  // namespace tessivo
