#pragma once
// Where a running process grows, by call stack. Two traces: the growth trace
// (the pages it first touches, the descriptors it opens, the threads it
// starts and the mappings it makes during a while, each kept if still there
// at its end) and the allocation trace (its allocator's calls, and the blocks
// from that while still live at its end). The traces themselves are platform
// services (perf events and eBPF uprobes on Linux) built only where their
// tools were found; the rest is platform-free.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo::tracer {

// One return address of a call stack, with what debug information tells of it.
struct Frame {
    uint64_t address = 0;
    std::string function;  // demangled; empty: no symbol covers it
    std::string file;      // empty: no line information
    int32_t line = 0;
    std::string module;    // the file mapped at the address; empty: none
    uint64_t offset = 0;   // from the start of the module's file
};

// What grew. Memory and mappings are counted in bytes, the others one by one.
enum class GrowthKind { memory, open_files, threads, mappings };
// "memory", "open_files", "threads", "mappings": the names the JSON report uses.
const char* kind_name(GrowthKind kind);
bool counted_in_bytes(GrowthKind kind);

// What one call stack left behind during the trace.
struct StackUsage {
    GrowthKind kind = GrowthKind::memory;
    uint64_t live_count = 0;  // descriptors or threads (open_files, threads)
    uint64_t live_bytes = 0;  // still allocated at the end
    uint64_t live_blocks = 0;
    uint64_t allocated_bytes = 0;  // all allocated during the trace
    uint64_t allocated_blocks = 0;
    std::vector<Frame> frames;  // innermost (the allocator's caller) first
    // The function past which the frames cannot be trusted: it keeps no frame
    // pointer, and the kernel walks only frame pointers. Empty: all are sound.
    std::string cut_after;
    bool no_stack = false;  // the kernel could not take the stack
    // Unwound: the stack went on past the copy of it the kernel took.
    bool deeper_than_copy = false;
};

struct TraceCounts {
    uint64_t allocations = 0;
    uint64_t frees = 0;           // of blocks allocated during the trace
    uint64_t unknown_frees = 0;   // of blocks allocated before it
    uint64_t lost_blocks = 0;     // not followed: the kernel's map was full
    uint64_t lost_stacks = 0;     // allocations whose stack could not be taken
    uint64_t lost_totals = 0;     // allocations left out of their stack's total
};

// The growth trace's own account of what it saw and missed.
struct GrowthCounts {
    uint64_t samples = 0;       // page faults and system calls sampled
    uint64_t lost_samples = 0;  // dropped by the kernel: the buffer was full
    uint64_t throttled = 0;     // times the kernel paused the sampling (its sample rate limit)
    uint32_t stack_copy_bytes = 0;  // the top of the user stack copied with each sample
    uint32_t execs = 0;          // the process ran a new program during the trace
    uint32_t threads_followed = 0;
};

enum class TraceMode { allocations, growth };

struct TraceResult {
    TraceMode mode = TraceMode::allocations;
    std::string error;      // non-empty: nothing was traced, and why (one line)
    // Growth trace: the kinds it could not trace, and why (one line); empty: none.
    std::string kinds_missing;
    GrowthCounts growth;
    uint64_t user_bytes = 0;  // the tracer's own buffers (growth trace)
    std::string allocator;  // what was probed, for people ("glibc's malloc in /usr/lib/...")
    std::vector<StackUsage> stacks;  // largest live first
    TraceCounts counts;
    double seconds = 0;          // how long the probes were in place
    bool target_ended = false;   // the process ended during the trace
    bool stopped = false;        // the trace was ended early on request
    bool naming_stopped = false;  // a stop came while the frames were named: the rest are bare addresses
    uint64_t kernel_bytes = 0;   // the kernel memory the trace's maps held at its end
};

struct TraceRequest {
    int32_t process_id = 0;
    int64_t duration_ms = 0;
    // Waits the given milliseconds; false when a stop was requested meanwhile
    // (Ctrl-C), at once.
    std::function<bool(int64_t milliseconds)> wait;
    // Told once the probes are in place, with what they probe.
    std::function<void(const std::string& allocator)> started;
};

// Traces the process for the request's duration, or until it ends or a stop
// is requested. Never throws: failures come back in `error`.
TraceResult trace_allocations(const TraceRequest& request);
// The growth trace, the same way.
TraceResult trace_growth(const TraceRequest& request);

// What the kernel answered a request to trace a process, and what the
// refusal depends on.
struct SamplingAccess {
    int cause = 0;          // the kernel's error number
    bool root = false;      // the tracer runs as root
    bool sampling = true;   // perf_event_open refused; else reading the process's own files did
    int64_t paranoid = 2;   // /proc/sys/kernel/perf_event_paranoid
    int64_t user_id = 0;    // the tracer's user
    int64_t owner_id = -1;  // the user the process runs as (one of its ids other than ours); -1: unknown
};
// Why the trace cannot be made, in one line for people: `what` is what was
// refused ("sample the page faults", "read the mapped files").
std::string refusal_text(const SamplingAccess& access, const std::string& what, int32_t process_id);

// The allocator functions to probe in one process, chosen from its mapped files.
struct ProbeSite {
    std::string path;  // the file as the process maps it
    std::string allocator;  // "jemalloc", "tcmalloc", "glibc", "libstdc++", "the program"
    bool replaces_new = false;  // also holds its own operator new and delete
};
struct MappedFile {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    uint64_t inode = 0;
    bool executable = false;
    bool writable = false;
    std::string path;  // as the kernel names it: " (deleted)" at its end once deleted
};
// The lines of /proc/PID/maps that map a file; other lines are left out.
std::vector<MappedFile> parse_mapped_files(std::string_view maps_text);
// Where the allocator of a process with these mapped files lives: a preloaded
// jemalloc or tcmalloc first, then the process's own program (`executable`)
// when it defines malloc itself (`program_has_malloc`: every malloc of the
// process then goes to it) or maps no C library (a static program), else the
// C library; with the C++ library's operator new beside either of the last
// two. Empty when nothing fits.
std::vector<ProbeSite> choose_probe_sites(const std::vector<MappedFile>& files, const std::string& executable,
                                          bool program_has_malloc);

// The stacks ordered by kind (memory, mappings, open files, threads), then
// largest live first (then allocated bytes), without those that hold nothing live.
void rank_stacks(std::vector<StackUsage>& stacks);
// A text for people: a header, then each stack with its figures and frames.
// `limit`: most stacks shown (0: all).
std::string report_text(const TraceResult& result, int32_t process_id, std::size_t limit);
// The same as one JSON object.
std::string report_json(const TraceResult& result, int32_t process_id);

}  // namespace tessivo::tracer
