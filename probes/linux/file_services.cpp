// Files on Linux: the executable's folder, the XDG data folder and the log file.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "probes/linux/kept_files.h"
#include "probes/platform.h"

namespace tessivo::platform {

namespace {

std::string error_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    // No usable $HOME (a service, a stripped environment): the password database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// Keeps `text` within `limit` bytes without cutting a UTF-8 character in two.
// Only up to three bytes are given back, the most a character continues over,
// so that a run of stray continuation bytes cannot empty the text.
std::string cut_to_bytes(std::string text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    text.resize(end);
    return text;
}

// The folder opened as itself: a symbolic link in its place is refused, not
// followed (a trailing "/" would make the system follow it, so none is kept),
// and so is a folder of a user other than this one and root: its owner could
// swap what is in it. `what` names the folder in the refusal.
int open_own_folder(const std::string& folder, const char* what, std::string& refusal) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info{};
        const bool link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        refusal = link ? std::string(what) + " is a symbolic link" : error_text(error);
        errno = error;
        return -1;
    }
    struct stat info{};
    if (fstat(fd, &info) != 0) {
        refusal = error_text(errno);
        close(fd);
        return -1;
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        refusal = std::string(what) + " belongs to another user";
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

constexpr const char* ITS_FOLDER = "its folder";

// A file's path in its folder's and its own name: "." for a bare name, "/"
// for a file in the root. The name is empty when the path ends in "/".
void split_path(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char PATH_SEPARATOR = '/';
const std::size_t FILE_NAME_LIMIT = NAME_MAX;

// A Linux name holds every byte but "/" and NUL; control characters are
// replaced as well, as they would garble a listing. No name is reserved.
std::string file_name(std::string_view head, std::string_view part, std::string_view tail) {
    const std::size_t fixed = head.size() + tail.size();
    std::string kept = cut_to_bytes(std::string(part), fixed < FILE_NAME_LIMIT ? FILE_NAME_LIMIT - fixed : 0);
    for (char& c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) {
            c = '_';
        }
    }
    std::string name(head);
    name += kept;
    name += tail;
    return name;
}

std::string executable_folder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            const std::string path(buffer.data(), static_cast<std::size_t>(length));
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) {
                return {};
            }
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The XDG base directory rule: $XDG_DATA_HOME when it is an absolute path,
// otherwise ~/.local/share.
std::string user_data_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        std::string folder = data_home;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    std::string home = home_folder();
    if (home.empty()) {
        return {};
    }
    if (home.back() != '/') {
        home += '/';
    }
    return home + ".local/share";
}

// Linux terminals take UTF-8 as it is.
bool write_text(std::FILE* stream, const std::string& text) { return std::fputs(text.c_str(), stream) != EOF; }

bool is_terminal(std::FILE* stream) {
    const int number = ::fileno(stream);
    return number >= 0 && ::isatty(number) == 1;
}

// Linux paths are bytes: the UTF-8 goes to the system as it is.
std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool make_folder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    struct stat info{};
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool folder_is_writable(const std::string& path, std::string* reason) {
    std::string probe_name = path;
    if (probe_name.empty()) {
        if (reason != nullptr) {
            *reason = error_text(ENOENT);
        }
        return false;
    }
    if (probe_name.back() != '/') {
        probe_name += '/';
    }
    probe_name += ".tessivo-write-check-XXXXXX";
    const int fd = mkstemp(probe_name.data());
    if (fd < 0) {
        if (reason != nullptr) {
            *reason = error_text(errno);
        }
        return false;
    }
    close(fd);
    unlink(probe_name.c_str());
    return true;
}

bool is_folder(const std::string& path) {
    struct stat info{};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The new file takes the place of the name itself: a symbolic link there
// (/dev/stdout is one) would be replaced, not written through, and a device,
// pipe or folder cannot be replaced by a file at all.
std::string not_replaceable(const std::string& path) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) {
        return {};
    }
    return S_ISLNK(existing.st_mode) ? "it is a symbolic link, which a new file would replace: name the file itself"
                                     : "it is not a regular file (a folder, device or pipe), which a file cannot replace";
}

namespace {

// The fresh file of replace_file is named "." + the file's name, cut to fit
// one folder entry, + "." + FRESH_LETTERS of LETTERS: a hidden name that does
// not end like the file, so that an exporter reading every "*.prom" skips it.
constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t FRESH_LETTERS = 6;

std::string fresh_file_stem(const std::string& name) {
    // Appended: GCC 12 at -O3 takes a literal + a temporary for an overlapping copy.
    std::string stem = ".";
    stem += name.substr(0, FILE_NAME_LIMIT - 2 - FRESH_LETTERS);
    stem += ".";
    return stem;
}

bool is_fresh_file_name(const std::string& entry, const std::string& stem) {
    return entry.size() == stem.size() + FRESH_LETTERS && entry.compare(0, stem.size(), stem) == 0 &&
           entry.find_first_not_of(LETTERS, stem.size()) == std::string::npos;
}

}  // namespace

// rename(2) swaps the name over in one step; the fresh file is made and
// renamed relative to the folder as opened and checked. No fsync: the file is
// rewritten after every reading, and after a crash the next reading writes it anew.
bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
    std::string folder;
    std::string name;
    split_path(path, folder, name);
    if (name.empty()) {
        error = error_text(EISDIR);
        return false;
    }
    error = not_replaceable(path);
    if (!error.empty()) {
        return false;
    }
    const int folder_fd = open_own_folder(folder, ITS_FOLDER, error);
    if (folder_fd < 0) {
        return false;
    }
    const std::string stem = fresh_file_stem(name);
    uint64_t token = static_cast<uint64_t>(getpid()) * 2654435761u ^
                     static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(&bytes));
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        token = token * 6364136223846793005u + 1442695040888963407u;
        temporary = stem;
        for (std::size_t letter = 0; letter < FRESH_LETTERS; ++letter) {
            temporary += LETTERS[(token >> (8 + 5 * letter)) % (sizeof LETTERS - 1)];
        }
        fd = ::openat(folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST && errno != EINTR) {
            break;
        }
    }
    // Held while it is written: remove_replace_leftovers passes it by.
    if (fd >= 0) {
        ::flock(fd, LOCK_EX);
    }
    if (fd < 0) {
        error = error_text(errno);
        close(folder_fd);
        return false;
    }
    bool written = ::fchmod(fd, 0644) == 0;
    int failure = written ? 0 : errno;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failure = errno;
            written = false;
        } else {
            done += static_cast<std::size_t>(count);
        }
    }
    if (::close(fd) != 0 && written) {
        failure = errno;
        written = false;
    }
    if (written && ::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0) {
        failure = errno;
        written = false;
    }
    if (!written) {
        ::unlinkat(folder_fd, temporary.c_str(), 0);
        error = error_text(failure);
    }
    close(folder_fd);
    return written;
}

// Each candidate is opened relative to the folder as opened and checked,
// never through a link (O_NOFOLLOW), and removed only when it is this user's
// regular file of one name, no replace_file holds its lock (a write under
// way), and the name still gives that same file.
int remove_replace_leftovers(const std::string& path) {
    std::string folder;
    std::string name;
    split_path(path, folder, name);
    std::string refusal;
    const int folder_fd = name.empty() ? -1 : open_own_folder(folder, ITS_FOLDER, refusal);
    if (folder_fd < 0) {
        return 0;
    }
    const std::string stem = fresh_file_stem(name);
    std::vector<std::string> candidates;
    const int listing_fd = ::dup(folder_fd);
    if (DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr) {
        while (const dirent* entry = ::readdir(listing)) {
            if (is_fresh_file_name(entry->d_name, stem)) {
                candidates.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
    } else if (listing_fd >= 0) {
        close(listing_fd);
    }
    int removed = 0;
    for (const std::string& candidate : candidates) {
        const int fd = ::openat(folder_fd, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info{};
        struct stat named{};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder_fd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino &&
            ::unlinkat(folder_fd, candidate.c_str(), 0) == 0) {
            ++removed;
        }
        close(fd);
    }
    close(folder_fd);
    return removed;
}

// Made or opened relative to the folder as opened and checked, never through
// a link at the name (O_NOFOLLOW). A file already there is emptied only after
// it is known to be this user's regular file with one name: another user's
// file, planted in a shared folder, or a hard link to one is left as it is.
std::FILE* create_output_file(const std::string& path, std::string& error, bool& created) {
    created = false;
    std::string folder;
    std::string name;
    split_path(path, folder, name);
    if (name.empty()) {
        error = error_text(EISDIR);
        return nullptr;
    }
    const int folder_fd = open_own_folder(folder, ITS_FOLDER, error);
    if (folder_fd < 0) {
        return nullptr;
    }
    int fd = -1;
    do {
        fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            // O_NONBLOCK: a pipe at the name must not hold the program up; it is refused below.
            fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        }
    } while (fd < 0 && errno == EINTR);
    int failure = errno;
    struct stat link_info{};
    const bool is_link = fd < 0 && failure == ELOOP &&
                         ::fstatat(folder_fd, name.c_str(), &link_info, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISLNK(link_info.st_mode);
    close(folder_fd);
    if (fd < 0) {
        error = is_link ? "it is a symbolic link: name the file itself" : error_text(failure);
        return nullptr;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        error = error_text(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "it is not a regular file (a folder, device or pipe)";
    } else if (!created && info.st_uid != geteuid()) {
        error = "it belongs to another user";
    } else if (!created && info.st_nlink != 1) {
        error = "it has other names (hard links)";
    } else if (::fcntl(fd, F_SETFL, 0) != 0 || (!created && ::ftruncate(fd, 0) != 0)) {
        error = error_text(errno);
    } else if (std::FILE* stream = ::fdopen(fd, "wb")) {
        error.clear();
        return stream;
    } else {
        error = error_text(errno);
    }
    close(fd);
    return nullptr;
}

// mkdir -p, level by level: a level that exists as a folder is fine; the
// first level that cannot be made gives the reason.
bool make_writable_folder(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = error_text(ENOENT);
        return false;
    }
    std::string level;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && (path[at] != '/' || at == 0)) {
            continue;
        }
        level = path.substr(0, at);
        while (level.size() > 1 && level.back() == '/') {
            level.pop_back();
        }
        if (level.empty() || level == "/" || (at < path.size() && path[at - 1] == '/')) {
            continue;
        }
        if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
            error = error_text(errno);
            return false;
        }
    }
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) {
        error = error_text(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = error_text(ENOTDIR);
        return false;
    }
    std::string probe_name = path;
    if (probe_name.back() != '/') {
        probe_name += '/';
    }
    probe_name += ".tessivo-write-check-XXXXXX";
    const int fd = mkstemp(probe_name.data());
    if (fd < 0) {
        error = error_text(errno);
        return false;
    }
    close(fd);
    unlink(probe_name.c_str());
    return true;
}

namespace {

std::string folder_refusal(const std::string& folder, const char* what) {
    std::string refusal;
    const int fd = open_own_folder(folder, what, refusal);
    if (fd >= 0) {
        close(fd);
    }
    return refusal;
}

constexpr const char* THE_LOG_FOLDER = "the log folder";

}  // namespace

std::string log_folder_refusal(const std::string& folder) { return folder_refusal(folder, THE_LOG_FOLDER); }

std::string output_folder_refusal(const std::string& folder) { return folder_refusal(folder, ITS_FOLDER); }

namespace {

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// The log files of this program. A watch of many processes keeps a log each;
// where the descriptors allowed are fewer than that asks (a hard limit near
// the count of processes), those least lately written are closed, at most
// half the limit kept open, and each is opened again at its next entry: by
// its name in its folder, checked as when it was made, and taken only when
// the name still leads to the very file made (its device and inode), never
// through a link nor blocking on what is not a file. A log found gone then
// reads as deleted, and is made again under a name of its own. A handle is
// the log's place in the table plus one, so that 0 means "no file".
class LogFiles {
public:
    LogFileCreation create(const std::string& folder, const std::string& name) {
        make_room(logs_.size());
        LogFileCreation created;
        int error = 0;
        int fd = create_file(folder, name, created.error, error);
        if (fd < 0 && out_of_descriptors(error) && close_least_used(logs_.size())) {
            fd = create_file(folder, name, created.error, error);
        }
        if (fd < 0) {
            created.name_taken = error == EEXIST;
            return created;
        }
        struct stat info{};
        ::fstat(fd, &info);
        const std::size_t at = free_slot();
        logs_[at] = Log{fd, folder, name, info.st_dev, info.st_ino, ++uses_, false, true};
        ++open_;
        created.error.clear();  // of a first try that found no descriptor free
        created.handle = static_cast<LogHandle>(at) + 1;
        return created;
    }

    // The log's descriptor, opened again when it was closed to make room; -1
    // with the reason when it cannot be.
    int descriptor(LogHandle handle, std::string& error) {
        Log* log = log_of(handle);
        if (log == nullptr) {
            error = error_text(EBADF);
            return -1;
        }
        log->last_use = ++uses_;
        if (log->fd < 0 && !log->gone) {
            make_room(index_of(handle));
            int failure = 0;
            log->fd = reopen(*log, error, failure);
            if (log->fd < 0 && out_of_descriptors(failure) && close_least_used(index_of(handle))) {
                log->fd = reopen(*log, error, failure);
            }
            open_ += log->fd >= 0 ? 1 : 0;
        }
        if (log->gone) {
            error = error_text(ENOENT);
        }
        return log->fd;
    }

    bool deleted(LogHandle handle) {
        const Log* log = log_of(handle);
        struct stat info{};
        return log != nullptr &&
               (log->gone || (log->fd >= 0 && ::fstat(log->fd, &info) == 0 && info.st_nlink == 0));
    }

    void close_file(LogHandle handle) {
        Log* log = log_of(handle);
        if (log == nullptr) {
            return;
        }
        open_ -= log->fd >= 0 ? 1 : 0;
        shut(*log);
        *log = Log{};
        free_.push_back(index_of(handle));
    }

    // Held by each caller for the whole of its use of a log, the write included.
    std::mutex& mutex() { return mutex_; }

private:
    struct Log {
        int fd = -1;
        std::string folder;
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t last_use = 0;
        bool gone = false;  // its name no longer leads to the file made
        bool used = false;
    };

    static std::size_t index_of(LogHandle handle) { return static_cast<std::size_t>(handle - 1); }

    Log* log_of(LogHandle handle) {
        if (handle < 1 || index_of(handle) >= logs_.size() || !logs_[index_of(handle)].used) {
            return nullptr;
        }
        return &logs_[index_of(handle)];
    }

    std::size_t free_slot() {
        if (free_.empty()) {
            logs_.emplace_back();
            return logs_.size() - 1;
        }
        const std::size_t at = free_.back();
        free_.pop_back();
        return at;
    }

    // Made relative to the folder as opened and checked, so that a folder
    // swapped for a link between the check and the creation is not followed
    // either. O_APPEND puts every write at the current end.
    static int create_file(const std::string& folder, const std::string& name, std::string& reason, int& error) {
        const int folder_fd = open_own_folder(folder, THE_LOG_FOLDER, reason);
        if (folder_fd < 0) {
            error = errno;
            return -1;
        }
        int fd = -1;
        do {
            fd = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        error = fd < 0 ? errno : 0;
        ::close(folder_fd);
        if (fd < 0) {
            reason = error_text(error);
        }
        return fd;
    }

    // The log opened again by its name; a name that no longer leads to the
    // file made leaves the log gone.
    static int reopen(Log& log, std::string& reason, int& error) {
        const int folder_fd = open_own_folder(log.folder, THE_LOG_FOLDER, reason);
        if (folder_fd < 0) {
            error = errno;
            return -1;
        }
        int fd = -1;
        do {
            fd = openat(folder_fd, log.name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        error = fd < 0 ? errno : 0;
        ::close(folder_fd);
        struct stat info{};
        if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_dev != log.device || info.st_ino != log.inode)) {
            ::close(fd);
            fd = -1;
            error = ENOENT;
        }
        if (fd < 0) {
            log.gone = !out_of_descriptors(error);
            reason = error_text(error);
        }
        return fd;
    }

    static void shut(Log& log) {
        if (log.fd >= 0) {
            ::close(log.fd);
            log.fd = -1;
        }
    }

    // Keeps the open logs within half the descriptors allowed, `keep` aside.
    void make_room(std::size_t keep) {
        if (open_ + 1 > open_file_limit() / 2) {
            close_least_used(keep);
        }
    }

    // Closes the logs least lately written, an eighth of those open (at
    // least one), but never the one at `keep`. False when none was open.
    bool close_least_used(std::size_t keep) {
        std::vector<std::pair<uint64_t, std::size_t>> by_use;
        for (std::size_t at = 0; at < logs_.size(); ++at) {
            if (at != keep && logs_[at].fd >= 0) {
                by_use.emplace_back(logs_[at].last_use, at);
            }
        }
        if (by_use.empty()) {
            return false;
        }
        const std::size_t closing = std::max<std::size_t>(1, by_use.size() / 8);
        std::nth_element(by_use.begin(), by_use.begin() + static_cast<std::ptrdiff_t>(closing - 1), by_use.end());
        for (std::size_t at = 0; at < closing; ++at) {
            shut(logs_[by_use[at].second]);
        }
        open_ -= closing;
        return true;
    }

    std::mutex mutex_;
    std::vector<Log> logs_;
    std::vector<std::size_t> free_;
    std::size_t open_ = 0;
    uint64_t uses_ = 0;
};

LogFiles& log_files() {
    static LogFiles files;
    return files;
}

}  // namespace

LogFileCreation create_log_file(const std::string& folder, const std::string& name) {
    const std::lock_guard<std::mutex> hold(log_files().mutex());
    return log_files().create(folder, name);
}

// One write() hands the entry to the kernel; nothing is buffered here. A
// regular file takes less only when the disk or a size limit is reached: the
// rest is offered once more, which then gives the reason, and a part that
// went in is cut off again so that it cannot fuse with the next entry.
bool append_log_entry(LogHandle handle, const std::string& bytes, std::string& error) {
    const std::lock_guard<std::mutex> hold(log_files().mutex());
    const int fd = log_files().descriptor(handle, error);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = error_text(written < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (done == bytes.size()) {
        return true;
    }
    // Where the entry began, found only when it did not go in whole: the
    // file's end is asked for after the write, not before each one.
    const off_t end = done > 0 ? lseek(fd, 0, SEEK_END) : -1;
    if (end >= static_cast<off_t>(done)) {
        (void)!ftruncate(fd, end - static_cast<off_t>(done));
    }
    return false;
}

// One fstat (well under a microsecond): cheap enough to ask after every entry.
bool log_file_deleted(LogHandle handle) {
    const std::lock_guard<std::mutex> hold(log_files().mutex());
    return log_files().deleted(handle);
}

void close_log_file(LogHandle handle) {
    const std::lock_guard<std::mutex> hold(log_files().mutex());
    log_files().close_file(handle);
}

}  // namespace tessivo::platform
