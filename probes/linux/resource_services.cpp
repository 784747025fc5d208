// What a process holds besides its memory, on Linux: its status text, the
// entries of its descriptor folder, its memory map, its limits and its
// memory cgroup. Every file is opened with O_CLOEXEC and closed before the
// function returns, but for the status text and the descriptor folder of
// the processes being read, which are kept open (kept_files.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "probes/linux/kept_files.h"
#include "probes/platform.h"
#include "probes/proc_parse.h"

namespace tessivo::platform {

namespace {

// status is about 1.5 KB, limits 1.3 KB; cgroup paths are short.
constexpr size_t TEXT_BUFFER_SIZE = 8192;
// smaps is read in pieces of this size: 20,000 mappings give some 14 MB of text.
constexpr size_t SMAPS_CHUNK_SIZE = 64 * 1024;

std::string proc_path(int32_t process_id, const char* entry) {
    return "/proc/" + std::to_string(process_id) + "/" + entry;
}

// The whole file (of at most `size` bytes) into `buffer`; the bytes read, 0 on any failure.
size_t read_text(const std::string& path, char* buffer, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, buffer + total, size - total);
        if (got <= 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    ::close(fd);
    return total;
}

int64_t read_number_file(const std::string& path) {
    char text[64];
    return cgroup_memory_max({text, read_text(path, text, sizeof text)});
}

// A figure that many processes share (a kernel limit, the memory available,
// a cgroup's headroom), read at most once a second whichever process asks:
// a watch of a thousand processes in one cgroup reads it once, not a thousand
// times. `read` gives it afresh.
template <typename Read>
int64_t shared_figure(const std::string& key, Read read) {
    static constexpr auto FRESH_FOR = std::chrono::seconds(1);
    struct Kept {
        std::chrono::steady_clock::time_point at;
        int64_t value = 0;
    };
    static std::mutex guard;
    static std::unordered_map<std::string, Kept> kept;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> lock(guard);
        const auto found = kept.find(key);
        if (found != kept.end() && now - found->second.at < FRESH_FOR) {
            return found->second.value;
        }
    }
    const int64_t value = read();
    const std::lock_guard<std::mutex> lock(guard);
    if (kept.size() > 4096) {
        kept.clear();  // cgroups that came and went
    }
    kept[key] = Kept{now, value};
    return value;
}

int64_t shared_number_file(const std::string& path) {
    return shared_figure(path, [&] { return read_number_file(path); });
}

// The memory left under the limits of a cgroup, given by its path, and of those above it, read now.
int64_t cgroup_path_headroom_kb(std::string path) {
    int64_t headroom = -1;
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        const int64_t max = read_number_file(folder + "/memory.max");
        const int64_t current = read_number_file(folder + "/memory.current");
        if (max >= 0 && current >= 0) {
            const int64_t left = std::max<int64_t>(0, max - current) / 1024;
            headroom = headroom < 0 ? left : std::min(headroom, left);
        }
        if (path == "/") {
            break;
        }
        const size_t slash = path.rfind('/');
        path.resize(slash == 0 ? 1 : slash);
    }
    return headroom;
}

// The memory left under the process's memory cgroup limits: the least that
// any level from its own cgroup up to the root has left. -1 when no level
// has a limit (or the unified hierarchy is not mounted).
int64_t cgroup_headroom_kb(int32_t process_id) {
    char text[TEXT_BUFFER_SIZE];
    std::string path(unified_cgroup_path({text, read_text(proc_path(process_id, "cgroup"), text, sizeof text)}));
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) {
        return -1;
    }
    return shared_figure("cgroup:" + path, [&path] { return cgroup_path_headroom_kb(path); });
}

int open_status(int32_t process_id) {
    return ::open(proc_path(process_id, "status").c_str(), O_RDONLY | O_CLOEXEC);
}

// The folder opens for the process's own user (or root) only.
int open_descriptors(int32_t process_id) {
    return ::open(proc_path(process_id, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The entries of the descriptor folder, listed: the cost grows with them.
int64_t list_descriptors(int32_t process_id) {
    DIR* folder = ::opendir(proc_path(process_id, "fd").c_str());
    if (folder == nullptr) {
        return -1;  // another user's process, or gone
    }
    int64_t count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(folder);
    return count;
}

}  // namespace

std::vector<Resource> readable_resources() {
    return {Resource::threads, Resource::open_files, Resource::swap_kb, Resource::shared_kb};
}

bool read_quick_resources(int32_t process_id, ResourceValues& values) {
    if (process_id <= 0) {
        return false;
    }
    char text[TEXT_BUFFER_SIZE];
    const size_t size = read_kept_file(process_id, KeptEntry::status, open_status, text, sizeof text);
    const StatusResources status = status_resources({text, size});
    if (status.threads < 0) {
        return false;
    }
    values[Resource::threads] = status.threads;
    // A kernel without swap support, or a zombie, leaves the lines out.
    values[Resource::swap_kb] = std::max<int64_t>(status.swap_kb, 0);
    values[Resource::shared_kb] = std::max<int64_t>(status.shared_kb, 0);
    return true;
}

bool read_slow_resources(int32_t process_id, ResourceValues& values) {
    if (process_id <= 0) {
        return false;
    }
    // Since Linux 6.2 the folder's size is the count of its descriptors, from
    // the process's table of them, in constant time. Before, it is 0: the
    // entries are listed, as they are for a process that holds none.
    struct stat about{};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = kept_file(process_id, KeptEntry::descriptors, open_descriptors);
        if (fd < 0) {
            return false;  // another user's process, or gone
        }
        if (::fstat(fd, &about) == 0) {
            break;
        }
        drop_kept_file(process_id, KeptEntry::descriptors);  // gone: the id may name another by now
        about.st_size = -1;
    }
    const int64_t count = about.st_size > 0 ? static_cast<int64_t>(about.st_size) : list_descriptors(process_id);
    if (count < 0) {
        return false;
    }
    values[Resource::open_files] = count;
    return true;
}

bool memory_kinds_readable() { return true; }

bool read_memory_kinds(int32_t process_id, MemoryKinds& kinds, std::size_t files_named) {
    if (process_id <= 0) {
        return false;
    }
    const int fd = ::open(proc_path(process_id, "smaps").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    SmapsSplitter splitter;
    std::string pending;  // a line begun in the previous piece
    std::string chunk(SMAPS_CHUNK_SIZE, '\0');
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got <= 0) {
            break;
        }
        any = true;
        std::string_view piece(chunk.data(), static_cast<size_t>(got));
        for (size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
            if (pending.empty()) {
                splitter.line(piece.substr(0, end));
            } else {
                pending.append(piece.substr(0, end));
                splitter.line(pending);
                pending.clear();
            }
            piece.remove_prefix(end + 1);
        }
        pending.append(piece);
    }
    ::close(fd);
    if (!any) {
        return false;  // a kernel thread, a zombie, or refused
    }
    if (!pending.empty()) {
        splitter.line(pending);
    }
    kinds = splitter.finish(files_named);
    return true;
}

ResourceLimits read_resource_limits(int32_t process_id) {
    ResourceLimits limits;
    char text[TEXT_BUFFER_SIZE];
    const std::string_view process_limits{text, read_text(proc_path(process_id, "limits"), text, sizeof text)};
    limits.open_files = limits_soft_value(process_limits, "Max open files");
    const int64_t processes = limits_soft_value(process_limits, "Max processes");
    for (const int64_t limit : {processes, shared_number_file("/proc/sys/kernel/threads-max"),
                                shared_number_file("/proc/sys/kernel/pid_max")}) {
        if (limit > 0) {
            limits.threads = limits.threads < 0 ? limit : std::min(limits.threads, limit);
        }
    }
    limits.memory_headroom_kb = cgroup_headroom_kb(process_id);
    if (limits.memory_headroom_kb < 0) {
        limits.memory_headroom_kb = shared_figure("/proc/meminfo", [] {
            char meminfo[TEXT_BUFFER_SIZE];
            return meminfo_available_kb({meminfo, read_text("/proc/meminfo", meminfo, sizeof meminfo)});
        });
    }
    return limits;
}

}  // namespace tessivo::platform
