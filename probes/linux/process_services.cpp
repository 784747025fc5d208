// Process services on Linux, from the process file system and the clocks.
// Every file is opened with O_CLOEXEC and closed before the function returns,
// but for the memory counters and pidfds of the processes being read, which
// are kept open (kept_files.h); texts are read into stack buffers.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <regex.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "probes/linux/kept_files.h"
#include "probes/platform.h"
#include "probes/proc_parse.h"
#include "probes/process_name.h"

namespace tessivo::platform {

namespace {

constexpr int64_t NANOSECONDS_PER_COUNT = 100;
constexpr int64_t COUNTS_PER_SECOND = 10'000'000;

// "/proc/" + a 32-bit id + "/" + the longest entry name used here.
constexpr size_t PROC_PATH_SIZE = 64;

// Room for the whole of a stat line (under 400 bytes), of the part of a status
// text that holds Tgid, and of the part of cmdline that names argv[0].
constexpr size_t TEXT_BUFFER_SIZE = 4096;

// A link target of /proc/PID/exe: a path of at most PATH_MAX (4096) bytes.
constexpr size_t PATH_MAX_SIZE = 4096;

struct ProcPath {
    char text[PROC_PATH_SIZE];
};

ProcPath proc_path(int32_t process_id, const char* entry) {
    ProcPath path;
    std::snprintf(path.text, sizeof path.text, "/proc/%d/%s", static_cast<int>(process_id), entry);
    return path;
}

// One read() of a /proc file into `buffer`. Files built by a single seq_file
// show (stat) come back whole from the first read when the
// buffer can hold them. Returns the bytes read, 0 on any failure.
size_t read_proc_text(int32_t process_id, const char* entry, char* buffer, size_t size) {
    if (process_id <= 0) {
        return 0;
    }
    const int fd = ::open(proc_path(process_id, entry).text, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const ssize_t got = ::read(fd, buffer, size);
    ::close(fd);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

int64_t timespec_to_count(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * COUNTS_PER_SECOND +
           static_cast<int64_t>(time.tv_nsec) / NANOSECONDS_PER_COUNT;
}

// The kernel hands out the CPU-time clock of a process only for a live or
// zombie thread-group leader, so this also tells a process id from the id of
// a thread, which /proc resolves but never lists.
// Ids above the kernel's limit (PID_MAX_LIMIT, 2^22) name no process; the
// clock id of such an id wraps over into the caller's own CPU-time clock.
bool cpu_clock_of(int32_t process_id, clockid_t& clock) {
    static constexpr int32_t PROCESS_ID_LIMIT = 4 * 1024 * 1024;
    return process_id > 0 && process_id <= PROCESS_ID_LIMIT &&
           ::clock_getcpuclockid(process_id, &clock) == 0;
}

// Another user's process (its exe link is refused) or a kernel thread or a
// zombie (no link): the name from comm and cmdline. cmdline is read only when
// comm may have been cut short.
std::string fallback_name(int32_t process_id);

}  // namespace

int32_t processor_count() {
    // sysconf reads /sys/devices/system/cpu/online, some 6 us a call, many
    // times the CPU clock read it sits beside; processors come and go rarely,
    // so the count is read again once it is a second old.
    static constexpr int64_t REFRESH_COUNTS = COUNTS_PER_SECOND;
    thread_local int32_t count = 0;
    thread_local int64_t read_at = 0;
    const int64_t now = system_time_count();
    if (count <= 0 || now - read_at >= REFRESH_COUNTS) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<int32_t>(online) : 0;
        read_at = now;
    }
    return count;
}

int64_t system_time_count() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return timespec_to_count(now);
}

bool read_process_times(int32_t process_id, ProcessTimes& times) {
    // The clock's id made as the kernel numbers a process's scheduler clock:
    // clock_getcpuclockid would ask the kernel about it first, a system call
    // a reading need not make, since clock_gettime refuses the same ids (a
    // thread's, a gone process's).
    static constexpr int32_t PROCESS_ID_LIMIT = 4 * 1024 * 1024;
    static constexpr uint32_t SCHEDULER_CLOCK = 2;
    if (process_id <= 0 || process_id > PROCESS_ID_LIMIT) {
        return false;
    }
    const auto clock = static_cast<clockid_t>((~static_cast<uint32_t>(process_id) << 3) | SCHEDULER_CLOCK);
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) {
        return false;
    }
    // The clock gives kernel plus user time as one sum.
    times.kernel = 0;
    times.user = timespec_to_count(used);
    return true;
}

uint64_t process_start_time(int32_t process_id) {
    char line[TEXT_BUFFER_SIZE];
    const size_t size = read_proc_text(process_id, "stat", line, sizeof line);
    return stat_start_time({line, size});
}

// The stat line counts clock ticks since boot on the boot-time clock, which
// runs on during a suspend; the monotonic clock does not, so the difference
// of the two now is taken off.
int64_t process_started_at(int32_t process_id) {
    static const long TICKS_PER_SECOND = ::sysconf(_SC_CLK_TCK);
    const uint64_t ticks = process_start_time(process_id);
    timespec boot{};
    timespec monotonic{};
    if (ticks == 0 || TICKS_PER_SECOND <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
        ::clock_gettime(CLOCK_MONOTONIC, &monotonic) != 0) {
        return 0;
    }
    const auto since_boot = static_cast<int64_t>(ticks) / TICKS_PER_SECOND * COUNTS_PER_SECOND +
                            static_cast<int64_t>(ticks) % TICKS_PER_SECOND * COUNTS_PER_SECOND / TICKS_PER_SECOND;
    return std::max<int64_t>(1, since_boot - (timespec_to_count(boot) - timespec_to_count(monotonic)));
}

namespace {

// The file system of pidfds since kernel 6.9; it gives every process its own
// 64-bit inode number, never handed out again.
constexpr decltype(statfs::f_type) PIDFS_MAGIC = 0x50494446;

// pidfds are close-on-exec by design.
int open_pidfd(int32_t process_id) {
    return process_id > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, process_id, 0)) : -1;
}

bool pidfd_inodes_are_unique() {
    static const bool unique = [] {
        const int fd = open_pidfd(static_cast<int32_t>(::getpid()));
        if (fd < 0) {
            return false;
        }
        struct statfs about{};
        const bool on_pidfs = ::fstatfs(fd, &about) == 0 && about.f_type == PIDFS_MAGIC;
        ::close(fd);
        return on_pidfs;
    }();
    return unique;
}

}  // namespace

uint64_t process_identity(int32_t process_id) {
    // A kept pidfd costs two system calls while its process lives; the stat
    // line costs the kernel formatting some fifty fields.
    if (!pidfd_inodes_are_unique()) {
        return process_start_time(process_id);
    }
    // The inode of each kept pidfd, asked once when it was opened.
    thread_local std::unordered_map<int32_t, uint64_t> inodes;
    bool opened = false;
    int fd = kept_file(process_id, KeptEntry::pidfd, open_pidfd, &opened);
    // A pidfd turns readable once its process has ended: the id may name a
    // later process by now, which gets a pidfd of its own.
    pollfd ended{fd, POLLIN, 0};
    if (fd >= 0 && ::poll(&ended, 1, 0) != 0) {
        drop_kept_file(process_id, KeptEntry::pidfd);
        fd = kept_file(process_id, KeptEntry::pidfd, open_pidfd, &opened);
    }
    if (fd < 0) {
        inodes.erase(process_id);
        return 0;
    }
    const auto known = inodes.find(process_id);
    if (!opened && known != inodes.end()) {
        return known->second;
    }
    struct stat about{};
    const uint64_t inode = ::fstat(fd, &about) == 0 ? static_cast<uint64_t>(about.st_ino) : 0;
    if (inodes.size() > 65536) {
        inodes.clear();  // ids of processes long gone
    }
    inodes[process_id] = inode;
    return inode;
}

namespace {

// A statm line is seven numbers of at most 20 digits.
constexpr size_t STATM_LINE_SIZE = 192;

// statm opens for anyone, but what a process holds in memory is for its
// own user (or root) to read, as smaps_rollup guards it: that file is
// opened (never read) first, as the check. A kernel thread, which has no
// memory map, fails it too and reads as nothing.
int open_statm(int32_t process_id) {
    const int check = ::open(proc_path(process_id, "smaps_rollup").text, O_RDONLY | O_CLOEXEC);
    if (check < 0) {
        return -1;
    }
    ::close(check);
    return ::open(proc_path(process_id, "statm").text, O_RDONLY | O_CLOEXEC);
}

uint64_t page_size() {
    static const uint64_t size = [] {
        const long asked = ::sysconf(_SC_PAGESIZE);
        return asked > 0 ? static_cast<uint64_t>(asked) : 0;
    }();
    return size;
}

}  // namespace

uint64_t private_resident_bytes(int32_t process_id) {
    // The kernel keeps the count of the process's anonymous pages as it maps
    // and frees them (statm: resident minus shared), the same pages that the
    // walk of its page tables behind smaps_rollup's Anonymous line sums, but
    // read in constant time and without holding the process's memory-map lock
    // however large it is.
    char line[STATM_LINE_SIZE];
    const size_t size = read_kept_file(process_id, KeptEntry::statm, open_statm, line, sizeof line);
    return statm_private_pages({line, size}) * page_size();
}

ReadingStatus process_status(int32_t process_id) {
    clockid_t clock{};
    if (!cpu_clock_of(process_id, clock)) {
        return ReadingStatus::no_such_process;
    }
    char stat[TEXT_BUFFER_SIZE];
    const char state = stat_state({stat, read_proc_text(process_id, "stat", stat, sizeof stat)});
    if (state == '\0') {
        return ReadingStatus::no_such_process;  // reaped since the clock was asked for
    }
    if (state == 'Z' || state == 'X') {
        return ReadingStatus::ended;
    }
    // The memory map is guarded like ptrace: the file opens only for the
    // process's own user (or root), whatever its mode bits say.
    // A kernel thread runs without a memory map of its own: the file refuses
    // it with ESRCH though the process is there, and it reads as nothing.
    const int fd = ::open(proc_path(process_id, "smaps_rollup").text, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? ReadingStatus::access_denied
               : errno == ESRCH                  ? ReadingStatus::measured
                                                 : ReadingStatus::no_such_process;
    }
    ::close(fd);
    return ReadingStatus::measured;
}

std::string process_name(int32_t process_id) {
    clockid_t clock{};
    if (!cpu_clock_of(process_id, clock)) {
        return {};
    }
    char target[PATH_MAX_SIZE];
    const ssize_t size = ::readlink(proc_path(process_id, "exe").text, target, sizeof target);
    if (size > 0) {
        return std::string(path_file_name({target, static_cast<size_t>(size)}));
    }
    return fallback_name(process_id);
}

const std::size_t KERNEL_NAME_LIMIT = COMM_LIMIT;

ProcessNames process_names(int32_t process_id) {
    ProcessNames names;
    clockid_t clock{};
    if (!cpu_clock_of(process_id, clock)) {
        return names;
    }
    char stat[TEXT_BUFFER_SIZE];
    const size_t stat_size = read_proc_text(process_id, "stat", stat, sizeof stat);
    names.kernel_name = stat_process_name({stat, stat_size});
    if (names.kernel_name.size() >= COMM_LIMIT) {
        char cmdline[TEXT_BUFFER_SIZE];
        const size_t cmdline_size = read_proc_text(process_id, "cmdline", cmdline, sizeof cmdline);
        names.first_argument = cmdline_first_word({cmdline, cmdline_size});
    }
    return names;
}

namespace {

std::string fallback_name(int32_t process_id) {
    const ProcessNames names = process_names(process_id);
    return std::string(shown_process_name(names.kernel_name, names.first_argument, KERNEL_NAME_LIMIT));
}

}  // namespace

std::string process_command_name(int32_t process_id) {
    clockid_t clock{};
    return cpu_clock_of(process_id, clock) ? fallback_name(process_id) : std::string();
}

int32_t own_process_id() { return static_cast<int32_t>(::getpid()); }

bool read_process_facts(int32_t process_id, ProcessFacts& facts) {
    clockid_t clock{};
    if (!cpu_clock_of(process_id, clock)) {
        return false;
    }
    char stat[TEXT_BUFFER_SIZE];
    const std::string_view line{stat, read_proc_text(process_id, "stat", stat, sizeof stat)};
    facts.start_time = stat_start_time(line);
    if (facts.start_time == 0) {
        return false;
    }
    facts.kernel_name = std::string(stat_process_name(line));
    char target[PATH_MAX_SIZE];
    const ssize_t size = ::readlink(proc_path(process_id, "exe").text, target, sizeof target);
    facts.executable_name = size > 0 ? std::string(path_file_name({target, static_cast<size_t>(size)})) : std::string();
    // As much of the command line as a search needs: a pattern is matched
    // against its first 32 KiB, as the longest command lines are generated
    // lists of files.
    static constexpr size_t MOST_COMMAND_LINE = 32 * 1024;
    std::string cmdline;
    const int fd = ::open(proc_path(process_id, "cmdline").text, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[TEXT_BUFFER_SIZE];
        for (ssize_t got = 0; cmdline.size() < MOST_COMMAND_LINE && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            cmdline.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
    }
    facts.arguments = cmdline_arguments(cmdline.substr(0, MOST_COMMAND_LINE));
    return true;
}

UserId process_user(int32_t process_id) {
    // Not the owner of /proc/PID: the kernel gives a process that made
    // itself undumpable to root there, which would let anyone pass for root.
    char status[TEXT_BUFFER_SIZE];
    return status_effective_user({status, read_proc_text(process_id, "status", status, sizeof status)});
}

UserId own_user() { return static_cast<UserId>(::geteuid()); }

UserId find_user(const std::string& name_or_number) {
    // A number of up to ten digits below 2^32 - 1 (the kernel's "no user").
    if (!name_or_number.empty() && name_or_number.size() <= 10 &&
        name_or_number.find_first_not_of("0123456789") == std::string::npos) {
        const uint64_t number = std::stoull(name_or_number);
        return number < UINT32_MAX ? static_cast<UserId>(number) : NO_USER;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (name_or_number.empty() ||
        ::getpwnam_r(name_or_number.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return NO_USER;
    }
    return static_cast<UserId>(found->pw_uid);
}

std::string user_name(UserId user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (user >= 0 && user <= UINT32_MAX &&
        ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(user);
}

struct CompiledPattern {
    regex_t expression{};
};

void PatternRelease::operator()(CompiledPattern* pattern) const {
    ::regfree(&pattern->expression);
    delete pattern;
}

Pattern compile_pattern(const std::string& text, std::string& error) {
    Pattern pattern(new CompiledPattern);
    const int failed = ::regcomp(&pattern->expression, text.c_str(), REG_EXTENDED | REG_NOSUB);
    if (failed != 0) {
        char reason[256];
        ::regerror(failed, &pattern->expression, reason, sizeof reason);
        error = reason;
        delete pattern.release();  // regcomp left nothing to free
        return nullptr;
    }
    return pattern;
}

bool pattern_matches(const CompiledPattern& pattern, const std::string& text) {
    return ::regexec(&pattern.expression, text.c_str(), 0, nullptr, 0) == 0;
}

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");  // glibc opens it with O_CLOEXEC
    if (proc == nullptr) {
        return entries;
    }
    while (const dirent* entry = ::readdir(proc)) {
        uint32_t process_id = 0;
        const char* digit = entry->d_name;
        for (; *digit >= '0' && *digit <= '9' && process_id <= INT32_MAX / 10; ++digit) {
            process_id = process_id * 10 + static_cast<uint32_t>(*digit - '0');
        }
        if (*digit != '\0' || process_id == 0) {
            continue;
        }
        // A process that ended since the directory was read has no name: leave it out.
        std::string name = process_name(static_cast<int32_t>(process_id));
        if (!name.empty()) {
            entries.push_back({process_id, std::move(name)});
        }
    }
    ::closedir(proc);
    return entries;
}

IdKind id_kind(int32_t id) {
    clockid_t clock{};
    if (cpu_clock_of(id, clock)) {
        return IdKind::process;
    }
    // /proc resolves the id of any thread, also one that is not a process.
    return process_start_time(id) != 0 ? IdKind::thread : IdKind::none;
}

int32_t thread_group_of(int32_t id) {
    // A status text is some 1.5 KB; the Tgid line is near its top.
    char status[TEXT_BUFFER_SIZE];
    return status_thread_group({status, read_proc_text(id, "status", status, sizeof status)});
}

namespace {

// Ids of the numeric entries of a /proc folder (processes, or a process's threads).
std::vector<int32_t> numeric_entries(const char* folder) {
    std::vector<int32_t> ids;
    DIR* listing = ::opendir(folder);
    if (listing == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::vector<int32_t> id = process_id_list(entry->d_name);
        if (id.size() == 1) {
            ids.push_back(id.front());
        }
    }
    ::closedir(listing);
    return ids;
}

// The children of every thread of a process (a thread's children are those it
// forked). False when the kernel keeps no children lists (CONFIG_PROC_CHILDREN).
bool children_of(int32_t process_id, std::vector<int32_t>& children) {
    const std::vector<int32_t> threads = numeric_entries(proc_path(process_id, "task").text);
    bool any_list = false;
    for (const int32_t thread : threads) {
        char path[PROC_PATH_SIZE + 32];
        std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(process_id),
                      static_cast<int>(thread));
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        any_list = true;
        std::string text;
        char buffer[TEXT_BUFFER_SIZE];
        for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
        for (const int32_t child : process_id_list(text)) {
            children.push_back(child);
        }
    }
    return any_list || threads.empty();
}

// Without children lists: every process's parent from its stat line.
std::vector<int32_t> descendants_by_parent(int32_t process_id) {
    std::vector<std::pair<int32_t, int32_t>> parents;  // (process, parent)
    for (const int32_t id : numeric_entries("/proc")) {
        char line[TEXT_BUFFER_SIZE];
        const size_t size = read_proc_text(id, "stat", line, sizeof line);
        parents.emplace_back(id, stat_parent_id({line, size}));
    }
    std::vector<int32_t> found{process_id};
    for (size_t next = 0; next < found.size(); ++next) {
        for (const auto& [id, parent] : parents) {
            if (parent == found[next]) {
                found.push_back(id);
            }
        }
    }
    found.erase(found.begin());
    return found;
}

}  // namespace

std::vector<int32_t> descendant_processes(int32_t process_id) {
    std::vector<int32_t> found;
    if (process_id <= 0) {
        return found;
    }
    if (!children_of(process_id, found)) {
        return descendants_by_parent(process_id);
    }
    // Breadth first; a process that ended meanwhile simply has no children.
    // The lists are read one after another, so an id handed out again in
    // between could close a loop: no tree holds more processes than the
    // system's id space.
    static constexpr size_t MOST_PROCESSES = 4'194'304;  // the kernel's PID_MAX_LIMIT
    for (size_t next = 0; next < found.size() && found.size() < MOST_PROCESSES; ++next) {
        children_of(found[next], found);
    }
    return found;
}

std::vector<int32_t> list_process_ids() { return numeric_entries("/proc"); }

void release_process(int32_t process_id) { drop_kept_files(process_id); }

std::size_t raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited hard limit is refused for descriptors: the kernel's own ceiling stands in.
        if (raised.rlim_cur == RLIM_INFINITY) {
            char text[32];
            const int fd = ::open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC);
            const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
            if (fd >= 0) {
                ::close(fd);
            }
            text[got > 0 ? got : 0] = '\0';
            raised.rlim_cur = got > 0 ? std::strtoull(text, nullptr, 10) : limit.rlim_cur;
        }
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    note_descriptor_limit();
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace tessivo::platform
