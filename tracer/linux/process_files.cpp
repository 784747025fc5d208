/*
 * Reads small /proc files whole and derives process facts from them: whether a process is alive,
 * from the state letter in stat, and which user owns it, from the Uid line of status. It also
 * provides a monotonic millisecond clock.
 */
#include "tracer/linux/process_files.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "tracer/linux/symbols.h"

namespace tessivo::tracer {

int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 3 s and 250000000 ns give 3250.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool read_small_file(const std::string& path, std::string& text) {
    const int descriptor = open_regular_file(path, 0);  // /proc files show a size of 0
    if (descriptor < 0) {
        return false;
    }
    text.clear();
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    // A read error leaves got at -1, so the function returns false even if some text was appended.
    return got == 0;
}

bool process_running(int32_t process_id) {
    std::string stat;
    if (process_id <= 0 || !read_small_file("/proc/" + std::to_string(process_id) + "/stat", stat)) {
        return false;
    }
    // The last ')' ends the command name, which may itself contain ')'.
    const std::size_t close = stat.rfind(')');
    // The state letter sits two characters past it; a stat that cannot be parsed counts as
    // running.
    return close == std::string::npos || close + 2 >= stat.size() || (stat[close + 2] != 'Z' && stat[close + 2] != 'X');
}

int64_t owner_of(int32_t process_id) {
    std::string status;
    if (!read_small_file("/proc/" + std::to_string(process_id) + "/status", status)) {
        return -1;
    }
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos) {
        return -1;
    }
    const auto ours = static_cast<int64_t>(::geteuid());
    // Skipping the five characters of "\nUid:" lands before the real id; strtoll skips the tab.
    const char* text = status.c_str() + at + 5;
    for (int field = 0; field < 3; ++field) {
        char* end = nullptr;
        const long long user_id = std::strtoll(text, &end, 10);
        if (end == text) {
            return -1;
        }
        if (user_id != ours) {
            return user_id;
        }
        text = end;
    }
    return ours;
}

}  // namespace tessivo::tracer
