// Process services on Windows: kernel32 and psapi. Every handle and snapshot
// opened here is closed before the function returns, but for the handles of
// the processes whose memory is read (see private_resident_bytes).
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <regex>
#include <span>
#include <string>

#include "probes/cpu_probe.h"
#include "probes/memory_probe.h"
#include "probes/platform.h"
#include "probes/windows/wide_text.h"

namespace tessivo::platform {

namespace {

static_assert(sizeof(ULONG_PTR) == sizeof(uint64_t), "the working-set scan reads 64-bit entries");

constexpr int64_t COUNTS_PER_SECOND = 10'000'000;

// A handle closed when it goes out of scope; null and INVALID_HANDLE_VALUE hold nothing.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

OwnedHandle open_process(int32_t process_id, DWORD access) {
    if (process_id <= 0) return OwnedHandle(nullptr);
    return OwnedHandle(OpenProcess(access, FALSE, static_cast<DWORD>(process_id)));
}

int64_t count_of(const FILETIME& time) {
    return filetime_to_count(FileTime{time.dwLowDateTime, time.dwHighDateTime});
}

struct AllTimes {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
};

// False for a process that has ended: its object can outlive it while some
// program still holds a handle, but it is no longer a process to watch.
bool read_all_times(int32_t process_id, AllTimes& times) {
    const OwnedHandle process = open_process(process_id, PROCESS_QUERY_LIMITED_INFORMATION);
    return process.valid() &&
           GetProcessTimes(process.get(), &times.creation, &times.exit, &times.kernel, &times.user) != 0 &&
           times.exit.dwLowDateTime == 0 && times.exit.dwHighDateTime == 0;
}

// szExeFile holds the file name alone on current systems; older ones put a
// whole path there.
std::string file_name_of(const wchar_t* exe_file) {
    std::wstring_view name(exe_file);
    const std::size_t separator = name.find_last_of(L"\\/");
    if (separator != std::wstring_view::npos) name.remove_prefix(separator + 1);
    return utf8_from_wide(name);
}

// Walks a process snapshot; `visit` returns false to stop the walk.
template <typename Visit>
void walk_processes(Visit visit) {
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (!visit(entry)) return;
    }
}

// The working-set list of an open process, its entries pointer-sized. The
// list can grow between the query that sizes it and the one that fills it,
// so a buffer found too small is sized again a few times with some room.
bool query_working_set(HANDLE process, std::vector<ULONG_PTR>& buffer) {
    static constexpr int ATTEMPTS = 4;
    ULONG_PTR size_query = 0;
    if (QueryWorkingSet(process, &size_query, sizeof size_query)) {
        buffer.assign(1, 0);  // an empty working set: only the count fits
        return true;
    }
    if (GetLastError() != ERROR_BAD_LENGTH) return false;
    ULONG_PTR wanted = size_query;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const ULONG_PTR room = wanted + wanted / 8 + 64;
        buffer.assign(room + 1, 0);
        if (QueryWorkingSet(process, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)))) {
            return true;
        }
        if (GetLastError() != ERROR_BAD_LENGTH) return false;
        wanted = buffer[0] > wanted ? buffer[0] : room;
    }
    return false;
}

}  // namespace

int32_t processor_count() {
    // Every processor group: process times count them all.
    DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    return static_cast<int32_t>(count);
}

// The performance counter, which never goes back (the wall clock can be set
// back), in 100-ns units.
int64_t system_time_count() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const int64_t per_second = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    return counter.QuadPart / per_second * COUNTS_PER_SECOND +
           counter.QuadPart % per_second * COUNTS_PER_SECOND / per_second;
}

bool read_process_times(int32_t process_id, ProcessTimes& times) {
    AllTimes all;
    if (!read_all_times(process_id, all)) return false;
    times.kernel = count_of(all.kernel);
    times.user = count_of(all.user);
    return true;
}

uint64_t process_start_time(int32_t process_id) {
    AllTimes all;
    return read_all_times(process_id, all) ? static_cast<uint64_t>(count_of(all.creation)) : 0;
}

// The creation time is on the calendar clock; its distance from now moves
// it onto the performance counter's.
int64_t process_started_at(int32_t process_id) {
    AllTimes all;
    if (!read_all_times(process_id, all)) return 0;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const int64_t age = count_of(now) - count_of(all.creation);
    return std::max<int64_t>(1, system_time_count() - std::max<int64_t>(0, age));
}

// An id is not given to a new process while the old one can still be
// opened, and no two processes under one id start in the same 100 ns: the
// id with its creation time names one process for good.
uint64_t process_identity(int32_t process_id) { return process_start_time(process_id); }

ReadingStatus process_status(int32_t process_id) {
    if (process_id <= 0) return ReadingStatus::no_such_process;
    const OwnedHandle process = open_process(process_id, PROCESS_QUERY_LIMITED_INFORMATION);
    if (!process.valid()) {
        return GetLastError() == ERROR_ACCESS_DENIED ? ReadingStatus::access_denied : ReadingStatus::no_such_process;
    }
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code)) return ReadingStatus::no_such_process;
    AllTimes all;
    // STILL_ACTIVE is also a status a process may end with: the exit time tells.
    if (exit_code != STILL_ACTIVE || !read_all_times(process_id, all)) return ReadingStatus::ended;
    // The working set needs more rights than the times: a service's process
    // opens for the one and not the other.
    const OwnedHandle memory = open_process(process_id, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    if (!memory.valid()) {
        return GetLastError() == ERROR_ACCESS_DENIED ? ReadingStatus::access_denied : ReadingStatus::ended;
    }
    return ReadingStatus::measured;
}

namespace {

// The memory counters of Windows 10 22H2 (September 2023 update), Windows 11
// 22H2 and later, which add the private working set to the classic ones;
// older systems refuse this size. Declared here as the system documents it,
// since the headers at hand predate it.
struct MemoryCountersEx2 {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
    SIZE_T PrivateWorkingSetSize;
    ULONG64 SharedCommitUsage;
};

// The private working set as the system counts it, in constant time; 0 where
// the system does not know the structure (or, as Wine does, leaves it empty).
uint64_t counted_private_working_set(HANDLE process) {
    MemoryCountersEx2 counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
        return 0;
    }
    return counters.PrivateWorkingSetSize;
}

// The private working set from the working-set list, one entry a page: the
// cost grows with the process; 0 when the list cannot be read.
uint64_t scanned_private_working_set(HANDLE process) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const auto page_size = static_cast<int32_t>(info.dwPageSize);
    if (page_size <= 0) return 0;
    std::vector<ULONG_PTR> buffer;
    if (!query_working_set(process, buffer)) return 0;
    // The count the full query reported ends the scan: a list that shrank
    // between the two queries leaves zeros behind, which are no pages.
    const std::span<const uint64_t> entries(buffer.data() + 1, buffer.size() - 1);
    const int64_t bytes = count_private_bytes(entries, static_cast<std::size_t>(buffer[0]), page_size);
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

// The handles of the processes read lately, kept open for their readings. A
// handle names one process for its life: once that process has ended it is
// closed, and a later process under the same id gets a handle of its own.
// Each thread keeps its own handles.
class KeptProcessHandles {
public:
    KeptProcessHandles() = default;
    KeptProcessHandles(const KeptProcessHandles&) = delete;
    KeptProcessHandles& operator=(const KeptProcessHandles&) = delete;
    ~KeptProcessHandles() {
        for (const Kept& kept : handles_) CloseHandle(kept.handle);
    }

    // A live process's handle with the rights to read its memory; null when
    // there is no such process or it cannot be opened so.
    HANDLE handle_of(int32_t process_id) {
        ++uses_;
        const auto kept = std::find_if(handles_.begin(), handles_.end(),
                                       [&](const Kept& entry) { return entry.process_id == process_id; });
        if (kept != handles_.end()) {
            if (WaitForSingleObject(kept->handle, 0) == WAIT_TIMEOUT) {
                kept->last_use = uses_;
                return kept->handle;
            }
            CloseHandle(kept->handle);
            handles_.erase(kept);
        }
        if (process_id <= 0) return nullptr;
        const HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE,
                                          static_cast<DWORD>(process_id));
        if (opened == nullptr) return nullptr;
        if (WaitForSingleObject(opened, 0) != WAIT_TIMEOUT) {
            CloseHandle(opened);
            return nullptr;
        }
        keep(process_id, opened);
        return opened;
    }

    void release(int32_t process_id) {
        const auto kept = std::find_if(handles_.begin(), handles_.end(),
                                       [&](const Kept& entry) { return entry.process_id == process_id; });
        if (kept != handles_.end()) {
            CloseHandle(kept->handle);
            handles_.erase(kept);
        }
    }

private:
    // Enough for a watch of many processes or a tree; the least lately read goes first.
    static constexpr std::size_t MOST_KEPT = 64;

    struct Kept {
        int32_t process_id;
        HANDLE handle;
        uint64_t last_use;
    };

    void keep(int32_t process_id, HANDLE handle) {
        if (handles_.size() >= MOST_KEPT) {
            const auto oldest = std::min_element(handles_.begin(), handles_.end(),
                                                 [](const Kept& a, const Kept& b) { return a.last_use < b.last_use; });
            CloseHandle(oldest->handle);
            handles_.erase(oldest);
        }
        handles_.push_back({process_id, handle, uses_});
    }

    std::vector<Kept> handles_;
    uint64_t uses_ = 0;
};

KeptProcessHandles& kept_handles() {
    thread_local KeptProcessHandles handles;
    return handles;
}

}  // namespace

uint64_t private_resident_bytes(int32_t process_id) {
    const HANDLE process = kept_handles().handle_of(process_id);
    if (process == nullptr) return 0;
    const uint64_t counted = counted_private_working_set(process);
    return counted > 0 ? counted : scanned_private_working_set(process);
}

std::string process_name(int32_t process_id) {
    std::string name;
    if (process_id <= 0) return name;
    walk_processes([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ProcessID != static_cast<DWORD>(process_id)) return true;
        name = file_name_of(entry.szExeFile);
        return false;
    });
    return name;
}

std::string process_command_name(int32_t process_id) { return process_name(process_id); }

// The executable's file name is kept whole: there is no shorter name to complete.
const std::size_t KERNEL_NAME_LIMIT = 0;

ProcessNames process_names(int32_t process_id) { return {process_name(process_id), {}}; }

int32_t own_process_id() { return static_cast<int32_t>(::GetCurrentProcessId()); }

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> entries;
    walk_processes([&](const PROCESSENTRY32W& entry) {
        entries.push_back({entry.th32ProcessID, file_name_of(entry.szExeFile)});
        return true;
    });
    return entries;
}

std::vector<int32_t> list_process_ids() {
    std::vector<int32_t> ids;
    walk_processes([&](const PROCESSENTRY32W& entry) {
        ids.push_back(static_cast<int32_t>(entry.th32ProcessID));
        return true;
    });
    return ids;
}

// The snapshot names the executable only; its command line would take a read
// of the process's own memory, which another user's process refuses.
bool read_process_facts(int32_t process_id, ProcessFacts& facts) {
    facts.start_time = process_start_time(process_id);
    facts.executable_name = process_name(process_id);
    if (facts.start_time == 0 || facts.executable_name.empty()) {
        return false;
    }
    facts.kernel_name = facts.executable_name;
    facts.arguments = {facts.executable_name};
    return true;
}

// Whose a process is would take its token and the account database; a search
// here is over every process this user can see.
UserId process_user(int32_t) { return NO_USER; }
UserId own_user() { return NO_USER; }
UserId find_user(const std::string&) { return NO_USER; }
std::string user_name(UserId user) { return std::to_string(user); }

struct CompiledPattern {
    std::regex expression;
};

void PatternRelease::operator()(CompiledPattern* pattern) const { delete pattern; }

Pattern compile_pattern(const std::string& text, std::string& error) {
    try {
        return Pattern(new CompiledPattern{std::regex(text, std::regex::extended | std::regex::nosubs)});
    } catch (const std::regex_error& failure) {
        error = failure.what();
        return nullptr;
    }
}

bool pattern_matches(const CompiledPattern& pattern, const std::string& text) {
    try {
        return std::regex_search(text, pattern.expression);
    } catch (const std::regex_error&) {
        return false;  // too complex for the matcher's stack: no match, never a failure thrown out
    }
}

// A process has no limit on its handles that a watch could reach.
std::size_t raise_open_file_limit() { return 0; }

void release_process(int32_t process_id) { kept_handles().release(process_id); }

}  // namespace tessivo::platform
