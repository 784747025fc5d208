#include "probes/memory_probe.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/smaps_reader.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::Mapping;
using testing::support_program;

constexpr uint64_t MIB = 1024 * 1024;

// How far the kernel's running count of a process's pages may trail the walk
// of its page tables: kernels that keep it in per-processor parts (from 6.2)
// and read it without adding them up are off by up to a batch of pages on each
// processor, the larger of 32 and twice the processors.
int64_t counter_lag_bytes() {
    const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
    return static_cast<int64_t>(processors) * std::max(32L, 2 * processors) * ::sysconf(_SC_PAGESIZE);
}

// What a runtime in the target (a sanitizer's, for one) may still touch after
// "ready", between the figure and the walk it is compared with.
constexpr int64_t RUNTIME_SLACK = static_cast<int64_t>(MIB);

// The part of a reading of the whole process that lies in the mappings
// `inside` picks: the reading less what the kernel's walk, read just after it,
// counts in every other mapping. So what the target's runtime holds elsewhere
// (a sanitizer's shadow of each mapping, for one) drops out.
int64_t share_of_mappings(uint64_t figure, int32_t process_id,
                          const std::function<bool(const Mapping&)>& inside) {
    int64_t elsewhere = 0;
    for (const Mapping& mapping : testing::read_mappings(process_id)) {
        if (!inside(mapping)) {
            elsewhere += static_cast<int64_t>(mapping.anonymous);
        }
    }
    return static_cast<int64_t>(figure) - elsewhere;
}

TEST(CountPrivateBytes, CountsEntriesWhoseSharedBitIsClear) {
    const std::vector<uint32_t> mixed = {0, 0x100, 0x5007, 0x5107};
    struct Case {
        const char* shows;
        std::vector<uint32_t> entries;
        int32_t entry_count;
        int32_t page_size;
        int64_t bytes;
    };
    const Case cases[] = {
        {"first and third have bit 8 clear", mixed, 4, 4096, 8192},
        {"no entries", mixed, 0, 4096, 0},
        {"only the first entry_count entries", mixed, 2, 4096, 4096},
        {"entry_count beyond the list stops at its end", mixed, 9, 4096, 8192},
        {"other bits do not make a page shared", {0xFFFFFEFFu}, 1, 4096, 4096},
        {"three pages, one shared", {0x1000, 0x2100, 0x3000}, 3, 4096, 8192},
        {"past 2 GiB", std::vector<uint32_t>(600000, 0), 600000, 4096, 2457600000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_private_bytes(c.entries, c.entry_count, c.page_size), c.bytes) << c.shows;
    }
}

TEST(PrivateWorkingSetBytes, TouchedMemoryIsCounted) {
    constexpr uint64_t TOUCHED_MIB = 64;
    ChildProcess small(support_program("memory_child"), {"0"});
    ChildProcess grown(support_program("memory_child"), {std::to_string(TOUCHED_MIB)});
    ASSERT_GT(small.pid(), 0);
    ASSERT_GT(grown.pid(), 0);
    const uint64_t before = private_working_set_bytes(small.pid());
    const uint64_t after = private_working_set_bytes(grown.pid());
    EXPECT_GT(before, 0u);
    EXPECT_EQ(before % 1024, 0u) << "the kernel counts whole pages";
    EXPECT_GE(after, before + (TOUCHED_MIB - 2) * MIB);
    // The touched region, found by its size and its small pages, holds the
    // touched memory, whatever else the child's runtime holds beside it.
    const int64_t region = share_of_mappings(after, grown.pid(), [](const Mapping& mapping) {
        return mapping.size() == TOUCHED_MIB * MIB && mapping.flags.find(" nh ") != std::string::npos;
    });
    const auto touched = static_cast<int64_t>(TOUCHED_MIB * MIB);
    EXPECT_GE(region, touched - RUNTIME_SLACK - counter_lag_bytes());
    EXPECT_LE(region, touched + RUNTIME_SLACK + counter_lag_bytes());
}

// A child of this process made by fork(): it writes the first `written` bytes
// of `region`, says so, and waits to be measured. Killed and reaped at the end.
class ForkedWriter {
public:
    ForkedWriter(void* region, size_t written) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            std::memset(region, 2, written);
            const char done = 1;
            (void)!::write(ready[1], &done, 1);
            for (;;) {
                ::pause();
            }
        }
        char done = 0;
        if (child > 0) {
            process_id_ = child;
            if (::read(ready[0], &done, 1) != 1) {
                stop();
            }
        }
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ForkedWriter(const ForkedWriter&) = delete;
    ForkedWriter& operator=(const ForkedWriter&) = delete;
    ~ForkedWriter() { stop(); }
    // 0 when the fork failed.
    int32_t pid() const { return process_id_; }

private:
    void stop() {
        if (process_id_ > 0) {
            ::kill(process_id_, SIGKILL);
            ::waitpid(process_id_, nullptr, 0);
            process_id_ = 0;
        }
    }
    int32_t process_id_ = 0;
};

TEST(PrivateWorkingSetBytes, MemorySharedWithAnotherProcessIsNotCounted) {
    constexpr size_t SHARED_SIZE = 64 * MIB;
    void* region =
        ::mmap(nullptr, SHARED_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    std::memset(region, 1, SHARED_SIZE);
    uint64_t child_bytes = 0;
    uint64_t own_bytes = 0;
    {
        // The child writes every page too.
        const ForkedWriter child(region, SHARED_SIZE);
        ASSERT_GT(child.pid(), 0);
        child_bytes = private_working_set_bytes(child.pid());
        own_bytes = private_working_set_bytes(static_cast<int32_t>(::getpid()));
    }
    ::munmap(region, SHARED_SIZE);

    EXPECT_GT(child_bytes, 0u);
    // The child also has the pages it shares with this process since the
    // fork (what this process owns, sanitizer shadows included); the region,
    // which both wrote, must not add to that.
    EXPECT_LT(child_bytes, own_bytes + SHARED_SIZE / 4) << "the child's share of the region";
    EXPECT_GT(own_bytes, 0u);
}

// A file of `size` bytes in a folder of its own, removed at the end of the test.
class MappedFile {
public:
    explicit MappedFile(uint64_t size) {
        std::string folder = (std::filesystem::temp_directory_path() / "tessivo-map-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            return;
        }
        folder_ = folder;
        path_ = folder + "/mapped";
        std::ofstream file(path_, std::ios::binary);
        const std::string block(MIB, 'x');
        for (uint64_t written = 0; written < size; written += block.size()) {
            file.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

constexpr uint64_t FILE_SIZE = 64 * MIB;

int64_t difference(uint64_t figure, uint64_t baseline) {
    return static_cast<int64_t>(figure) - static_cast<int64_t>(baseline);
}

// The figure counts what the process wrote into its own pages, never the
// pages of a file's cache: a big file mapped and read leaves it as it was.
TEST(PrivateWorkingSetBytes, FilePagesCountOnlyWhenTheProcessCopiedThem) {
    MappedFile file(FILE_SIZE);
    ASSERT_FALSE(file.path().empty());
    struct Case {
        const char* shows;
        const char* mode;
        int64_t counted;
    };
    constexpr auto SIZE = static_cast<int64_t>(FILE_SIZE);
    const Case cases[] = {
        {"shared read-only mapping, every page read", "read", 0},
        {"private mapping, every page read", "private-read", 0},
        {"private mapping written: the copies are the process's own", "private-write", SIZE},
        {"shared mapping written: the file's pages, written back to it", "shared-write", 0},
    };
    const int64_t slack = RUNTIME_SLACK + counter_lag_bytes();
    for (const Case& c : cases) {
        ChildProcess child(support_program("file_map_child"), {c.mode, file.path()});
        ASSERT_GT(child.pid(), 0) << c.shows;
        const uint64_t figure = private_working_set_bytes(child.pid());
        const int64_t in_file = share_of_mappings(
            figure, child.pid(), [&](const Mapping& mapping) { return mapping.path == file.path(); });
        EXPECT_GE(in_file, c.counted - slack) << c.shows;
        EXPECT_LE(in_file, c.counted + slack) << c.shows;
    }
}

// The figure is the count the kernel's page walk gives (smaps_rollup's
// Anonymous), read before and after it.
void expect_agrees_with_page_walk(int32_t process_id, int64_t slack, const std::string& shows) {
    const auto before = static_cast<int64_t>(private_working_set_bytes(process_id));
    const auto walked = static_cast<int64_t>(testing::rollup_anonymous_bytes(process_id));
    const auto after = static_cast<int64_t>(private_working_set_bytes(process_id));
    EXPECT_GT(walked, 0) << shows;
    EXPECT_GE(walked, std::min(before, after) - slack) << shows;
    EXPECT_LE(walked, std::max(before, after) + slack) << shows;
}

TEST(PrivateWorkingSetBytes, AgreesWithTheKernelsPageWalk) {
    MappedFile file(FILE_SIZE);
    ASSERT_FALSE(file.path().empty());
    struct Case {
        const char* shows;
        const char* program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"a small process", "memory_child", {"0"}},
        {"256 MiB written", "memory_child", {"256"}},
        {"a private file mapping read", "file_map_child", {"private-read", file.path()}},
        {"a private file mapping written", "file_map_child", {"private-write", file.path()}},
        {"a shared file mapping written", "file_map_child", {"shared-write", file.path()}},
    };
    for (const Case& c : cases) {
        ChildProcess child(support_program(c.program), c.arguments);
        ASSERT_GT(child.pid(), 0) << c.shows;
        expect_agrees_with_page_walk(child.pid(), counter_lag_bytes(), c.shows);
    }

    // Both sides of a fork, each having written a private region they shared at first.
    constexpr size_t REGION_SIZE = 32 * MIB;
    void* region = ::mmap(nullptr, REGION_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    std::memset(region, 1, REGION_SIZE);
    {
        const ForkedWriter child(region, REGION_SIZE / 2);
        ASSERT_GT(child.pid(), 0);
        expect_agrees_with_page_walk(child.pid(), counter_lag_bytes(), "the child of a fork");
        // This process goes on allocating as the test runs.
        expect_agrees_with_page_walk(static_cast<int32_t>(::getpid()), counter_lag_bytes() + RUNTIME_SLACK,
                                     "the parent of a fork");
    }
    ::munmap(region, REGION_SIZE);
}

TEST(PrivateWorkingSetBytes, AgreesWithTheKernelsPageWalkWhileTheTargetGrows) {
    // Three threads touch fresh pages and never free them, so the walk lies
    // between the counts read before and after it.
    ChildProcess growing(support_program("memory_child"), {"0", "grow", "3"});
    ASSERT_GT(growing.pid(), 0);
    const uint64_t first = private_working_set_bytes(growing.pid());
    // At least this many rounds, and on until the target has grown by a few
    // MiB while it was read (a busy machine lets its threads run seldom).
    constexpr int ROUNDS = 200;
    constexpr int MOST_ROUNDS = 20'000;
    constexpr uint64_t GROWTH = 4 * MIB;
    int outside = 0;
    int round = 0;
    for (; round < MOST_ROUNDS && (round < ROUNDS || private_working_set_bytes(growing.pid()) < first + GROWTH);
         ++round) {
        const auto before = static_cast<int64_t>(private_working_set_bytes(growing.pid()));
        const auto walked = static_cast<int64_t>(testing::rollup_anonymous_bytes(growing.pid()));
        const auto after = static_cast<int64_t>(private_working_set_bytes(growing.pid()));
        if (walked < before - counter_lag_bytes() || walked > after + counter_lag_bytes()) {
            ++outside;
            ADD_FAILURE() << "round " << round << ": walk " << walked << " outside " << before << " .. " << after;
        }
    }
    EXPECT_EQ(outside, 0) << "of " << round << " rounds";
    EXPECT_GE(private_working_set_bytes(growing.pid()), first + GROWTH) << "the target grew meanwhile";
}

TEST(PrivateWorkingSetBytes, AnotherProcessMappingTheSameFileChangesNothing) {
    MappedFile file(FILE_SIZE);
    ASSERT_FALSE(file.path().empty());
    ChildProcess first(support_program("file_map_child"), {"read", file.path()});
    ASSERT_GT(first.pid(), 0);
    const uint64_t alone = private_working_set_bytes(first.pid());
    uint64_t beside_second = 0;
    {
        ChildProcess second(support_program("file_map_child"), {"read", file.path()});
        ASSERT_GT(second.pid(), 0);
        beside_second = private_working_set_bytes(first.pid());
    }
    const uint64_t alone_again = private_working_set_bytes(first.pid());
    EXPECT_GT(alone, 0u);
    EXPECT_LT(alone, FILE_SIZE / 4) << "the file's pages are not the process's";
    // An idle process keeps its figure, but for a page or two that a runtime
    // (a sanitizer's, for one) may still touch after "ready".
    constexpr int64_t IDLE_SLACK = 256 * 1024;
    EXPECT_LE(std::abs(difference(beside_second, alone)), IDLE_SLACK) << beside_second << " beside " << alone;
    EXPECT_LE(std::abs(difference(alone_again, alone)), IDLE_SLACK) << alone_again << " after " << alone;
}

TEST(PrivateWorkingSetBytes, NoReadingIsZero) {
    ChildProcess ended(support_program("memory_child"), {"16"});
    ChildProcess zombie(support_program("memory_child"), {"16"});
    ASSERT_GT(ended.pid(), 0);
    ASSERT_GT(zombie.pid(), 0);
    zombie.kill_without_reaping();
    struct Case {
        const char* shows;
        int32_t process_id;
    };
    const Case cases[] = {
        {"exited but not yet reaped: its memory is gone", zombie.pid()},
        {"a child that exited and was reaped", ended.stop()},
        {"an id above any the kernel hands out", INT32_MAX},
        {"id 0", 0},
        {"a negative id", -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(private_working_set_bytes(c.process_id), 0u) << c.shows;
    }
}

}  // namespace
}  // namespace tessivo
