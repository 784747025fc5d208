// The kernel side of the allocation trace: uprobes on one process's allocator.
// Each block allocated while the probes are in place is kept with its size and
// the user stack that asked for it; a free forgets it. What is still kept at
// the end is live. Built with clang -target bpf; needs no kernel headers of the
// running kernel (nothing of the kernel's is read).
#include <linux/bpf.h>
#include <linux/ptrace.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "tracer/linux/allocations_shared.h"

char LICENSE[] SEC("license") = "GPL";

// Set by the loader once every probe is in place, cleared before the first is
// taken out: placing and removing them take a second or so, and the trace
// is to begin and end at one moment for every probe alike.
__u32 tracing = 0;

// The call in progress on a thread: from an allocator's entry to its return.
// Only the outermost call is a block: operator new calls malloc, a large
// malloc calls mmap. A return is that call's own when the stack pointer is
// back where the call found it (the return address popped): an inner call's
// return comes deeper, and so does one whose entry was not yet probed.
struct pending_call {
    __u64 size;
    __u64 old_block;     // realloc's block
    __u64 result_at;     // posix_memalign's out-parameter
    __u64 stack_at;      // the stack pointer at the entry
    __u64 ignored;       // a mapping of a file: not a block of memory
};

struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __uint(max_entries, 65536);
    __type(key, __u32);  // thread id
    __type(value, struct pending_call);
} pending SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __uint(max_entries, TRACE_MOST_BLOCKS);
    __type(key, __u64);  // the block's address
    __type(value, struct live_block);
} blocks SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, TRACE_MOST_STACKS);
    __type(key, __s32);  // stack id
    __type(value, struct stack_total);
} totals SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_STACK_TRACE);
    __uint(max_entries, TRACE_MOST_STACKS);
    __uint(key_size, sizeof(__u32));
    __uint(value_size, TRACE_MOST_FRAMES * sizeof(__u64));
} stacks SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, COUNT_KINDS);
    __type(key, __u32);
    __type(value, __u64);
} counts SEC(".maps");

static void count(__u32 kind, __u64 amount) {
    __u64* value = bpf_map_lookup_elem(&counts, &kind);
    if (value) {
        *value += amount;
    }
}

static __u32 thread_id(void) { return (__u32)bpf_get_current_pid_tgid(); }

static int enter_call(struct pt_regs* ctx, __u64 size, __u64 old_block, __u64 result_at, __u64 ignored) {
    if (!tracing) {
        return 0;
    }
    const __u32 thread = thread_id();
    const __u64 stack_at = PT_REGS_SP(ctx);
    struct pending_call* call = bpf_map_lookup_elem(&pending, &thread);
    // A call deeper in the stack is made inside the pending one; one at or
    // above it means the pending call never returned (an exception left it).
    if (call && stack_at < call->stack_at) {
        return 0;
    }
    struct pending_call fresh = {
        .size = size, .old_block = old_block, .result_at = result_at, .stack_at = stack_at, .ignored = ignored};
    bpf_map_update_elem(&pending, &thread, &fresh, BPF_ANY);
    return 0;
}

static void forget(__u64 block) {
    if (!tracing || block == 0) {
        return;
    }
    if (bpf_map_delete_elem(&blocks, &block) == 0) {
        count(COUNT_FREES, 1);
    } else {
        count(COUNT_UNKNOWN_FREES, 1);
    }
}

static void keep(struct pt_regs* ctx, __u64 block, __u64 size) {
    struct live_block entry = {.size = size};
    entry.stack_id = bpf_get_stackid(ctx, &stacks, BPF_F_USER_STACK);
    if (entry.stack_id < 0) {
        count(COUNT_LOST_STACKS, 1);
        entry.stack_id = -1;
    }
    count(COUNT_ALLOCATIONS, 1);
    if (bpf_map_update_elem(&blocks, &block, &entry, BPF_ANY) != 0) {
        count(COUNT_LOST_BLOCKS, 1);
    }
    struct stack_total* total = bpf_map_lookup_elem(&totals, &entry.stack_id);
    if (total) {
        __sync_fetch_and_add(&total->bytes, size);
        __sync_fetch_and_add(&total->blocks, 1);
    } else {
        struct stack_total first = {.bytes = size, .blocks = 1};
        if (bpf_map_update_elem(&totals, &entry.stack_id, &first, BPF_NOEXIST) != 0) {
            total = bpf_map_lookup_elem(&totals, &entry.stack_id);
            if (total) {
                __sync_fetch_and_add(&total->bytes, size);
                __sync_fetch_and_add(&total->blocks, 1);
            } else {
                count(COUNT_LOST_TOTALS, 1);
            }
        }
    }
}

// The return of an allocator call: the outermost one records its block.
static int leave(struct pt_regs* ctx, __u64 block) {
    const __u32 thread = thread_id();
    struct pending_call* call = bpf_map_lookup_elem(&pending, &thread);
    if (!call) {
        return 0;  // entered before the trace began
    }
    if (PT_REGS_SP(ctx) != call->stack_at + sizeof(__u64)) {
        return 0;  // an inner call's return
    }
    struct pending_call done = *call;
    bpf_map_delete_elem(&pending, &thread);
    if (!tracing || done.ignored) {
        return 0;
    }
    if (done.result_at != 0) {
        // posix_memalign returns 0 and puts the block where it was told.
        if (block != 0 || bpf_probe_read_user(&block, sizeof block, (void*)done.result_at) != 0) {
            return 0;
        }
    }
    if (done.old_block != 0 && (block != 0 || done.size == 0)) {
        forget(done.old_block);  // realloc moved or freed the block
    }
    if (block != 0 && block != (__u64)-1) {
        keep(ctx, block, done.size);
    }
    return 0;
}

SEC("uprobe")
int BPF_KPROBE(malloc_enter, __u64 size) { return enter_call(ctx, size, 0, 0, 0); }

SEC("uprobe")
int BPF_KPROBE(calloc_enter, __u64 count, __u64 size) { return enter_call(ctx, count * size, 0, 0, 0); }

SEC("uprobe")
int BPF_KPROBE(realloc_enter, __u64 block, __u64 size) { return enter_call(ctx, size, block, 0, 0); }

SEC("uprobe")
int BPF_KPROBE(aligned_enter, __u64 alignment, __u64 size) { return enter_call(ctx, size, 0, 0, 0); }

SEC("uprobe")
int BPF_KPROBE(posix_memalign_enter, __u64 result_at, __u64 alignment, __u64 size) {
    return enter_call(ctx, size, 0, result_at, 0);
}

// Only anonymous mappings are memory the program asked for.
#define MAP_ANONYMOUS_FLAG 0x20

SEC("uprobe")
int BPF_KPROBE(mmap_enter, __u64 address, __u64 length, __u64 protection, __u64 flags) {
    return enter_call(ctx, length, 0, 0, (flags & MAP_ANONYMOUS_FLAG) == 0);
}

SEC("uretprobe")
int BPF_KRETPROBE(allocation_return, __u64 block) { return leave(ctx, block); }

SEC("uprobe")
int BPF_KPROBE(free_enter, __u64 block) {
    forget(block);
    return 0;
}

SEC("uprobe")
int BPF_KPROBE(munmap_enter, __u64 address) {
    forget(address);
    return 0;
}
