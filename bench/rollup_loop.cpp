// The floor under the watcher's cost: the kernel's walk of the target's pages
// and nothing else. Every INTERVAL_MS, against one monotonic grid, it opens,
// reads and closes /proc/PID/smaps_rollup, as the memory probe does; no CPU
// reading, no log, no output. Runs until it is killed.
//   rollup_loop PID INTERVAL_MS
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: rollup_loop PID INTERVAL_MS\n", stderr);
        return 2;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/smaps_rollup", argv[1]);
    const long interval_ns = std::atol(argv[2]) * 1'000'000L;
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    char buffer[4096];
    for (;;) {
        due.tv_nsec += interval_ns;
        due.tv_sec += due.tv_nsec / 1'000'000'000L;
        due.tv_nsec %= 1'000'000'000L;
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return 1;
        }
        if (::read(fd, buffer, sizeof buffer) <= 0) {
            return 1;
        }
        ::close(fd);
    }
}
