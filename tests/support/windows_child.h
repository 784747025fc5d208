#pragma once
// Starts a helper program as a child process on Windows and ends it when the
// test is done with it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessivo::testing {

// The folder of the running test program, where the helpers are built.
inline std::wstring program_folder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

// Starts tessivo-watch.exe from the test program's folder with `arguments`,
// its standard error into the file `errors` (made anew), the others this
// program's. False when it could not be started.
inline bool start_watch(const std::wstring& arguments, const std::wstring& errors, PROCESS_INFORMATION& info) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE error_file = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring program = program_folder() + L"\\tessivo-watch.exe";
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = error_file;
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        program_folder().c_str(), &startup, &info);
    CloseHandle(error_file);
    return started != 0;
}

class WindowsChild {
public:
    // `program` is a file in the test program's folder; `arguments` go on its command line.
    WindowsChild(const std::wstring& program, const std::vector<std::wstring>& arguments) {
        const std::wstring path = program_folder() + L"\\" + program;
        std::wstring command = L"\"" + path + L"\"";
        for (const std::wstring& argument : arguments) command += L" \"" + argument + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info_)) {
            started_ = true;
        }
    }
    ~WindowsChild() {
        if (!started_) return;
        end();
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    bool started() const { return started_; }
    int32_t pid() const { return static_cast<int32_t>(info_.dwProcessId); }
    uint32_t main_thread_id() const { return info_.dwThreadId; }
    HANDLE handle() const { return info_.hProcess; }

    // Whether it is still running.
    bool running() const { return started_ && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    // Its exit status once it has ended (waits up to `ms`); -1 while it runs.
    int exit_code(DWORD ms = 0) const {
        if (!started_ || WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<int>(code);
    }
    // Ends it and waits until it is gone.
    void end() {
        if (running()) TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10'000);
    }
    // Ends it and lets go of it, so that no handle keeps its id alive.
    void release() {
        if (!started_) return;
        end();
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
        started_ = false;
    }

private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

}  // namespace tessivo::testing
