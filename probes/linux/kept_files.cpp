#include "probes/linux/kept_files.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

class KeptFiles {
public:
    KeptFiles() { count_forks_from_now(); }
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;
    ~KeptFiles() { close_all(); }

    int file(int32_t process_id, KeptEntry entry, KeptOpener open) {
        forget_if_reader_changed();
        Kept* kept = find(process_id);
        if (kept != nullptr && kept->fds[index(entry)] >= 0) {
            kept->last_use = ++uses_;
            return kept->fds[index(entry)];
        }
        const int fd = process_id > 0 ? open(process_id) : -1;
        if (fd < 0) {
            return -1;
        }
        if (kept == nullptr) {
            kept = &make_room_for(process_id);
        }
        kept->fds[index(entry)] = fd;
        kept->last_use = ++uses_;
        return fd;
    }

    void drop(int32_t process_id, KeptEntry entry) {
        Kept* kept = find(process_id);
        if (kept == nullptr || kept->fds[index(entry)] < 0) {
            return;
        }
        ::close(kept->fds[index(entry)]);
        kept->fds[index(entry)] = -1;
        if (std::all_of(kept->fds.begin(), kept->fds.end(), [](int fd) { return fd < 0; })) {
            files_.erase(files_.begin() + (kept - files_.data()));
        }
    }

private:
    // Enough for a watch of many processes or a tree; the process least
    // lately read goes first, with all its files.
    static constexpr size_t MOST_KEPT = 64;

    struct Kept {
        int32_t process_id = 0;
        std::array<int, ENTRY_COUNT> fds{-1, -1, -1, -1};
        uint64_t last_use = 0;
    };

    static size_t index(KeptEntry entry) { return static_cast<size_t>(entry); }

    Kept* find(int32_t process_id) {
        const auto kept = std::find_if(files_.begin(), files_.end(),
                                       [&](const Kept& files) { return files.process_id == process_id; });
        return kept == files_.end() ? nullptr : &*kept;
    }

    static void close_files(const Kept& kept) {
        for (const int fd : kept.fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    Kept& make_room_for(int32_t process_id) {
        if (files_.size() >= MOST_KEPT) {
            const auto oldest = std::min_element(files_.begin(), files_.end(),
                                                 [](const Kept& a, const Kept& b) { return a.last_use < b.last_use; });
            close_files(*oldest);
            files_.erase(oldest);
        }
        Kept kept;
        kept.process_id = process_id;
        files_.push_back(kept);
        return files_.back();
    }

    void close_all() {
        for (const Kept& kept : files_) {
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

    std::vector<Kept> files_;
    uint64_t uses_ = 0;
    uint64_t forks_ = 0;
};

KeptFiles& files_of_this_thread() {
    thread_local KeptFiles files;
    return files;
}

}  // namespace

int kept_file(int32_t process_id, KeptEntry entry, KeptOpener open) {
    return files_of_this_thread().file(process_id, entry, open);
}

void drop_kept_file(int32_t process_id, KeptEntry entry) { files_of_this_thread().drop(process_id, entry); }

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
