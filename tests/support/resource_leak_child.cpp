// A target that leaks exactly one thing, one step every N ms (argument 2),
// until it is killed (or, leaking descriptors, until it may open no more:
// then it ends with status 3): "threads" (a thread that waits for ever), "files" (an
// open descriptor), "heap" (small malloc blocks, which the allocator takes
// from [heap]), "mmap" (a private anonymous mapping, written), "memfd" (a
// page of a memfd mapped shared and written), or "nothing"; "mmap:60" leaks
// for the first 60 seconds and then holds what it took (a warm-up, then a
// plateau). Argument 3, when given, lowers the soft limit on open files to
// that. Prints "ready" once started.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t HEAP_STEP = 64 * 1024;   // in blocks of 64 bytes
constexpr std::size_t SMALL_BLOCK = 64;
constexpr std::size_t MMAP_STEP = 256 * 1024;
constexpr std::size_t MEMFD_STEP = 256 * 1024;

void step(const std::string& what, int memfd, std::size_t& memfd_size) {
    if (what == "threads") {
        std::thread([] { ::pause(); }).detach();
    } else if (what == "files") {
        if (::open("/dev/null", O_RDONLY) < 0) std::exit(3);
    } else if (what == "heap") {
        for (std::size_t at = 0; at < HEAP_STEP; at += SMALL_BLOCK) {
            auto* block = static_cast<char*>(std::malloc(SMALL_BLOCK - 16));
            std::memset(block, 1, SMALL_BLOCK - 16);
        }
    } else if (what == "mmap") {
        void* region = ::mmap(nullptr, MMAP_STEP, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) std::exit(3);
        std::memset(region, 1, MMAP_STEP);
    } else if (what == "memfd") {
        memfd_size += MEMFD_STEP;
        if (::ftruncate(memfd, static_cast<off_t>(memfd_size)) != 0) std::exit(3);
        void* region = ::mmap(nullptr, MEMFD_STEP, PROT_READ | PROT_WRITE, MAP_SHARED, memfd,
                              static_cast<off_t>(memfd_size - MEMFD_STEP));
        if (region == MAP_FAILED) std::exit(3);
        std::memset(region, 1, MEMFD_STEP);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "nothing";
    const std::size_t colon = what.find(':');
    // How long it leaks; 0: for ever.
    const long leak_seconds = colon == std::string::npos ? 0 : std::strtol(what.c_str() + colon + 1, nullptr, 10);
    what = what.substr(0, colon);
    const long every_ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100;
    if (argc > 3) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::strtoul(argv[3], nullptr, 10);
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return 2;
    }
    const int memfd = what == "memfd" ? ::memfd_create("leak", 0) : -1;
    std::size_t memfd_size = 0;
    std::puts("ready");
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (leak_seconds == 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(leak_seconds)) {
            step(what, memfd, memfd_size);
        }
        ::usleep(static_cast<useconds_t>(every_ms) * 1000);
    }
}
