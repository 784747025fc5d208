// The floor under the watcher's cost: the kernel's walk of the target's pages
// and nothing else. Every INTERVAL_MS, against one monotonic grid, it opens,
// reads and closes /proc/PID/smaps_rollup, as the memory probe does; no CPU
// reading, no log. On SIGUSR1 it writes the number of reads so far as a line
// on standard output, at once (the bench asks at both ends of its window, to
// tell the cost of one read). Runs until it is killed.
//   rollup_loop PID INTERVAL_MS
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/count_on_signal.h"


int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: rollup_loop PID INTERVAL_MS\n", stderr);
        return 2;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/smaps_rollup", argv[1]);
    const long interval_ns = std::atol(argv[2]) * 1'000'000L;
    tessivo::bench::write_count_on_sigusr1();
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    char buffer[4096];
    for (;;) {
        due.tv_nsec += interval_ns;
        due.tv_sec += due.tv_nsec / 1'000'000'000L;
        due.tv_nsec %= 1'000'000'000L;
        // The sleep goes on to its deadline after the handler has run.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return 1;
        }
        if (::read(fd, buffer, sizeof buffer) <= 0) {
            return 1;
        }
        ::close(fd);
        tessivo::bench::signalled_count = tessivo::bench::signalled_count + 1;
    }
}
