/*
 * Maps the Resource and MemoryKind enumerations to their fixed texts. One constant table, indexed
 * by the enumerator's value, gives each resource its key, label, unit, Prometheus series, help
 * text and limit name; two switches give each memory kind its key and its label for the text.
 * Nothing here changes state, and every pointer returned points into static storage.
 */
#include "probes/resources.h"

namespace tessivo {

namespace {

// In the order of Resource.
constexpr ResourceInfo RESOURCES[RESOURCE_COUNT] = {
    {"threads", "threads", false, "tessivo_threads", "Threads of the watched process.", "the thread limit"},
    {"open_files", "open files", false, "tessivo_open_fds", "File descriptors the watched process holds open.",
     "the open-file limit"},
    {"swap_kb", "swapped memory", true, "tessivo_swap_bytes",
     "Anonymous memory of the watched process that is swapped out, in bytes.", nullptr},
    {"shared_kb", "shared memory", true, "tessivo_shared_memory_bytes",
     "Resident shared memory of the watched process (memfd, /dev/shm, shared anonymous mappings), in bytes.",
     "the memory limit"},
    {"handles", "handles", false, "tessivo_handles", "Kernel object handles the watched process holds open.",
     nullptr},
    {"gdi_objects", "GDI objects", false, "tessivo_gdi_objects", "GDI objects of the watched process.",
     "the GDI object limit"},
    {"user_objects", "USER objects", false, "tessivo_user_objects", "USER objects of the watched process.",
     "the USER object limit"},
    {"private_bytes_kb", "private bytes", true, "tessivo_private_bytes",
     "Commit charge of the watched process (Private Bytes), in bytes.", nullptr},
};

}  // namespace

// The enumerator's value is the index, so the table's rows must stay in the order of Resource:
// Resource::swap_kb is 2 and reads the row keyed "swap_kb". The index is not checked, so only the
// eight enumerators may be passed.
const ResourceInfo& resource_info(Resource resource) { return RESOURCES[static_cast<std::size_t>(resource)]; }

const char* memory_kind_name(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::heap: return "heap";
        case MemoryKind::anonymous: return "anonymous";
        case MemoryKind::stack: return "stack";
        case MemoryKind::file_written: return "file_written";
    }
    // Reached only by a value outside the four enumerators, which then reads as heap.
    return "heap";
}

const char* memory_kind_label(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::heap: return "heap";
        case MemoryKind::anonymous: return "anonymous mappings";
        case MemoryKind::stack: return "stack";
        case MemoryKind::file_written: return "written file pages";
    }
    // As in memory_kind_name, a value outside the enumerators reads as heap.
    return "heap";
}

}  // namespace tessivo
