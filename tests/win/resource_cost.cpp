// What the Windows resource reads cost, on an idle child process: the reads
// made at every reading, those made at a cadence (the system's lists), and a
// walk of the child's address space with VirtualQueryEx, which a split of its
// memory by kind would need, beside the same walk of this program's own.
// Milliseconds a read, the median of 21, and the processor time a read over
// a few hundred. For BENCHMARKS.md.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "probes/platform.h"
#include "tests/support/windows_child.h"

namespace {

constexpr int RUNS = 21;

double median_ms(const std::function<void()>& read) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run) {
        LARGE_INTEGER start{};
        LARGE_INTEGER end{};
        QueryPerformanceCounter(&start);
        read();
        QueryPerformanceCounter(&end);
        times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                        static_cast<double>(frequency.QuadPart));
    }
    std::nth_element(times.begin(), times.begin() + RUNS / 2, times.end());
    return times[RUNS / 2];
}

// This program's processor time (user and kernel) in ms.
double own_cpu_ms() {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ms = [](const FILETIME& time) {
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

// Processor time a read, in ms, over `count` reads.
double cpu_ms(const std::function<void()>& read, int count) {
    const double start = own_cpu_ms();
    for (int run = 0; run < count; ++run) read();
    return (own_cpu_ms() - start) / count;
}

// The regions of the process's address space, one VirtualQueryEx each.
int walk(HANDLE process) {
    int regions = 0;
    MEMORY_BASIC_INFORMATION info{};
    for (const char* at = nullptr; VirtualQueryEx(process, at, &info, sizeof info) == sizeof info;) {
        ++regions;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return regions;
}

}  // namespace

int main() {
    tessivo::testing::WindowsChild child(L"windows_child.exe", {L"sleep", L"60"});
    if (!child.started()) return 1;
    Sleep(500);
    const int32_t pid = child.pid();
    tessivo::ResourceValues values;
    const double quick = median_ms([&] { tessivo::platform::read_quick_resources(pid, values); });
    const double slow = median_ms([&] { tessivo::platform::read_slow_resources(pid, values); });
    const double quick_cpu = cpu_ms([&] { tessivo::platform::read_quick_resources(pid, values); }, 500);
    const double slow_cpu = cpu_ms([&] { tessivo::platform::read_slow_resources(pid, values); }, 200);
    int child_regions = 0;
    int own_regions = 0;
    const double child_walk = median_ms([&] { child_regions = walk(child.handle()); });
    const double own_walk = median_ms([&] { own_regions = walk(GetCurrentProcess()); });
    std::printf("every reading (handles, GUI objects, commit charge): %.3f ms, %.3f ms of processor time\n", quick,
                quick_cpu);
    std::printf("at a cadence (threads; handles where the process's own count is 0): %.3f ms, %.3f ms of processor time\n",
                slow, slow_cpu);
    std::printf("VirtualQueryEx walk of the child: %.3f ms for %d regions (%.1f us a region)\n", child_walk,
                child_regions, child_walk * 1000.0 / std::max(child_regions, 1));
    std::printf("VirtualQueryEx walk of this program: %.3f ms for %d regions (%.1f us a region)\n", own_walk,
                own_regions, own_walk * 1000.0 / std::max(own_regions, 1));
    return 0;
}
