// A target with a known private working set: touches N MiB (argument 1) of
// fresh anonymous memory one 4 KiB page at a time, prints "ready", then waits
// idle until it is killed.
// With "grow T" after N, T threads then go on touching fresh pages, 128 MiB
// each, one page every 20 us or so, and never free them: a target whose count
// only rises while it is read.
// With "leak K" after N, it touches K KiB more of fresh memory every second,
// in tenths, and never frees it: a steady leak.
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr size_t PAGE_STEP = 4096;
constexpr size_t BYTES_PER_MIB = 1024 * 1024;

// A fresh private region of `size` bytes in small pages, so that the kernel
// has one page per 4 KiB to count; nullptr when it cannot be had.
volatile unsigned char* fresh_region(size_t size) {
    void* region = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return nullptr;
    }
    ::madvise(region, size, MADV_NOHUGEPAGE);
    return static_cast<volatile unsigned char*>(region);
}

void grow_slowly() {
    constexpr size_t GROWTH = 128 * BYTES_PER_MIB;
    constexpr timespec PAUSE = {0, 20'000};
    volatile unsigned char* bytes = fresh_region(GROWTH);
    for (size_t at = 0; bytes != nullptr && at < GROWTH; at += PAGE_STEP) {
        bytes[at] = 1;
        ::nanosleep(&PAUSE, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    const size_t size = mib * BYTES_PER_MIB;
    if (size > 0) {
        volatile unsigned char* bytes = fresh_region(size);
        if (bytes == nullptr) {
            return 1;
        }
        for (size_t at = 0; at < size; at += PAGE_STEP) {
            bytes[at] = 1;
        }
    }
    std::vector<std::thread> growers;
    if (argc > 3 && std::strcmp(argv[2], "grow") == 0) {
        const long threads = std::strtol(argv[3], nullptr, 10);
        for (long started = 0; started < threads; ++started) {
            growers.emplace_back(grow_slowly);
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    const size_t leak_kib_per_second =
        argc > 3 && std::strcmp(argv[2], "leak") == 0 ? std::strtoull(argv[3], nullptr, 10) : 0;
    for (;;) {
        if (leak_kib_per_second == 0) {
            ::pause();
            continue;
        }
        ::usleep(100'000);
        const size_t step = leak_kib_per_second * 1024 / 10;
        auto* leaked = static_cast<volatile unsigned char*>(std::malloc(step));
        for (size_t at = 0; leaked != nullptr && at < step; at += PAGE_STEP) {
            leaked[at] = 1;
        }
    }
}
