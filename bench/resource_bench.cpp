// The cost of the reads made beside the private figure (scripts/bench resources):
// the quick ones made at every reading (threads, swap, shared memory from
// /proc/PID/status), the descriptor count with 10 to 10,000 descriptors open,
// the memory split by kind (/proc/PID/smaps) on a small target and on one of
// 20,000 mappings, and the limits; each with the gap between reads that keeps
// it at 1 % of a core, as the watcher's cadence picks it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "probes/platform.h"

extern char** environ;

namespace {

using namespace tessivo;

// Median microseconds of `rounds` calls.
double median_us(int rounds, const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, double us) {
    // At 1 % of a core a read may come every 100 times its cost.
    std::printf("%-48s %10.1f us   every %8.3f s at 1 %%\n", what, us, us * 100 / 1e6);
}

// Starts a support program and waits for its "ready".
pid_t start(const std::string& program, const std::string& argument) {
    int ends[2];
    if (::pipe(ends) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    char line[16] = {};
    if (failed != 0 || ::read(ends[0], line, sizeof line - 1) <= 0) pid = 0;
    ::close(ends[0]);
    return pid;
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace

int main() {
    const std::string bin = TESSIVO_SUPPORT_DIR;
    const int32_t self = static_cast<int32_t>(::getpid());
    ResourceValues values;
    MemoryKinds kinds;

    report("threads, swap, shared (status), this process",
           median_us(2000, [&] { platform::read_quick_resources(self, values); }));
    report("limits (limits, cgroup, meminfo)", median_us(500, [&] { platform::read_resource_limits(self); }));

    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::vector<int> opened;
    for (const int count : {10, 1000, 10000}) {
        while (static_cast<int>(opened.size()) < count) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            opened.push_back(fd);
        }
        const std::string what = "open files, " + std::to_string(opened.size()) + " descriptors";
        report(what.c_str(), median_us(200, [&] { platform::read_slow_resources(self, values); }));
    }
    for (const int fd : opened) ::close(fd);

    const pid_t small = start(bin + "/memory_child", "8");
    report("memory split (smaps), 8 MiB target", median_us(200, [&] { platform::read_memory_kinds(small, kinds, 3); }));
    stop(small);
    const pid_t mapped = start(bin + "/mapping_child", "20000");
    report("memory split (smaps), 20,000 mappings", median_us(20, [&] { platform::read_memory_kinds(mapped, kinds, 3); }));
    stop(mapped);
    return 0;
}
