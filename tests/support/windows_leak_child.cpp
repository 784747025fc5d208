// A Windows target that leaks exactly one thing, one step every N ms
// (argument 2), until it is ended or SECONDS (argument 3, else 180) have passed: "threads" (a
// thread that waits for ever), "handles" (an event never closed), "gdi" (a
// solid brush never deleted), "user" (a menu never destroyed) or "nothing".
// Exit status 2: a wrong command line; 3: a step failed.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr ULONGLONG LIFETIME_MS = 180'000;
constexpr ULONGLONG MS_PER_SECOND = 1000;

DWORD WINAPI wait_for_ever(void*) {
    Sleep(INFINITE);
    return 0;
}

bool step(const std::string& what, int count) {
    if (what == "threads") {
        const HANDLE thread = CreateThread(nullptr, 64 * 1024, wait_for_ever, nullptr,
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr) return false;
        CloseHandle(thread);  // the thread stays; only this handle to it goes
        return true;
    }
    if (what == "handles") return CreateEventW(nullptr, TRUE, FALSE, nullptr) != nullptr;
    if (what == "gdi") return CreateSolidBrush(RGB(count % 256, 0, 0)) != nullptr;
    if (what == "user") return CreateMenu() != nullptr;
    return what == "nothing";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const std::string what = argv[1];
    if (what != "threads" && what != "handles" && what != "gdi" && what != "user" && what != "nothing") return 2;
    const DWORD every_ms = static_cast<DWORD>(std::atol(argv[2]));
    if (!step(what, 0)) return 3;
    const ULONGLONG end =
        GetTickCount64() + (argc == 4 ? std::strtoull(argv[3], nullptr, 10) * MS_PER_SECOND : LIFETIME_MS);
    for (int count = 1; GetTickCount64() < end; ++count) {
        Sleep(every_ms);
        if (!step(what, count)) return 3;
    }
    return 0;
}
