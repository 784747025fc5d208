// Programs this tool starts, requests to stop it, its sleep and the local
// time, on Windows.
//
// A started program's process handle is kept until wait_for_program collects
// it, so that its id keeps naming it (as an ended process) until then, as a
// zombie's does on Linux. Stop requests come from the console (Ctrl-C,
// Ctrl-Break, the window closing) through a handler that notes them and wakes
// sleep_until.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <map>
#include <set>

#include "probes/platform.h"
#include "probes/windows/wide_text.h"

namespace tessivo::platform {

namespace {

constexpr int64_t COUNTS_PER_MILLISECOND = 10'000;
// What wait_for_program gives for an id that is no program of ours: what
// shells give for "cannot run".
constexpr int32_t NOT_OURS_STATUS = 127;
// The exit code a program ended by pass_stop_request gets.
constexpr UINT TERMINATED_STATUS = 1;

volatile LONG stop_event = -1;  // the console event of the stop request; -1 for none
bool catching = false;

// Set by the console handler and by nothing else; sleep_until waits on it.
HANDLE wake_event() {
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

struct StartedProgram {
    HANDLE process = nullptr;
    bool end_noticed = false;  // sleep_until has been woken by its end
};
// Only the thread that runs the watch touches it.
std::map<int32_t, StartedProgram>& started_programs() {
    static std::map<int32_t, StartedProgram> programs;
    return programs;
}

BOOL WINAPI note_console_event(DWORD event) {
    InterlockedExchange(&stop_event, static_cast<LONG>(event));
    SetEvent(wake_event());
    // Closing the console ends this process once the handler returns: give
    // the watch a moment to write its summary and close its files.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(2000);
    }
    return TRUE;
}

// One argument in the form CommandLineToArgvW and the C runtime read back:
// quoted when it holds a space, a tab or a quote or is empty; a run of
// backslashes doubled before a quote and before the closing quote.
std::wstring quoted_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}


bool ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

int64_t count_of(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

void catch_stop_requests() {
    if (catching) return;
    catching = true;
    wake_event();
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

bool stop_requested() { return stop_event != -1; }

void pass_stop_request(int32_t process_id) {
    const auto program = started_programs().find(process_id);
    if (program == started_programs().end()) return;
    // Ctrl-C and Ctrl-Break reach every program of the console, the started
    // one too. Windows has no request a program may catch and decline; what
    // is left is to end it.
    const LONG event = stop_event;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return;
    TerminateProcess(program->second.process, TERMINATED_STATUS);
}

bool sleep_until(int64_t deadline) {
    bool waited = false;
    for (;;) {
        if (stop_requested()) return false;
        std::vector<HANDLE> handles{wake_event()};
        for (auto& [id, program] : started_programs()) {
            if (program.end_noticed) continue;
            if (ended(program.process)) {
                program.end_noticed = true;
                return false;
            }
            if (handles.size() < MAXIMUM_WAIT_OBJECTS) handles.push_back(program.process);
        }
        const int64_t left = deadline - system_time_count();
        if (left <= 0 && (waited || !catching)) return true;
        // A deadline already past still looks for requests once, so that
        // readings which always run late cannot keep a request out.
        const int64_t milliseconds = left > 0 ? (left + COUNTS_PER_MILLISECOND - 1) / COUNTS_PER_MILLISECOND : 0;
        const DWORD timeout = milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
        waited = true;
    }
}

// argv is in the ANSI code page, where a character it lacks becomes "?";
// the command line itself is UTF-16 and is split as the C runtime splits it.
std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int at = 1; at < argc; ++at) arguments.emplace_back(argv[at]);
        return arguments;
    }
    for (int at = 1; at < count; ++at) arguments.push_back(utf8_from_wide(wide[at]));
    LocalFree(wide);
    return arguments;
}

int32_t start_program(const std::vector<std::string>& command, std::string& error, bool& not_found) {
    not_found = false;
    if (command.empty()) {
        error = system_error_text(ERROR_FILE_NOT_FOUND);
        not_found = true;
        return 0;
    }
    std::wstring line;
    for (const std::string& word : command) {
        if (!line.empty()) line += L' ';
        line += quoted_argument(wide_from_utf8(word));
    }
    // The program shares this console, inputs and outputs; ".exe" is added to
    // a name without an extension and the search path is looked along.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        const DWORD failure = GetLastError();
        error = system_error_text(failure);
        not_found = failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND;
        return 0;
    }
    CloseHandle(info.hThread);
    const auto process_id = static_cast<int32_t>(info.dwProcessId);
    started_programs()[process_id] = StartedProgram{info.hProcess, false};
    return process_id;
}

bool program_ended(int32_t process_id) {
    const auto program = started_programs().find(process_id);
    return program == started_programs().end() || ended(program->second.process);
}

// Windows ends a program with an exit code, never a signal.
int32_t wait_for_program(int32_t process_id, int32_t* signal) {
    if (signal != nullptr) *signal = 0;
    const auto program = started_programs().find(process_id);
    if (program == started_programs().end()) return NOT_OURS_STATUS;
    const HANDLE process = program->second.process;
    started_programs().erase(program);
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return static_cast<int32_t>(status);
}

IdKind id_kind(int32_t id) {
    if (id <= 0) return IdKind::none;
    // Processes and threads draw their ids from one pool: an id names one or
    // the other. A process that refuses to be opened exists all the same.
    if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id))) {
        CloseHandle(process);
        return IdKind::process;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return IdKind::process;
    if (const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id))) {
        CloseHandle(thread);
        return IdKind::thread;
    }
    return GetLastError() == ERROR_ACCESS_DENIED ? IdKind::thread : IdKind::none;
}

int32_t thread_group_of(int32_t id) {
    if (id <= 0) return 0;
    if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id))) {
        CloseHandle(process);
        return id;
    }
    if (GetLastError() == ERROR_ACCESS_DENIED) return id;
    if (const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id))) {
        const DWORD owner = GetProcessIdOfThread(thread);
        CloseHandle(thread);
        return static_cast<int32_t>(owner);
    }
    return 0;
}

std::vector<int32_t> descendant_processes(int32_t process_id) {
    std::vector<int32_t> found;
    if (process_id <= 0) return found;
    std::multimap<DWORD, DWORD> children;  // parent id -> child id
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != entry.th32ParentProcessID) {
            children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    // A parent id outlives its process: once the id is handed out again, the
    // new owner seems to be the parent of the old one's children. A child
    // older than its supposed parent is not its child.
    std::map<DWORD, int64_t> start_times;
    auto start_of = [&](DWORD id) {
        const auto known = start_times.find(id);
        if (known != start_times.end()) return known->second;
        return start_times[id] = static_cast<int64_t>(process_start_time(static_cast<int32_t>(id)));
    };
    std::set<DWORD> seen{static_cast<DWORD>(process_id)};
    std::vector<DWORD> parents{static_cast<DWORD>(process_id)};
    for (std::size_t next = 0; next < parents.size(); ++next) {
        const auto [first, last] = children.equal_range(parents[next]);
        for (auto child = first; child != last; ++child) {
            const int64_t parent_start = start_of(parents[next]);
            const int64_t child_start = start_of(child->second);
            if (parent_start != 0 && child_start != 0 && child_start < parent_start) continue;
            if (!seen.insert(child->second).second) continue;
            parents.push_back(child->second);
            found.push_back(static_cast<int32_t>(child->second));
        }
    }
    return found;
}

LocalTime local_time_now() {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return LocalTime{};
    FILETIME utc_count{};
    FILETIME local_count{};
    SystemTimeToFileTime(&utc, &utc_count);
    SystemTimeToFileTime(&local, &local_count);
    static constexpr int64_t COUNTS_PER_MINUTE = 600'000'000;
    return LocalTime{local.wYear,   local.wMonth,  local.wDay,          local.wHour,
                     local.wMinute, local.wSecond, local.wMilliseconds,
                     static_cast<int>((count_of(local_count) - count_of(utc_count)) / COUNTS_PER_MINUTE)};
}

}  // namespace tessivo::platform
