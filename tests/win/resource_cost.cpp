// What the Windows resource reads cost, on an idle child process: the reads
// made at every reading, those made at a cadence (the system's lists), and a
// walk of the child's address space with VirtualQueryEx, which a split of its
// memory by kind would need, beside the same walk of this program's own.
// Milliseconds a read, the median of 21. For BENCHMARKS.md.
#include <windows.h>

#include <algorithm>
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
    int child_regions = 0;
    int own_regions = 0;
    const double child_walk = median_ms([&] { child_regions = walk(child.handle()); });
    const double own_walk = median_ms([&] { own_regions = walk(GetCurrentProcess()); });
    std::printf("every reading (handles, GUI objects, commit charge): %.3f ms\n", quick);
    std::printf("at a cadence (threads; handles where the process's own count is 0): %.3f ms\n", slow);
    std::printf("VirtualQueryEx walk of the child: %.3f ms for %d regions (%.1f us a region)\n", child_walk,
                child_regions, child_walk * 1000.0 / std::max(child_regions, 1));
    std::printf("VirtualQueryEx walk of this program: %.3f ms for %d regions (%.1f us a region)\n", own_walk,
                own_regions, own_walk * 1000.0 / std::max(own_regions, 1));
    return 0;
}
