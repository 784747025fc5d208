// A target that maps a file (argument 2) and touches every page of it, then
// prints "ready" and waits idle until it is killed. Argument 1 is how:
//   none           maps nothing (the same program's own pages, for comparison)
//   read           shared, read-only, every page read
//   private-read   private, every page read
//   private-write  private, every page written: copies the process owns
//   shared-write   shared, every page written: the file's own pages, dirty
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    constexpr size_t PAGE_STEP = 4096;
    const char* mode = argc > 1 ? argv[1] : "none";
    if (std::strcmp(mode, "none") != 0) {
        if (argc < 3) {
            return 2;
        }
        const bool write = std::strstr(mode, "write") != nullptr;
        const bool shared = std::strncmp(mode, "private", 7) != 0;
        const int fd = ::open(argv[2], write && shared ? O_RDWR : O_RDONLY);
        struct stat about{};
        if (fd < 0 || ::fstat(fd, &about) != 0 || about.st_size <= 0) {
            return 1;
        }
        const size_t size = static_cast<size_t>(about.st_size);
        void* region = ::mmap(nullptr, size, write ? PROT_READ | PROT_WRITE : PROT_READ,
                              shared ? MAP_SHARED : MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (region == MAP_FAILED) {
            return 1;
        }
        auto* bytes = static_cast<volatile unsigned char*>(region);
        for (size_t at = 0; at < size; at += PAGE_STEP) {
            if (write) {
                bytes[at] = static_cast<unsigned char>(bytes[at] + 1);
            } else {
                static_cast<void>(bytes[at]);  // a volatile read is made even when discarded
            }
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
