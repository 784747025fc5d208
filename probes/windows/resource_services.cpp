// What a process holds besides its memory, on Windows: its handle count, its
// GUI objects, its commit charge and, from the system's list of processes, its
// threads. Every handle opened here is closed before the function returns.
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "probes/platform.h"

namespace tessivo::platform {

namespace {

// GetGuiResources' objects end at this many per process, each kind: the
// system's default quota, which a value under QUOTA_KEY may change (read at boot).
constexpr int64_t GUI_OBJECT_QUOTA = 10'000;
constexpr const wchar_t* QUOTA_KEY = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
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

// GetGuiResources answers 0 both for a process with no such objects and when
// it fails: only the error set tells them apart. Wine does not implement it
// (ERROR_CALL_NOT_IMPLEMENTED). -1 when it was not counted.
int64_t gui_objects(HANDLE process, DWORD kind) {
    SetLastError(ERROR_SUCCESS);
    const DWORD count = GetGuiResources(process, kind);
    return count == 0 && GetLastError() != ERROR_SUCCESS ? -1 : static_cast<int64_t>(count);
}

// The quota of one kind of GUI object (`value`: "GDIProcessHandleQuota",
// "USERProcessHandleQuota"): the system's setting, else its default.
int64_t gui_object_quota(const wchar_t* value) {
    DWORD quota = 0;
    DWORD size = sizeof quota;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, QUOTA_KEY, value, RRF_RT_REG_DWORD, nullptr, &quota, &size) == ERROR_SUCCESS &&
        quota > 0) {
        return quota;
    }
    return GUI_OBJECT_QUOTA;
}

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
constexpr LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);
constexpr ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
constexpr ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION_CLASS = 64;

// One entry of the system's table of every open handle
// (SystemExtendedHandleInformation), as the system lays it out.
struct HandleEntry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle_value;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG handle_attributes;
    ULONG reserved;
};
struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

// What the system tells of all its processes (`kind`: the class of
// information) into `buffer`, of ULONG_PTR to keep the entries aligned and
// grown while the answer does not fit. The bytes filled in; 0 when it cannot be read.
std::size_t query_system(ULONG kind, std::vector<ULONG_PTR>& buffer) {
    static constexpr int ATTEMPTS = 6;
    static constexpr std::size_t FIRST_SIZE = 256 * 1024;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return 0;
    // Through a plain function pointer: the one GetProcAddress gives has no arguments.
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) return 0;
    buffer.resize(FIRST_SIZE / sizeof(ULONG_PTR));
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        ULONG wanted = 0;
        const auto size = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
        const LONG status = query(kind, buffer.data(), size, &wanted);
        if (status != STATUS_INFO_LENGTH_MISMATCH) {
            if (status < 0) return 0;
            return wanted > 0 ? std::min<std::size_t>(wanted, size) : size;
        }
        // The answer may grow before the next query: some room beyond what it wanted.
        buffer.resize(std::max<std::size_t>(wanted + wanted / 4, size * std::size_t{2}) / sizeof(ULONG_PTR) + 1);
    }
    return 0;
}

// The handles of `process_id` in the system's table; -1 when it cannot be read.
int64_t handles_in_system_table(int32_t process_id) {
    std::vector<ULONG_PTR> buffer;
    const std::size_t size = query_system(SYSTEM_EXTENDED_HANDLE_INFORMATION_CLASS, buffer);
    if (size < offsetof(HandleTable, entries)) return -1;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const std::size_t fits = (size - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
    const std::size_t count = std::min<std::size_t>(table->count, fits);
    int64_t held = 0;
    for (std::size_t at = 0; at < count; ++at) {
        held += table->entries[at].process_id == static_cast<ULONG_PTR>(process_id) ? 1 : 0;
    }
    return held;
}

// The threads of `process_id` in the system's list of processes; -1 when it is not there.
int64_t threads_in_process_list(int32_t process_id) {
    std::vector<ULONG_PTR> buffer;
    const std::size_t size = query_system(SYSTEM_PROCESS_INFORMATION_CLASS, buffer);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (std::size_t at = 0; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= size;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes + at);
        if (reinterpret_cast<ULONG_PTR>(process->UniqueProcessId) == static_cast<ULONG_PTR>(process_id)) {
            return process->NumberOfThreads;
        }
        if (process->NextEntryOffset == 0) break;
        at += process->NextEntryOffset;
    }
    return -1;
}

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
    // An ended process opens while anyone holds a handle to it, and reads as nothing.
    DWORD exit_code = 0;
    if (GetExitCodeProcess(process.get(), &exit_code) == 0 || exit_code != STILL_ACTIVE) return false;
    DWORD handles = 0;
    if (GetProcessHandleCount(process.get(), &handles) == 0) return false;
    // A running process always holds some handles: 0 is a system that does
    // not count them (Wine), and the slow read counts them another way.
    if (handles > 0) values[Resource::handles] = handles;
    values[Resource::gdi_objects] = gui_objects(process.get(), GR_GDIOBJECTS);
    values[Resource::user_objects] = gui_objects(process.get(), GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS counters{};
    // PagefileUsage is the commit charge (PrivateUsage of the _EX form holds
    // the same on Windows; under Wine only this field is filled in).
    if (GetProcessMemoryInfo(process.get(), &counters, sizeof counters) != 0) {
        values[Resource::private_bytes_kb] = static_cast<int64_t>(counters.PagefileUsage) / BYTES_PER_KB;
    }
    return true;
}

// The thread count comes from the system's list of every process, whose cost
// grows with what the whole system runs; so does the handle count where the
// process's own is not kept (Wine; its list gives the size of the process's
// handle table there, a power of two, not the count): from the system's
// table of every handle.
bool read_slow_resources(int32_t process_id, ResourceValues& values) {
    if (process_id <= 0) return false;
    const int64_t threads = threads_in_process_list(process_id);
    if (threads < 0) return false;
    values[Resource::threads] = threads;
    if (values[Resource::handles] < 0) {
        const int64_t handles = handles_in_system_table(process_id);
        if (handles > 0) values[Resource::handles] = handles;
    }
    return true;
}

// Splitting the private figure by kind is read on Linux only.
bool memory_kinds_readable() { return false; }

bool read_memory_kinds(int32_t, MemoryKinds&, std::size_t) { return false; }

ResourceLimits read_resource_limits(int32_t) {
    ResourceLimits limits;
    limits.gdi_objects = gui_object_quota(L"GDIProcessHandleQuota");
    limits.user_objects = gui_object_quota(L"USERProcessHandleQuota");
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory) != 0) {
        limits.memory_headroom_kb = static_cast<int64_t>(memory.ullAvailPhys / BYTES_PER_KB);
    }
    return limits;
}

}  // namespace tessivo::platform
