#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tessivo {

// Private working set in bytes: the resident pages the process allocated and
// wrote (copy-on-written pages of its files included), never the pages of a
// file's cache, so that the figure does not move when other processes map the
// same files.
// 0 when no reading could be made. 64 bits, so that 2 GiB and more still fit.
uint64_t private_working_set_bytes(int32_t process_id);

// page_size times the number of entries, among the first entry_count, whose
// Shared bit (0x100) is clear.
int64_t count_private_bytes(std::span<const uint32_t> entries, int32_t entry_count,
                            int32_t page_size);
// The same over pointer-sized entries, as a 64-bit system writes its
// working-set list (the Shared bit is bit 8 there too).
int64_t count_private_bytes(std::span<const uint64_t> entries, std::size_t entry_count,
                            int32_t page_size);

}  // namespace tessivo
