#pragma once
// What a process holds besides its private memory, read beside it: threads,
// descriptors or handles, swapped and shared memory, and the split of the
// private figure by kind of mapping. The platform reads the facts
// (probes/<os>/resource_services.cpp); the table below names them for every
// output.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessivo {

enum class Resource {
    threads,
    open_files,        // descriptors the process holds open
    swap_kb,           // its anonymous pages swapped out
    shared_kb,         // its resident shared memory (memfd, /dev/shm, shared anonymous mappings)
    handles,           // kernel object handles (Windows)
    gdi_objects,       // Windows
    user_objects,      // Windows
    private_bytes_kb,  // the commit charge (Windows' "Private Bytes")
};
inline constexpr std::size_t RESOURCE_COUNT = 8;

struct ResourceInfo {
    const char* name;         // CSV column and JSON key: "open_files"
    const char* label;        // in the text: "open files"
    bool kilobytes;           // a size in KB; else a count
    const char* metric;       // the Prometheus series: "tessivo_open_fds"
    const char* metric_help;
    const char* limit_name;   // "the open-file limit"; nullptr when no limit is read
};
const ResourceInfo& resource_info(Resource resource);

// One reading of every resource; -1 where it was not read.
struct ResourceValues {
    std::array<int64_t, RESOURCE_COUNT> value;
    ResourceValues() { value.fill(-1); }
    int64_t& operator[](Resource r) { return value[static_cast<std::size_t>(r)]; }
    int64_t operator[](Resource r) const { return value[static_cast<std::size_t>(r)]; }
};

// The private figure split by the kind of mapping that holds its pages.
enum class MemoryKind {
    heap,          // the [heap] mapping
    anonymous,     // other private anonymous mappings (the allocator's large blocks, thread stacks, mmap)
    stack,         // [stack]
    file_written,  // pages of private file mappings the process wrote
};
inline constexpr std::size_t MEMORY_KIND_COUNT = 4;
const char* memory_kind_name(MemoryKind kind);  // "heap", "anonymous", "stack", "file_written"
// In the text: "heap", "anonymous mappings", "stack", "written file pages".
const char* memory_kind_label(MemoryKind kind);

struct MappedFile {
    std::string path;  // as the kernel names it; hostile: escape before showing
    int64_t kb = 0;    // its pages counted in the private figure
};

struct MemoryKinds {
    std::array<int64_t, MEMORY_KIND_COUNT> kb{};  // -1: not read
    std::vector<MappedFile> files;  // the files holding the most written pages, most first
    MemoryKinds() { kb.fill(-1); }
    int64_t& operator[](MemoryKind k) { return kb[static_cast<std::size_t>(k)]; }
    int64_t operator[](MemoryKind k) const { return kb[static_cast<std::size_t>(k)]; }
};

// One reading of the resources; what was not read this time stays -1.
struct ResourceSample {
    ResourceValues values;
    MemoryKinds kinds;  // all -1 when the split was not read at this reading
};

// What a process may reach before the system stops it from growing; -1 where none is known.
struct ResourceLimits {
    int64_t open_files = -1;  // the soft limit on open files
    int64_t threads = -1;     // the smallest of the system's thread and process limits
    // How much more memory the process can take now: under a memory cgroup
    // limit, what is left of it; else what the machine has available. KB.
    int64_t memory_headroom_kb = -1;
    int64_t gdi_objects = -1;   // the per-process quotas of GUI objects (Windows)
    int64_t user_objects = -1;
};

}  // namespace tessivo
