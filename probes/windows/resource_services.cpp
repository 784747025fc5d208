// What a process holds besides its memory, on Windows: its handle count, its
// GUI objects, its commit charge and, from a process snapshot, its threads.
// Every handle and snapshot opened here is closed before the function returns.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "probes/platform.h"

namespace tessivo::platform {

namespace {

// GetGuiResources' objects end at this many per process (the system's default quota).
constexpr int64_t GUI_OBJECT_QUOTA = 10'000;
constexpr int64_t BYTES_PER_KB = 1024;

// A handle closed when it goes out of scope.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

std::vector<Resource> readable_resources() {
    return {Resource::threads, Resource::handles, Resource::gdi_objects, Resource::user_objects,
            Resource::private_bytes_kb};
}

bool read_quick_resources(int32_t process_id, ResourceValues& values) {
    if (process_id <= 0) return false;
    const ScopedHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(process_id)));
    if (!process.valid()) return false;
    DWORD handles = 0;
    if (GetProcessHandleCount(process.get(), &handles) == 0) return false;
    values[Resource::handles] = handles;
    values[Resource::gdi_objects] = GetGuiResources(process.get(), GR_GDIOBJECTS);
    values[Resource::user_objects] = GetGuiResources(process.get(), GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS counters{};
    // PagefileUsage is the commit charge (PrivateUsage of the _EX form holds
    // the same on Windows; under Wine only this field is filled in).
    if (GetProcessMemoryInfo(process.get(), &counters, sizeof counters) != 0) {
        values[Resource::private_bytes_kb] = static_cast<int64_t>(counters.PagefileUsage) / BYTES_PER_KB;
    }
    return true;
}

// The thread count comes from a snapshot of every process, whose cost grows
// with what the whole system runs.
bool read_slow_resources(int32_t process_id, ResourceValues& values) {
    if (process_id <= 0) return false;
    const ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == static_cast<DWORD>(process_id)) {
            values[Resource::threads] = entry.cntThreads;
            return true;
        }
    }
    return false;
}

// Splitting the private figure by kind is read on Linux only.
bool memory_kinds_readable() { return false; }

bool read_memory_kinds(int32_t, MemoryKinds&, std::size_t) { return false; }

ResourceLimits read_resource_limits(int32_t) {
    ResourceLimits limits;
    limits.gui_objects = GUI_OBJECT_QUOTA;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory) != 0) {
        limits.memory_headroom_kb = static_cast<int64_t>(memory.ullAvailPhys / BYTES_PER_KB);
    }
    return limits;
}

}  // namespace tessivo::platform
