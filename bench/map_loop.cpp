// A target whose own work needs its memory-map lock: with RESIDENT_MIB of
// memory written (4 KiB pages, so that a walk of its page tables is long), it
// maps 1 MiB, writes one byte a page and unmaps it again, over and over. On
// SIGUSR1 it writes the number of rounds so far as a line on standard output,
// at once, so that a bench can tell its pace with and without a reader.
//   map_loop RESIDENT_MIB
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/count_on_signal.h"


int main(int argc, char** argv) {
    constexpr size_t PAGE = 4096;
    constexpr size_t MIB = 1024 * 1024;
    if (argc != 2) {
        std::fputs("usage: map_loop RESIDENT_MIB\n", stderr);
        return 2;
    }
    const size_t resident = std::strtoull(argv[1], nullptr, 10) * MIB;
    if (resident > 0) {
        void* region = ::mmap(nullptr, resident, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) {
            return 1;
        }
        ::madvise(region, resident, MADV_NOHUGEPAGE);
        for (size_t at = 0; at < resident; at += PAGE) {
            static_cast<volatile char*>(region)[at] = 1;
        }
    }
    tessivo::bench::write_count_on_sigusr1();
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        void* block = ::mmap(nullptr, MIB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            return 1;
        }
        for (size_t at = 0; at < MIB; at += PAGE) {
            static_cast<volatile char*>(block)[at] = 1;
        }
        ::munmap(block, MIB);
        tessivo::bench::signalled_count = tessivo::bench::signalled_count + 1;
    }
}
