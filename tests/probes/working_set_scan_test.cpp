// The working-set scan over pointer-sized entries, as a 64-bit system writes
// them: only bit 8 (Shared) decides, whatever the page number above it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "probes/memory_probe.h"

namespace tessivo {
namespace {

TEST(CountPrivateBytes64, CountsEntriesWhoseSharedBitIsClear) {
    constexpr uint64_t HIGH_PAGE = 0x7FFF'FFFF'F000;  // a page number beyond 32 bits
    struct Case {
        const char* shows;
        std::vector<uint64_t> entries;
        std::size_t entry_count;
        int32_t page_size;
        int64_t bytes;
    };
    const Case cases[] = {
        {"two of four private", {0, 0x100, 0x5007, 0x5107}, 4, 4096, 8192},
        {"no entries", {}, 0, 4096, 0},
        {"a page number beyond 32 bits does not count as shared", {HIGH_PAGE | 0x7, HIGH_PAGE | 0x107}, 2, 4096, 4096},
        {"bits above 31 set, bit 8 clear", {0xFFFF'FFFF'0000'0000}, 1, 4096, 4096},
        {"the count the system reported ends the scan", {0, 0, 0, 0}, 2, 4096, 8192},
        {"a count beyond the buffer stops at its end", {0, 0x100}, 9, 4096, 4096},
        {"large pages", {0, 0}, 2, 2 * 1024 * 1024, 4 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_private_bytes(std::span<const uint64_t>(c.entries), c.entry_count, c.page_size), c.bytes)
            << c.shows;
    }
}

TEST(CountPrivateBytes64, HoldsTwoGibibytesAndMore) {
    // 600000 private 4 KiB pages are 2.29 GiB: beyond a signed 32-bit count.
    const std::vector<uint64_t> entries(600'000, 0x1000);
    EXPECT_EQ(count_private_bytes(std::span<const uint64_t>(entries), entries.size(), 4096),
              int64_t{600'000} * 4096);
}

}  // namespace
}  // namespace tessivo
