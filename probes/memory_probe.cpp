#include "probes/memory_probe.h"

#include <algorithm>

#include "probes/platform.h"

namespace tessivo {

uint64_t private_working_set_bytes(int32_t process_id) {
    // On Linux the kernel sums the anonymous pages itself (smaps_rollup), which
    // costs a fraction of a walk over every resident page from here; on Windows
    // the platform counts the working-set list with count_private_bytes.
    return platform::private_resident_bytes(process_id);
}

namespace {

template <typename Entry>
int64_t count_private(std::span<const Entry> entries, std::size_t entry_count, int32_t page_size) {
    static constexpr Entry SHARED_BIT = 0x100;
    int64_t sum = 0;
    for (const Entry entry : entries.first(std::min(entries.size(), entry_count))) {
        if ((entry & SHARED_BIT) == 0) {
            sum += page_size;
        }
    }
    return sum;
}

}  // namespace

int64_t count_private_bytes(std::span<const uint32_t> entries, int32_t entry_count,
                            int32_t page_size) {
    return count_private(entries, entry_count <= 0 ? 0 : static_cast<std::size_t>(entry_count), page_size);
}

int64_t count_private_bytes(std::span<const uint64_t> entries, std::size_t entry_count,
                            int32_t page_size) {
    return count_private(entries, entry_count, page_size);
}

}  // namespace tessivo
