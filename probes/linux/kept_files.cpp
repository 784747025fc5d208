#include "probes/linux/kept_files.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>
#include <vector>

namespace tessivo::platform {

namespace {

// Forks of this process so far, counted in the child (the parent's count is
// the one the child starts with, plus one).
std::atomic<uint64_t> forks_seen{0};

void count_forks_from_now() {
    static const int registered =
        ::pthread_atfork(nullptr, nullptr, [] { forks_seen.fetch_add(1, std::memory_order_relaxed); });
    static_cast<void>(registered);
}

constexpr size_t ENTRY_COUNT = 4;

// The soft limit on descriptors, read when first needed and again after a change; 0: not read yet.
std::atomic<uint64_t> descriptor_limit{0};

uint64_t current_descriptor_limit() {
    uint64_t limit = descriptor_limit.load(std::memory_order_relaxed);
    if (limit == 0) {
        rlimit now{};
        limit = ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur != RLIM_INFINITY ? now.rlim_cur : 1u << 20;
        descriptor_limit.store(limit, std::memory_order_relaxed);
    }
    return limit;
}

// Descriptors left free beside the kept files, for what a reading opens for a
// moment (a stat line, a descriptor folder), a log or an output file made.
constexpr uint64_t HEADROOM = 48;

class KeptFiles {
public:
    KeptFiles() { count_forks_from_now(); }
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;
    ~KeptFiles() { close_all(); }

    int file(int32_t process_id, KeptEntry entry, KeptOpener open, bool* opened_now) {
        forget_if_reader_changed();
        const auto found = files_.find(process_id);
        if (found != files_.end() && found->second.fds[index(entry)] >= 0) {
            found->second.last_use = ++uses_;
            return found->second.fds[index(entry)];
        }
        if (process_id <= 0) {
            return -1;
        }
        int fd = open(process_id);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && close_least_used(process_id)) {
            fd = open(process_id);  // the table was full: once more with room made
        }
        if (fd < 0) {
            return -1;
        }
        if (opened_now != nullptr) {
            *opened_now = true;
        }
        Kept& kept = files_[process_id];
        kept.fds[index(entry)] = fd;
        kept.last_use = ++uses_;
        if (static_cast<uint64_t>(fd) + HEADROOM >= current_descriptor_limit()) {
            close_least_used(process_id);
        }
        return fd;
    }

    void drop(int32_t process_id, KeptEntry entry) {
        const auto kept = files_.find(process_id);
        if (kept == files_.end() || kept->second.fds[index(entry)] < 0) {
            return;
        }
        ::close(kept->second.fds[index(entry)]);
        kept->second.fds[index(entry)] = -1;
        if (std::all_of(kept->second.fds.begin(), kept->second.fds.end(), [](int fd) { return fd < 0; })) {
            files_.erase(kept);
        }
    }

    void drop_all(int32_t process_id) {
        const auto kept = files_.find(process_id);
        if (kept != files_.end()) {
            close_files(kept->second);
            files_.erase(kept);
        }
    }

private:
    struct Kept {
        std::array<int, ENTRY_COUNT> fds{-1, -1, -1, -1};
        uint64_t last_use = 0;
    };

    static size_t index(KeptEntry entry) { return static_cast<size_t>(entry); }

    static void close_files(const Kept& kept) {
        for (const int fd : kept.fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Closes the files of the processes least lately read, an eighth of
    // those kept (at least one), but never those of `keep`. False when there
    // was nothing to close.
    bool close_least_used(int32_t keep) {
        std::vector<std::pair<uint64_t, int32_t>> by_use;
        for (const auto& [process_id, kept] : files_) {
            if (process_id != keep) {
                by_use.emplace_back(kept.last_use, process_id);
            }
        }
        if (by_use.empty()) {
            return false;
        }
        const size_t closing = std::max<size_t>(1, by_use.size() / 8);
        std::nth_element(by_use.begin(), by_use.begin() + static_cast<std::ptrdiff_t>(closing - 1), by_use.end());
        for (size_t at = 0; at < closing; ++at) {
            drop_all(by_use[at].second);
        }
        return true;
    }

    void close_all() {
        for (const auto& [process_id, kept] : files_) {
            close_files(kept);
        }
        files_.clear();
    }

    // Files opened by the parent of a fork stay readable in the child, which
    // may then give up the rights that opened them (a test does, a started
    // program may before it runs): whoever reads after a fork checks afresh.
    void forget_if_reader_changed() {
        const uint64_t forks = forks_seen.load(std::memory_order_relaxed);
        if (forks != forks_) {
            close_all();
            forks_ = forks;
        }
    }

    std::unordered_map<int32_t, Kept> files_;
    uint64_t uses_ = 0;
    uint64_t forks_ = 0;
};

KeptFiles& files_of_this_thread() {
    thread_local KeptFiles files;
    return files;
}

}  // namespace

int kept_file(int32_t process_id, KeptEntry entry, KeptOpener open, bool* opened_now) {
    return files_of_this_thread().file(process_id, entry, open, opened_now);
}

void drop_kept_file(int32_t process_id, KeptEntry entry) { files_of_this_thread().drop(process_id, entry); }

void drop_kept_files(int32_t process_id) { files_of_this_thread().drop_all(process_id); }

void note_descriptor_limit() { descriptor_limit.store(0, std::memory_order_relaxed); }

uint64_t open_file_limit() { return current_descriptor_limit(); }

size_t read_kept_file(int32_t process_id, KeptEntry entry, KeptOpener open, char* buffer, size_t size) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = kept_file(process_id, entry, open);
        if (fd < 0) {
            return 0;
        }
        const ssize_t got = ::pread(fd, buffer, size, 0);
        if (got > 0) {
            return static_cast<size_t>(got);
        }
        drop_kept_file(process_id, entry);
    }
    return 0;
}

}  // namespace tessivo::platform
