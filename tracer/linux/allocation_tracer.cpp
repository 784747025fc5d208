// The trace on Linux: an eBPF program (allocations.bpf.c, loaded through its
// generated skeleton) on uprobes of one process's allocator.
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "tracer/allocation_trace.h"
#include "tracer/linux/allocations.skel.h"
#include "tracer/linux/allocations_shared.h"
#include "tracer/linux/process_files.h"
#include "tracer/linux/symbols.h"

namespace tessivo::tracer {

namespace {

// libbpf's own messages would interleave with the report; the last warning is
// kept for the error line instead.
std::string last_library_message;
int keep_library_message(enum libbpf_print_level level, const char* format, va_list arguments) {
    if (level == LIBBPF_WARN) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        last_library_message = text;
        while (!last_library_message.empty() &&
               (last_library_message.back() == '\n' || last_library_message.back() == ' ')) {
            last_library_message.pop_back();
        }
    }
    return 0;
}

struct Probe {
    bpf_program* program;
    const char* function;
    bool is_return;
    bool required;  // without it the trace would mislead
    std::string path;  // the file as the process maps it
};

class Attachment {
public:
    Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() { detach(); }

    // The file is reached through the process's root: it may live in another mount namespace.
    bool attach(const Probe& probe, int32_t process_id, std::string& error) {
        const std::string path = "/proc/" + std::to_string(process_id) + "/root" + probe.path;
        LIBBPF_OPTS(bpf_uprobe_opts, options, .retprobe = probe.is_return, .func_name = probe.function);
        bpf_link* link = bpf_program__attach_uprobe_opts(probe.program, process_id, path.c_str(), 0, &options);
        if (link == nullptr) {
            if (probe.required) {
                const int cause = errno;
                error = std::string("cannot place a probe on ") + probe.function + " in " + probe.path + ": " +
                        std::strerror(cause);
                if (cause == EACCES || cause == EPERM) {
                    error += " (the kernel allows uprobes to root with CAP_SYS_ADMIN only)";
                } else if (cause == ENOENT) {
                    error += " (the file has no such symbol: an allocator this trace does not know, or a "
                             "stripped static program)";
                }
                return false;
            }
            return true;
        }
        links_.push_back(link);
        return true;
    }
    // In the reverse order of placing.
    void detach() {
        for (auto link = links_.rbegin(); link != links_.rend(); ++link) {
            bpf_link__destroy(*link);
        }
        links_.clear();
    }
    std::size_t size() const { return links_.size(); }

private:
    std::vector<bpf_link*> links_;
};

// The probes of the allocators, in the order they are placed: frees first,
// then returns, then entries; among the entries, the outer calls before those
// they make (operator new calls malloc, realloc of nothing calls malloc, a
// large malloc calls mmap). The trace is switched on once all are in place,
// but a call in progress then is seen in part: this order leaves it out.
std::vector<Probe> probes_in_order(allocations_bpf& skeleton, const std::vector<ProbeSite>& sites) {
    auto& p = skeleton.progs;
    // Without operator new's probes its caller would be skipped: it keeps no frame pointer.
    static constexpr const char* NEW_FUNCTIONS[] = {"_Znwm", "_Znam"};
    static constexpr const char* C_FUNCTIONS[] = {"realloc", "calloc", "aligned_alloc", "memalign",
                                                  "posix_memalign", "malloc"};
    bpf_program* const c_entries[] = {p.realloc_enter, p.calloc_enter, p.aligned_enter, p.aligned_enter,
                                      p.posix_memalign_enter, p.malloc_enter};
    std::vector<Probe> frees;
    std::vector<Probe> returns;
    std::vector<Probe> new_entries;
    std::vector<Probe> c_entries_placed;
    for (const ProbeSite& site : sites) {
        const bool c_allocator = site.allocator != "libstdc++";
        const bool libc = site.allocator == "glibc";
        if (c_allocator) {
            frees.push_back({p.free_enter, "free", false, true, site.path});
            if (libc) {
                frees.push_back({p.munmap_enter, "munmap", false, false, site.path});
            }
            for (std::size_t at = 0; at < std::size(C_FUNCTIONS); ++at) {
                const bool is_malloc = std::strcmp(C_FUNCTIONS[at], "malloc") == 0;
                returns.push_back({p.allocation_return, C_FUNCTIONS[at], true, is_malloc, site.path});
                c_entries_placed.push_back({c_entries[at], C_FUNCTIONS[at], false, is_malloc, site.path});
            }
            if (libc) {
                returns.push_back({p.allocation_return, "mmap", true, false, site.path});
                c_entries_placed.push_back({p.mmap_enter, "mmap", false, false, site.path});
            }
        }
        if (site.replaces_new) {
            for (const char* function : NEW_FUNCTIONS) {
                returns.push_back({p.allocation_return, function, true, false, site.path});
                new_entries.push_back({p.malloc_enter, function, false, false, site.path});
            }
        }
    }
    std::vector<Probe> all = std::move(frees);
    for (std::vector<Probe>* part : {&returns, &new_entries, &c_entries_placed}) {
        all.insert(all.end(), part->begin(), part->end());
    }
    return all;
}

std::string describe_sites(const std::vector<ProbeSite>& sites) {
    std::string text;
    for (const ProbeSite& site : sites) {
        text += (text.empty() ? "" : " and ") + site.allocator + " (" + site.path + ")";
    }
    return text;
}

// The kernel's own account of a map's memory, from its descriptor's fdinfo.
uint64_t map_memory(int descriptor) {
    std::string info;
    if (!read_small_file("/proc/self/fdinfo/" + std::to_string(descriptor), info)) {
        return 0;
    }
    const std::size_t at = info.find("memlock:");
    return at == std::string::npos ? 0 : std::strtoull(info.c_str() + at + 8, nullptr, 10);
}

void read_counts(allocations_bpf& skeleton, TraceCounts& counts) {
    const int processors = libbpf_num_possible_cpus();
    if (processors <= 0) {
        return;
    }
    std::vector<uint64_t> values(static_cast<std::size_t>(processors));
    uint64_t* targets[COUNT_KINDS] = {&counts.allocations, &counts.frees, &counts.unknown_frees,
                                      &counts.lost_blocks, &counts.lost_stacks, &counts.lost_totals};
    for (uint32_t kind = 0; kind < COUNT_KINDS; ++kind) {
        if (bpf_map__lookup_elem(skeleton.maps.counts, &kind, sizeof kind, values.data(),
                                 values.size() * sizeof(uint64_t), 0) == 0) {
            for (const uint64_t value : values) {
                *targets[kind] += value;
            }
        }
    }
}

// Calls `take(key, value)` for each entry of a hash map.
template <typename Key, typename Value, typename Take>
void for_each_entry(const bpf_map* map, Take take) {
    Key key{};
    Key next{};
    const Key* previous = nullptr;
    while (bpf_map__get_next_key(map, previous, &next, sizeof next) == 0) {
        Value value{};
        if (bpf_map__lookup_elem(map, &next, sizeof next, &value, sizeof value, 0) == 0) {
            take(next, value);
        }
        key = next;
        previous = &key;
    }
}

// The live blocks and the totals gathered by stack id.
std::map<int32_t, StackUsage> gather_stacks(allocations_bpf& skeleton) {
    std::map<int32_t, StackUsage> by_id;
    for_each_entry<uint64_t, live_block>(skeleton.maps.blocks, [&by_id](uint64_t, const live_block& block) {
        StackUsage& usage = by_id[block.stack_id];
        usage.live_bytes += block.size;
        usage.live_blocks += 1;
    });
    for_each_entry<int32_t, stack_total>(skeleton.maps.totals, [&by_id](int32_t stack_id, const stack_total& total) {
        if (const auto found = by_id.find(stack_id); found != by_id.end()) {
            found->second.allocated_bytes = total.bytes;
            found->second.allocated_blocks = total.blocks;
        }
    });
    return by_id;
}

// Where every thread's stack begins: nothing lies below these.
bool is_stack_bottom(const std::string& function) {
    static constexpr const char* BOTTOMS[] = {"__libc_start_call_main", "__libc_start_main", "_start",
                                              "start_thread", "clone", "clone3"};
    return std::any_of(std::begin(BOTTOMS), std::end(BOTTOMS),
                       [&function](const char* bottom) { return function == bottom; });
}

// The frames of a stack, described, cut after the first function that has
// not set its frame pointer up at its call (what the kernel found below it is
// not its caller, or nothing at all). `by_address`: a stop was asked for
// while the report was being made: the frames as bare addresses.
void describe_frames(allocations_bpf& skeleton, int32_t stack_id, Symbols& symbols, StackUsage& usage,
                     bool by_address) {
    std::array<uint64_t, TRACE_MOST_FRAMES> addresses{};
    if (stack_id < 0 || bpf_map__lookup_elem(skeleton.maps.stacks, &stack_id, sizeof stack_id, addresses.data(),
                                             sizeof addresses, 0) != 0) {
        usage.no_stack = true;
        return;
    }
    for (std::size_t at = 0; at < addresses.size() && addresses[at] != 0; ++at) {
        if (by_address) {
            Frame bare;
            bare.address = addresses[at];
            usage.frames.push_back(bare);
            continue;
        }
        usage.frames.push_back(symbols.describe(addresses[at]));
        const Frame& frame = usage.frames.back();
        if (is_stack_bottom(frame.function)) {
            break;  // below it, only what the walk made of the registers the kernel started it with
        }
        if (!symbols.keeps_frame_pointer(addresses[at])) {
            usage.cut_after = frame.function.empty() ? (frame.module.empty() ? std::string("?") : frame.module)
                                                     : frame.function;
            break;
        }
    }
}

// The allocator's functions of the process, chosen from the files it maps.
std::vector<ProbeSite> sites_of(const std::string& proc, const std::string& maps_text) {
    char executable[4096] = {};
    const ssize_t length = ::readlink((proc + "/exe").c_str(), executable, sizeof executable - 1);
    return choose_probe_sites(parse_mapped_files(maps_text), length > 0 ? std::string(executable, length) : "",
                              length > 0 && defines_function(proc + "/exe", "malloc"));
}

// Loads the tracer's program and places its probes; nullptr and `error` when
// the kernel refused. A stop requested meanwhile ends the placing: the trace
// then ends at once and reports.
allocations_bpf* place_probes(const std::vector<ProbeSite>& sites, int32_t process_id, Attachment& attachment,
                              std::string& error) {
    libbpf_set_print(keep_library_message);
    allocations_bpf* skeleton = allocations_bpf__open_and_load();
    if (skeleton == nullptr) {
        const int cause = errno;
        error = std::string("the kernel refused the tracer's program: ") + std::strerror(cause);
        if (!last_library_message.empty()) {
            error += " (" + last_library_message + ")";
        }
        return nullptr;
    }
    for (const Probe& probe : probes_in_order(*skeleton, sites)) {
        if (stop_pending()) {
            break;
        }
        if (!attachment.attach(probe, process_id, error)) {
            attachment.detach();
            allocations_bpf__destroy(skeleton);
            return nullptr;
        }
    }
    return skeleton;
}

// Waits out the trace. The maps are read again now and then: the symbols of
// a library loaded during the trace, and of a process that ends before it does.
void follow(const TraceRequest& request, const std::string& proc, Symbols& symbols, TraceResult& result) {
    const int64_t start = now_ms();
    const int64_t end = start + request.duration_ms;
    while (true) {
        if (!request.wait(std::min<int64_t>(end - now_ms(), 1000))) {
            result.stopped = true;
            break;
        }
        std::string fresh;
        if (!process_running(request.process_id) || !read_small_file(proc + "/maps", fresh) || fresh.empty()) {
            result.target_ended = true;
            break;
        }
        symbols.update(fresh);
        if (now_ms() >= end) {
            break;
        }
    }
    result.seconds = static_cast<double>(now_ms() - start) / 1000;
}

// What the kernel's maps hold at the end, the stacks named. A stop requested
// while naming leaves the rest by address.
void collect(allocations_bpf& skeleton, Symbols& symbols, TraceResult& result) {
    read_counts(skeleton, result.counts);
    for (bpf_map* map : {skeleton.maps.blocks, skeleton.maps.totals, skeleton.maps.stacks, skeleton.maps.pending,
                         skeleton.maps.counts}) {
        result.kernel_bytes += map_memory(bpf_map__fd(map));
    }
    std::map<int32_t, StackUsage> by_id = gather_stacks(skeleton);
    take_pending_stops();
    for (auto& [stack_id, usage] : by_id) {
        if (usage.live_blocks > 0) {
            result.naming_stopped = result.naming_stopped || stop_pending();
            describe_frames(skeleton, stack_id, symbols, usage, result.naming_stopped);
            result.stacks.push_back(std::move(usage));
        }
    }
}

}  // namespace

TraceResult trace_allocations(const TraceRequest& request) {
    TraceResult result;
    const int32_t process_id = request.process_id;
    const std::string proc = "/proc/" + std::to_string(process_id);
    if (!process_running(process_id)) {
        result.error = "no process has the id " + std::to_string(process_id);
        return result;
    }
    if (::geteuid() != 0) {
        result.error =
            "tracing allocations needs root: the kernel places uprobes for CAP_SYS_ADMIN only (run it with sudo)";
        return result;
    }
    std::string maps_text;
    if (!read_small_file(proc + "/maps", maps_text) || maps_text.empty()) {
        result.error = "cannot read the mapped files of process " + std::to_string(process_id);
        return result;
    }
    const std::vector<ProbeSite> sites = sites_of(proc, maps_text);
    if (sites.empty()) {
        result.error = "no allocator found in process " + std::to_string(process_id) +
                       ": it maps neither the C library nor jemalloc or tcmalloc, and its program has no malloc";
        return result;
    }
    result.allocator = describe_sites(sites);
    Attachment attachment;
    allocations_bpf* skeleton = place_probes(sites, process_id, attachment, result.error);
    if (skeleton == nullptr) {
        return result;
    }
    skeleton->bss->tracing = 1;
    if (request.started) {
        request.started(result.allocator);
    }
    // The files are opened while the process maps them, and kept.
    Symbols symbols(maps_text, process_id);
    follow(request, proc, symbols, result);
    skeleton->bss->tracing = 0;
    attachment.detach();  // about 60 ms a probe: the kernel waits for each to be out of use
    collect(*skeleton, symbols, result);
    allocations_bpf__destroy(skeleton);
    rank_stacks(result.stacks);
    return result;
}

}  // namespace tessivo::tracer
