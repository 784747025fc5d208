#pragma once
// What the kernel side of the allocation trace and its loader both read:
// the sizes of the maps and the layout of their values. Plain C.
#ifdef __cplusplus
#include <cstdint>
typedef std::uint64_t trace_u64;
typedef std::int32_t trace_s32;
#else
typedef __u64 trace_u64;
typedef __s32 trace_s32;
#endif

// Blocks live at once that the trace can follow; its map grows as they come
// (about 80 bytes of kernel memory each).
#define TRACE_MOST_BLOCKS (1024 * 1024)
// Distinct call stacks, each of up to TRACE_MOST_FRAMES return addresses.
#define TRACE_MOST_STACKS 16384
#define TRACE_MOST_FRAMES 64

struct live_block {
    trace_u64 size;
    trace_s32 stack_id;  // -1: the stack could not be taken
    trace_s32 pad;
};

struct stack_total {
    trace_u64 bytes;   // allocated during the trace from this stack
    trace_u64 blocks;
};

enum count_kind {
    COUNT_ALLOCATIONS,
    COUNT_FREES,          // of blocks allocated during the trace
    COUNT_UNKNOWN_FREES,  // of blocks allocated before it
    COUNT_LOST_BLOCKS,    // the block map was full
    COUNT_LOST_STACKS,    // the stack could not be taken or stored
    COUNT_LOST_TOTALS,    // the map of totals was full
    COUNT_KINDS
};
