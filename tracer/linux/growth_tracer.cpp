// The growth trace on Linux: the kernel samples the process's page faults and
// the system calls that open descriptors, start threads and map memory
// (perf events, one set a thread, each sample with the user registers and a
// copy of the top of the user stack), and the samples are unwound by call
// frame information as they come. A page fault happens where the process
// takes new memory, not at each allocation: the cost follows the growth.
#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tracer/allocation_trace.h"
#include "tracer/growth_ledger.h"
#include "tracer/linux/process_files.h"
#include "tracer/linux/symbols.h"
#include "tracer/linux/unwinder.h"

namespace tessivo::tracer {

namespace {

// The ids in a /proc directory of numbers (task/, fd/).
std::set<int64_t> numbers_in(const std::string& directory) {
    std::set<int64_t> numbers;
    if (DIR* listing = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            char* end = nullptr;
            const long long number = std::strtoll(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0') {
                numbers.insert(number);
            }
        }
        ::closedir(listing);
    }
    return numbers;
}

int64_t paranoid_level() {
    std::string text;
    return read_small_file("/proc/sys/kernel/perf_event_paranoid", text) ? std::strtoll(text.c_str(), nullptr, 10) : 2;
}

// ---- The system calls followed ------------------------------------------------

enum class CallKind { none, opens, closes, closes_range, pipe_pair, thread, maps, unmaps, remaps, fcntl };

struct Call {
    long number;
    CallKind kind;
};

// Those whose result (or whose entry) tells something of the four kinds.
const std::vector<Call>& followed_calls() {
    static const std::vector<Call> CALLS = {
#ifdef SYS_open
        {SYS_open, CallKind::opens},
#endif
#ifdef SYS_creat
        {SYS_creat, CallKind::opens},
#endif
#ifdef SYS_pipe
        {SYS_pipe, CallKind::pipe_pair},
#endif
#ifdef SYS_fork
        {SYS_fork, CallKind::thread},
#endif
#ifdef SYS_vfork
        {SYS_vfork, CallKind::thread},
#endif
#ifdef SYS_epoll_create
        {SYS_epoll_create, CallKind::opens},
#endif
#ifdef SYS_eventfd
        {SYS_eventfd, CallKind::opens},
#endif
#ifdef SYS_signalfd
        {SYS_signalfd, CallKind::opens},
#endif
#ifdef SYS_inotify_init
        {SYS_inotify_init, CallKind::opens},
#endif
#ifdef SYS_dup2
        {SYS_dup2, CallKind::opens},
#endif
        {SYS_openat, CallKind::opens},        {SYS_openat2, CallKind::opens},
        {SYS_socket, CallKind::opens},        {SYS_accept, CallKind::opens},
        {SYS_accept4, CallKind::opens},       {SYS_dup, CallKind::opens},
        {SYS_dup3, CallKind::opens},          {SYS_eventfd2, CallKind::opens},
        {SYS_memfd_create, CallKind::opens},  {SYS_epoll_create1, CallKind::opens},
        {SYS_timerfd_create, CallKind::opens}, {SYS_signalfd4, CallKind::opens},
        {SYS_inotify_init1, CallKind::opens}, {SYS_fanotify_init, CallKind::opens},
        {SYS_pidfd_open, CallKind::opens},    {SYS_pidfd_getfd, CallKind::opens},
        {SYS_userfaultfd, CallKind::opens},   {SYS_perf_event_open, CallKind::opens},
        {SYS_io_uring_setup, CallKind::opens}, {SYS_open_by_handle_at, CallKind::opens},
        {SYS_pipe2, CallKind::pipe_pair},     {SYS_socketpair, CallKind::pipe_pair},
        {SYS_fcntl, CallKind::fcntl},         {SYS_close, CallKind::closes},
        {SYS_close_range, CallKind::closes_range},
        {SYS_clone, CallKind::thread},        {SYS_clone3, CallKind::thread},
        {SYS_mmap, CallKind::maps},           {SYS_munmap, CallKind::unmaps},
        {SYS_mremap, CallKind::remaps},
    };
    return CALLS;
}

CallKind kind_of_call(long number) {
    for (const Call& call : followed_calls()) {
        if (call.number == number) {
            return call.kind;
        }
    }
    return CallKind::none;
}

// Entries are needed for what the result alone does not tell (what is
// closed or unmapped, a mapping's length and flags, the array a pipe's
// descriptors are written to); results, with a stack, for all that creates.
bool entry_needed(CallKind kind) {
    return kind == CallKind::closes || kind == CallKind::closes_range || kind == CallKind::pipe_pair ||
           kind == CallKind::maps || kind == CallKind::unmaps || kind == CallKind::remaps || kind == CallKind::fcntl;
}
bool result_needed(CallKind kind) {
    return kind != CallKind::none && kind != CallKind::closes && kind != CallKind::closes_range &&
           kind != CallKind::unmaps;
}

// The kernel's filter of a raw system call tracepoint: only these calls make a sample.
std::string call_filter(bool entries) {
    std::string filter;
    for (const Call& call : followed_calls()) {
        if (entries ? entry_needed(call.kind) : result_needed(call.kind)) {
            filter += (filter.empty() ? "id == " : " || id == ") + std::to_string(call.number);
        }
    }
    return entries ? filter : "(" + filter + ") && ret >= 0";
}

// ---- The tracepoints' ids -----------------------------------------------------

struct TracepointIds {
    int64_t enter = -1;
    int64_t exit = -1;
};

bool read_ids_under(const std::string& root, TracepointIds& ids) {
    std::string enter;
    std::string exit;
    if (!read_small_file(root + "/events/raw_syscalls/sys_enter/id", enter) ||
        !read_small_file(root + "/events/raw_syscalls/sys_exit/id", exit)) {
        return false;
    }
    ids.enter = std::strtoll(enter.c_str(), nullptr, 10);
    ids.exit = std::strtoll(exit.c_str(), nullptr, 10);
    return ids.enter > 0 && ids.exit > 0;
}

// The ids are read from tracefs. Where it is not mounted, root mounts it in a
// child of its own in a mount namespace of its own: nothing is left mounted.
bool find_tracepoint_ids(TracepointIds& ids, std::string& why_not) {
    for (const char* root : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        if (read_ids_under(root, ids)) {
            return true;
        }
    }
    if (::geteuid() != 0) {
        why_not = "the kernel's system-call tracepoints are named in tracefs, which only root reads here";
        return false;
    }
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        why_not = "no pipe to read the tracepoints' ids through";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        TracepointIds found;
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tracefs", "/sys/kernel/tracing", "tracefs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 &&
            read_ids_under("/sys/kernel/tracing", found)) {
            const int64_t both[2] = {found.enter, found.exit};
            [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], both, sizeof both);
        }
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    int64_t both[2] = {-1, -1};
    const ssize_t got = child > 0 ? ::read(pipe_ends[0], both, sizeof both) : -1;
    ::close(pipe_ends[0]);
    if (child > 0) {
        ::waitpid(child, nullptr, 0);
    }
    if (got == static_cast<ssize_t>(sizeof both) && both[0] > 0 && both[1] > 0) {
        ids.enter = both[0];
        ids.exit = both[1];
        return true;
    }
    why_not = "this kernel offers no system-call tracepoints (tracefs could not be mounted or has no raw_syscalls)";
    return false;
}

// ---- The events of one thread -----------------------------------------------

enum class EventKind { fault, enter, exit };

constexpr uint64_t USER_REGISTERS =  // AX BX CX DX SI DI BP SP IP, R8-R15 in the kernel's x86 numbering
    0x1ffull | (0xffull << 16);
constexpr std::size_t REGISTER_COUNT = 17;

int open_event(perf_event_attr& attributes, int32_t thread_id, int processor) {
    return static_cast<int>(
        ::syscall(SYS_perf_event_open, &attributes, thread_id, processor, -1, PERF_FLAG_FD_CLOEXEC));
}

perf_event_attr sampling_attributes(uint32_t stack_bytes, bool kernel_too) {
    perf_event_attr attributes{};
    attributes.size = sizeof attributes;
    attributes.sample_period = 1;
    attributes.sample_type = PERF_SAMPLE_IDENTIFIER | PERF_SAMPLE_TID | PERF_SAMPLE_TIME | PERF_SAMPLE_REGS_USER |
                             PERF_SAMPLE_STACK_USER;
    attributes.sample_regs_user = USER_REGISTERS;
    attributes.sample_stack_user = stack_bytes;
    attributes.disabled = 1;
    attributes.inherit = 1;  // the threads it starts
    // A page first touched by the kernel (a read() into new memory) counts too, where allowed.
    attributes.exclude_kernel = kernel_too ? 0 : 1;
    attributes.exclude_hv = 1;
    attributes.exclude_callchain_kernel = 1;
    attributes.watermark = 1;
    // Every record carries its time, on one clock for all processors, so
    // that the records of all buffers can be taken in the order they happened.
    attributes.sample_id_all = 1;
    attributes.use_clockid = 1;
    attributes.clockid = CLOCK_MONOTONIC;
    return attributes;
}

// A ring buffer of samples, with the kernel's head and our tail.
class RingBuffer {
public:
    RingBuffer(int descriptor, std::size_t data_bytes) : descriptor_(descriptor), data_bytes_(data_bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        mapped_bytes_ = page + data_bytes;
        void* memory = ::mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (memory == MAP_FAILED) {
            error_ = errno;
            memory_ = nullptr;
            return;
        }
        memory_ = static_cast<unsigned char*>(memory);
        header_ = static_cast<perf_event_mmap_page*>(memory);
        data_ = memory_ + page;
    }
    ~RingBuffer() {
        if (memory_ != nullptr) {
            ::munmap(memory_, mapped_bytes_);
        }
    }
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    bool mapped() const { return memory_ != nullptr; }
    int error() const { return error_; }
    std::size_t bytes() const { return mapped_bytes_; }

    // Calls `take(record)` for each whole record, in order, then frees them.
    template <typename Take>
    void drain(Take take) {
        const uint64_t head = __atomic_load_n(&header_->data_head, __ATOMIC_ACQUIRE);
        uint64_t tail = header_->data_tail;
        while (tail + sizeof(perf_event_header) <= head) {
            perf_event_header header{};
            copy_out(tail, &header, sizeof header);
            if (header.size < sizeof header || tail + header.size > head) {
                break;
            }
            record_.resize(header.size);
            copy_out(tail, record_.data(), header.size);
            take(record_);
            tail += header.size;
        }
        __atomic_store_n(&header_->data_tail, tail, __ATOMIC_RELEASE);
    }

private:
    void copy_out(uint64_t at, void* out, std::size_t size) const {
        const std::size_t offset = static_cast<std::size_t>(at % data_bytes_);
        const std::size_t first = std::min(size, data_bytes_ - offset);
        std::memcpy(out, data_ + offset, first);
        std::memcpy(static_cast<unsigned char*>(out) + first, data_, size - first);
    }

    int descriptor_;
    std::size_t data_bytes_;
    std::size_t mapped_bytes_ = 0;
    unsigned char* memory_ = nullptr;
    perf_event_mmap_page* header_ = nullptr;
    unsigned char* data_ = nullptr;
    int error_ = 0;
    std::vector<unsigned char> record_;
};

// The events of one thread, one set for each processor.
struct ThreadEvents {
    std::vector<int> descriptors;
    ThreadEvents() = default;
    ThreadEvents(const ThreadEvents&) = delete;
    ThreadEvents& operator=(const ThreadEvents&) = delete;
    ~ThreadEvents() {
        for (const int descriptor : descriptors) {
            ::close(descriptor);
        }
    }
};

// The samples of a processor go to one buffer. An event that follows the
// threads a thread starts can only be read that way (the kernel maps no
// buffer of an inherited event of one task on all processors).
struct ProcessorBuffer {
    int owner = -1;  // the event the buffer belongs to; the others send it their samples
    std::unique_ptr<RingBuffer> buffer;
    ~ProcessorBuffer() {
        buffer.reset();
        if (owner >= 0) {
            ::close(owner);
        }
    }
};

// The processors the system has online: "0-3,5" in sysfs.
std::vector<int> online_processors() {
    std::vector<int> processors;
    std::string text;
    if (read_small_file("/sys/devices/system/cpu/online", text)) {
        std::istringstream parts(text);
        std::string part;
        while (std::getline(parts, part, ',')) {
            const std::size_t dash = part.find('-');
            const int first = std::atoi(part.c_str());
            const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
            for (int processor = first; processor <= last && processor - first < 4096; ++processor) {
                processors.push_back(processor);
            }
        }
    }
    if (processors.empty()) {
        for (long processor = 0; processor < ::sysconf(_SC_NPROCESSORS_ONLN); ++processor) {
            processors.push_back(static_cast<int>(processor));
        }
    }
    return processors;
}

// What one record says, read in the order of its fields.
class RecordReader {
public:
    explicit RecordReader(const std::vector<unsigned char>& record) : record_(record), at_(sizeof(perf_event_header)) {}
    template <typename T>
    T take() {
        T value{};
        if (at_ + sizeof(T) <= record_.size()) {
            std::memcpy(&value, record_.data() + at_, sizeof(T));
        }
        at_ += sizeof(T);
        return value;
    }
    const unsigned char* here() const { return at_ <= record_.size() ? record_.data() + at_ : nullptr; }
    bool has(std::size_t bytes) const { return at_ + bytes <= record_.size(); }
    void skip(std::size_t bytes) { at_ += bytes; }

private:
    const std::vector<unsigned char>& record_;
    std::size_t at_;
};

// ---- The trace ----------------------------------------------------------------

struct PendingEntry {
    long number = -1;
    uint64_t arguments[6] = {};
};

// What one sample tells, as far as the trace needs it.
struct Sample {
    EventKind kind = EventKind::fault;
    int32_t process = 0;
    uint64_t time = 0;
    uint64_t address = 0;        // a page fault's: the address touched
    long number = -1;            // a system call's
    uint64_t arguments[6] = {};  // an entry's
    int64_t returned = 0;        // a result's
    bool user_state = false;     // the registers and the stack were copied
    ThreadCopy copy;
};

// The time of a record on the trace's clock. A sample's follows its id and
// its process and thread; every other record ends with its process and
// thread, its time and its id (sample_id_all).
uint64_t record_time(const std::vector<unsigned char>& record) {
    perf_event_header header{};
    std::memcpy(&header, record.data(), sizeof header);
    const std::size_t at = header.type == PERF_RECORD_SAMPLE ? sizeof header + 16 : record.size() - 16;
    uint64_t time = 0;
    if (at >= sizeof header && at + sizeof time <= record.size()) {
        std::memcpy(&time, record.data() + at, sizeof time);
    }
    return time;
}

// The raw tracepoint data of a system call: its number, then the arguments
// of an entry or the result of an exit.
bool read_call(RecordReader& reader, Sample& sample) {
    const uint32_t raw_size = reader.take<uint32_t>();
    const unsigned char* raw = reader.here();
    if (raw == nullptr || !reader.has(raw_size) || raw_size < 24) {
        return false;
    }
    int64_t id = 0;
    std::memcpy(&id, raw + 8, sizeof id);
    sample.number = static_cast<long>(id);
    if (sample.kind == EventKind::enter) {
        if (raw_size >= 64) {
            std::memcpy(sample.arguments, raw + 16, sizeof sample.arguments);
        }
    } else {
        std::memcpy(&sample.returned, raw + 16, sizeof sample.returned);
    }
    reader.skip(raw_size);
    return true;
}

// The user registers and the copy of the stack, where the sample has them.
void read_user_state(RecordReader& reader, Sample& sample) {
    if (reader.take<uint64_t>() == PERF_SAMPLE_REGS_ABI_NONE) {
        return;  // a kernel thread's sample, or no user state
    }
    uint64_t kernel_order[REGISTER_COUNT] = {};
    for (uint64_t& value : kernel_order) {
        value = reader.take<uint64_t>();
    }
    // AX BX CX DX SI DI BP SP IP R8..R15 to DWARF's AX DX CX BX SI DI BP SP R8..R15 IP.
    static constexpr std::size_t FROM[REGISTER_COUNT] = {0, 3, 2, 1, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 8};
    for (std::size_t at = 0; at < REGISTER_COUNT; ++at) {
        sample.copy.registers[at] = kernel_order[FROM[at]];
    }
    const uint64_t stack_size = reader.take<uint64_t>();
    const unsigned char* stack = reader.here();
    if (stack_size > 0 && stack != nullptr && reader.has(stack_size)) {
        reader.skip(stack_size);
        const uint64_t dynamic_size = reader.take<uint64_t>();
        sample.copy.stack = stack;
        sample.copy.stack_size = std::min(stack_size, dynamic_size);
    }
    sample.user_state = true;
}

// A sample's fields in the order the kernel writes them (see sampling_attributes).
bool read_sample(RecordReader& reader, Sample& sample) {
    sample.process = static_cast<int32_t>(reader.take<uint32_t>());
    sample.copy.thread_id = static_cast<int32_t>(reader.take<uint32_t>());
    sample.time = reader.take<uint64_t>();
    if (sample.kind == EventKind::fault) {
        sample.address = reader.take<uint64_t>();
    } else if (!read_call(reader, sample)) {
        return false;
    }
    if (sample.kind != EventKind::enter) {
        read_user_state(reader, sample);  // an entry's is in its arguments: it has no stack
    }
    return true;
}

// What the C library runs below main: where main has no name, the stack
// ends above these.
bool runs_main(const std::string& function) {
    return function == "__libc_start_call_main" || function.starts_with("__libc_start_main") || function == "_start";
}

// The address ranges a process maps, from its /proc/PID/maps.
std::vector<std::pair<uint64_t, uint64_t>> mapped_ranges(const std::string& maps_text) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::istringstream lines(maps_text);
    std::string line;
    while (std::getline(lines, line)) {
        char* end = nullptr;
        const uint64_t start = std::strtoull(line.c_str(), &end, 16);
        if (end != nullptr && *end == '-') {
            ranges.emplace_back(start, std::strtoull(end + 1, nullptr, 16));
        }
    }
    return ranges;
}

class GrowthTrace {
public:
    GrowthTrace(const TraceRequest& request, TraceResult& result)
        : request_(request), result_(result), process_id_(request.process_id),
          proc_("/proc/" + std::to_string(request.process_id)) {}

    void run();

private:
    bool prepare();
    void size_buffers();
    bool place_probes();
    bool open_thread(int32_t thread_id);
    bool open_faults(int32_t thread_id, int processor, ThreadEvents& events, bool& thread_gone);
    void open_calls(int32_t thread_id, int processor, ThreadEvents& events);
    void follow();
    void end_probes();
    std::string refusal(int cause, const char* what) const;
    void drain_all();
    void take_record(const std::vector<unsigned char>& record);
    void take_sample(RecordReader& reader, EventKind kind);
    void take_entry(const Sample& sample);
    void take_fault(const Sample& sample);
    bool in_mapped_file(uint64_t address) const;
    void take_result(const Sample& sample);
    GrowthLedger::StackId stack_of(const ThreadCopy& copy);
    bool read_pair(const ThreadCopy& copy, uint64_t address, int32_t pair[2]) const;
    void new_image(uint64_t time);
    void describe();

    const TraceRequest& request_;
    TraceResult& result_;
    int32_t process_id_;
    std::string proc_;
    bool root_ = ::geteuid() == 0;
    TracepointIds ids_;
    bool calls_followed_ = false;
    uint32_t stack_bytes_ = 16384;
    std::size_t buffer_bytes_ = 0;
    std::vector<int> processors_ = online_processors();
    std::map<int32_t, std::unique_ptr<ThreadEvents>> threads_;
    std::map<int, ProcessorBuffer> buffers_;
    std::map<uint64_t, EventKind> event_kinds_;  // by the kernel's event id
    std::map<int32_t, PendingEntry> pending_;    // by thread
    std::string maps_text_;
    std::unique_ptr<Symbols> symbols_;
    std::unique_ptr<Unwinder> unwinder_;
    std::vector<MappedFile> files_;
    int64_t maps_read_at_ = 0;
    uint64_t image_since_ = 0;  // the time of the last exec: samples from before it are the old program's
    // The thread that ran the new program, until its first sample in it: the
    // kernel loading the program faults with the old one's registers.
    int32_t exec_thread_ = 0;
    GrowthLedger ledger_;
    std::map<std::vector<StackPoint>, GrowthLedger::StackId> stack_ids_;
    std::vector<std::vector<StackPoint>> stacks_;
    std::vector<bool> deeper_than_copy_;
};

std::string GrowthTrace::refusal(int cause, const char* what) const {
    SamplingAccess access;
    access.cause = cause;
    access.sampling = std::strncmp(what, "sample", 6) == 0;
    access.root = root_;
    access.paranoid = paranoid_level();
    access.user_id = ::geteuid();
    access.owner_id = owner_of(process_id_);
    return refusal_text(access, what, process_id_);
}

// The page faults of one thread on one processor, into that processor's buffer.
bool GrowthTrace::open_faults(int32_t thread_id, int processor, ThreadEvents& events, bool& thread_gone) {
    perf_event_attr faults = sampling_attributes(stack_bytes_, root_);
    faults.type = PERF_TYPE_SOFTWARE;
    faults.config = PERF_COUNT_SW_PAGE_FAULTS;
    faults.sample_type |= PERF_SAMPLE_ADDR;
    faults.wakeup_watermark = static_cast<uint32_t>(buffer_bytes_ / 4);
    // The process running a new program: a record of its own, which a user may have too.
    faults.comm = 1;
    faults.comm_exec = 1;
    const int descriptor = open_event(faults, thread_id, processor);
    if (descriptor < 0) {
        const int cause = errno;
        thread_gone = cause == ESRCH && thread_id != process_id_;  // it ended meanwhile
        if (!thread_gone) {
            result_.error = refusal(cause, "sample the page faults");
        }
        return false;
    }
    ProcessorBuffer& buffer = buffers_[processor];
    if (buffer.owner < 0) {
        buffer.owner = descriptor;
        buffer.buffer = std::make_unique<RingBuffer>(descriptor, buffer_bytes_);
        if (!buffer.buffer->mapped()) {
            const int cause = buffer.buffer->error();
            result_.error = "cannot map the kernel's buffer of samples of process " + std::to_string(process_id_) +
                            ": " + std::strerror(cause);
            if (cause == EPERM && !root_) {
                result_.error += " (a user's perf buffers are limited by /proc/sys/kernel/perf_event_mlock_kb)";
            }
            return false;
        }
        result_.kernel_bytes += buffer.buffer->bytes();
    } else {
        events.descriptors.push_back(descriptor);
        if (::ioctl(descriptor, PERF_EVENT_IOC_SET_OUTPUT, buffer.owner) != 0) {
            result_.error = std::string("the kernel refused to gather the samples of a processor in one buffer: ") +
                            std::strerror(errno);
            return false;
        }
    }
    uint64_t id = 0;
    if (::ioctl(descriptor, PERF_EVENT_IOC_ID, &id) == 0) {
        event_kinds_[id] = EventKind::fault;
    }
    ::ioctl(descriptor, PERF_EVENT_IOC_ENABLE, 0);
    return true;
}

// The entries and results of the followed system calls of one thread on one
// processor. A refusal leaves them out, for this and the threads to come.
void GrowthTrace::open_calls(int32_t thread_id, int processor, ThreadEvents& events) {
    for (const bool entries : {true, false}) {
        perf_event_attr calls = sampling_attributes(stack_bytes_, true);
        calls.type = PERF_TYPE_TRACEPOINT;
        calls.config = static_cast<uint64_t>(entries ? ids_.enter : ids_.exit);
        calls.sample_type |= PERF_SAMPLE_RAW;
        if (entries) {
            // What an entry tells is in its arguments: no stack.
            calls.sample_type &= ~static_cast<uint64_t>(PERF_SAMPLE_REGS_USER | PERF_SAMPLE_STACK_USER);
            calls.sample_regs_user = 0;
            calls.sample_stack_user = 0;
        }
        const int descriptor = open_event(calls, thread_id, processor);
        const std::string filter = call_filter(entries);
        if (descriptor < 0 || ::ioctl(descriptor, PERF_EVENT_IOC_SET_FILTER, filter.c_str()) != 0 ||
            ::ioctl(descriptor, PERF_EVENT_IOC_SET_OUTPUT, buffers_[processor].owner) != 0) {
            const int cause = errno;
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            if (cause == ESRCH && thread_id != process_id_) {
                return;  // the thread ended meanwhile
            }
            result_.kinds_missing =
                "open files, threads and mappings were not traced: " + refusal(cause, "sample the system calls");
            calls_followed_ = false;
            return;
        }
        events.descriptors.push_back(descriptor);
        uint64_t id = 0;
        if (::ioctl(descriptor, PERF_EVENT_IOC_ID, &id) == 0) {
            event_kinds_[id] = entries ? EventKind::enter : EventKind::exit;
        }
        ::ioctl(descriptor, PERF_EVENT_IOC_ENABLE, 0);
    }
}

bool GrowthTrace::open_thread(int32_t thread_id) {
    auto events = std::make_unique<ThreadEvents>();
    for (const int processor : processors_) {
        bool thread_gone = false;
        if (!open_faults(thread_id, processor, *events, thread_gone)) {
            return thread_gone;
        }
        if (calls_followed_) {
            open_calls(thread_id, processor, *events);
        }
    }
    threads_[thread_id] = std::move(events);
    return true;
}

// Records of all processors' buffers, taken in the order they happened: a
// thread that moved to another processor, or a close in one thread after an
// open in another, is seen as it was.
void GrowthTrace::drain_all() {
    std::vector<std::pair<uint64_t, std::vector<unsigned char>>> records;
    for (auto& [processor, buffer] : buffers_) {
        if (buffer.buffer != nullptr && buffer.buffer->mapped()) {
            buffer.buffer->drain([&records](const std::vector<unsigned char>& record) {
                records.emplace_back(record_time(record), record);
            });
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    for (const auto& [time, record] : records) {
        take_record(record);
    }
}

void GrowthTrace::take_record(const std::vector<unsigned char>& record) {
    perf_event_header header{};
    std::memcpy(&header, record.data(), sizeof header);
    RecordReader reader(record);
    switch (header.type) {
        case PERF_RECORD_SAMPLE: {
            const uint64_t id = reader.take<uint64_t>();
            const auto kind = event_kinds_.find(id);
            if (kind != event_kinds_.end()) {
                take_sample(reader, kind->second);
            }
            break;
        }
        case PERF_RECORD_COMM:
            // Its process, and whether it came of an exec (not of a thread renaming itself).
            if ((header.misc & PERF_RECORD_MISC_COMM_EXEC) != 0 &&
                static_cast<int32_t>(reader.take<uint32_t>()) == process_id_) {
                new_image(record_time(record));
                exec_thread_ = static_cast<int32_t>(reader.take<uint32_t>());
            }
            break;
        case PERF_RECORD_LOST:
            reader.take<uint64_t>();
            result_.growth.lost_samples += reader.take<uint64_t>();
            break;
        case PERF_RECORD_THROTTLE:
            result_.growth.throttled += 1;
            break;
        default:
            break;
    }
}

bool GrowthTrace::read_pair(const ThreadCopy& copy, uint64_t address, int32_t pair[2]) const {
    const uint64_t bottom = copy.registers[7];
    if (address >= bottom && copy.stack_size >= 8 && address - bottom <= copy.stack_size - 8) {
        std::memcpy(pair, copy.stack + (address - bottom), 8);
        return true;
    }
    // Not on the copied stack: read from the process, which has not reused it yet, most likely.
    iovec local{pair, 8};
    iovec remote{reinterpret_cast<void*>(address), 8};
    return ::process_vm_readv(process_id_, &local, 1, &remote, 1, 0) == 8;
}

GrowthLedger::StackId GrowthTrace::stack_of(const ThreadCopy& copy) {
    bool deeper = false;
    std::vector<StackPoint> points = unwinder_->unwind(copy, deeper);
    const auto [found, added] = stack_ids_.emplace(std::move(points), static_cast<GrowthLedger::StackId>(stacks_.size()));
    if (added) {
        stacks_.push_back(found->first);
        deeper_than_copy_.push_back(deeper);
    }
    return found->second;
}

// The process ran a new program: the old one's pages, descriptors (but those
// kept across the exec, which the end's look at its descriptors finds),
// threads and mappings are gone, and its files are new.
void GrowthTrace::new_image(uint64_t time) {
    ledger_.image_replaced();
    image_since_ = std::max(image_since_, time);
    pending_.clear();
    result_.growth.execs += 1;
    read_small_file(proc_ + "/maps", maps_text_);
    unwinder_.reset();
    symbols_ = std::make_unique<Symbols>(maps_text_, process_id_);
    unwinder_ = std::make_unique<Unwinder>(*symbols_, process_id_);
    files_ = parse_mapped_files(maps_text_);
    maps_read_at_ = now_ms();
}

void GrowthTrace::take_sample(RecordReader& reader, EventKind kind) {
    Sample sample;
    sample.kind = kind;
    // A child process (fork) inherits the events too: only the process's own threads count.
    if (!read_sample(reader, sample) || sample.process != process_id_) {
        return;
    }
    result_.growth.samples += 1;
    if (sample.time < image_since_) {
        return;  // the old program's, read after its exec
    }
    if (sample.copy.thread_id == exec_thread_ && sample.user_state) {
        if (!in_mapped_file(sample.copy.registers[16])) {
            return;
        }
        exec_thread_ = 0;
    }
    if (kind == EventKind::enter) {
        take_entry(sample);
    } else if (sample.user_state) {
        kind == EventKind::fault ? take_fault(sample) : take_result(sample);
    }
}

// What is closed or unmapped is taken at the call's entry; the rest waits
// for the result, which needs the arguments.
void GrowthTrace::take_entry(const Sample& sample) {
    const uint64_t* arguments = sample.arguments;
    switch (kind_of_call(sample.number)) {
        case CallKind::closes:
            ledger_.descriptor_closed(static_cast<int64_t>(arguments[0]));
            break;
        case CallKind::closes_range:
            if ((arguments[2] & 4u) == 0) {  // not CLOSE_RANGE_CLOEXEC: closed now
                ledger_.descriptors_closed(static_cast<int64_t>(arguments[0]),
                                           static_cast<int64_t>(std::min<uint64_t>(arguments[1], INT32_MAX)));
            }
            break;
        case CallKind::unmaps:
            ledger_.unmapped(arguments[0], arguments[1]);
            break;
        default: {
            PendingEntry& entry = pending_[sample.copy.thread_id];
            entry.number = sample.number;
            std::memcpy(entry.arguments, arguments, sizeof entry.arguments);
            break;
        }
    }
}

bool GrowthTrace::in_mapped_file(uint64_t address) const {
    return std::any_of(files_.begin(), files_.end(),
                       [address](const MappedFile& file) { return address >= file.start && address < file.end; });
}

void GrowthTrace::take_fault(const Sample& sample) {
    // Code and read-only data paged in from their files are not growth.
    for (const MappedFile& file : files_) {
        if (sample.address >= file.start && sample.address < file.end) {
            if (!file.writable) {
                return;
            }
            break;
        }
    }
    ledger_.page_touched(sample.address, stack_of(sample.copy));
}

void GrowthTrace::take_result(const Sample& sample) {
    PendingEntry entry;
    if (const auto found = pending_.find(sample.copy.thread_id); found != pending_.end()) {
        if (found->second.number == sample.number) {
            entry = found->second;
        }
        pending_.erase(found);
    }
    const bool entered = entry.number == sample.number;
    const int64_t returned = sample.returned;
    switch (kind_of_call(sample.number)) {
        case CallKind::opens:
            ledger_.descriptor_opened(returned, stack_of(sample.copy));
            break;
        case CallKind::fcntl:
            if (entered && (entry.arguments[1] == F_DUPFD || entry.arguments[1] == F_DUPFD_CLOEXEC)) {
                ledger_.descriptor_opened(returned, stack_of(sample.copy));
            }
            break;
        case CallKind::pipe_pair: {
            const uint64_t array = sample.number == SYS_socketpair ? entry.arguments[3] : entry.arguments[0];
            int32_t pair[2] = {-1, -1};
            if (entered && read_pair(sample.copy, array, pair)) {
                const GrowthLedger::StackId stack = stack_of(sample.copy);
                ledger_.descriptor_opened(pair[0], stack);
                ledger_.descriptor_opened(pair[1], stack);
            }
            break;
        }
        case CallKind::thread:
            ledger_.thread_started(returned, stack_of(sample.copy));
            break;
        case CallKind::maps:
            if (entered && (entry.arguments[3] & MAP_ANONYMOUS) != 0) {
                ledger_.mapped(static_cast<uint64_t>(returned), entry.arguments[1], stack_of(sample.copy));
            } else if (entered) {
                ledger_.unmapped(static_cast<uint64_t>(returned), entry.arguments[1]);  // a file over what was there
            }
            break;
        case CallKind::remaps:
            if (entered) {
                ledger_.remapped(entry.arguments[0], entry.arguments[1], static_cast<uint64_t>(returned),
                                 entry.arguments[2], stack_of(sample.copy));
            }
            break;
        default:
            break;
    }
}

// The frames people read: from the innermost down to main (or a thread's
// start), without what the C library runs below those. Stacks that read the
// same (they differ only in an instruction of the same line) are one. A stop
// requested while naming leaves the rest by address.
void GrowthTrace::describe() {
    std::set<int64_t> open_descriptors = numbers_in(proc_ + "/fd");
    std::set<int64_t> running_threads = numbers_in(proc_ + "/task");
    // What is no longer mapped at the end is gone, whether or not its unmapping was seen.
    std::string maps_at_end;
    if (read_small_file(proc_ + "/maps", maps_at_end) && !maps_at_end.empty()) {
        ledger_.keep_only_within(mapped_ranges(maps_at_end));
    }
    std::map<std::pair<GrowthKind, std::string>, std::size_t> merged;  // by kind and frames, into result_.stacks
    take_pending_stops();
    for (const GrowthLedger::Live& live : ledger_.live(open_descriptors, running_threads)) {
        StackUsage usage;
        usage.kind = live.kind;
        usage.deeper_than_copy = deeper_than_copy_[live.stack];
        result_.naming_stopped = result_.naming_stopped || stop_pending();
        std::string key;
        for (const StackPoint& point : stacks_[live.stack]) {
            Frame frame;
            if (result_.naming_stopped) {
                frame.address = point.address;
            } else {
                frame = symbols_->describe(point.address, point.exact);
            }
            if (runs_main(frame.function)) {
                usage.deeper_than_copy = false;
                break;  // main itself has no name here (a program without its symbol table)
            }
            key += frame.function + '\n' + frame.file + ':' + std::to_string(frame.line) + '\n';
            if (frame.function.empty()) {
                key += frame.module + '+' + std::to_string(frame.module.empty() ? frame.address : frame.offset) + '\n';
            }
            const bool bottom = frame.function == "main" || frame.function == "start_thread";
            usage.frames.push_back(std::move(frame));
            if (bottom) {
                usage.deeper_than_copy = false;
                break;
            }
        }
        const auto [at, added] = merged.emplace(std::make_pair(live.kind, key), result_.stacks.size());
        if (added) {
            result_.stacks.push_back(std::move(usage));
        }
        StackUsage& kept = result_.stacks[at->second];
        (counted_in_bytes(live.kind) ? kept.live_bytes : kept.live_count) += live.amount;
    }
}

// The buffers: a budget shared by the processors (a user's is the kernel's
// perf_event_mlock_kb), each a power of two of pages.
void GrowthTrace::size_buffers() {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t budget = 64u << 20;
    if (!root_) {
        std::string text;
        const long long kilobytes =
            read_small_file("/proc/sys/kernel/perf_event_mlock_kb", text) ? std::strtoll(text.c_str(), nullptr, 10) : 516;
        budget = static_cast<std::size_t>(std::max(kilobytes, 8ll)) * 1024;
    }
    const std::size_t share = budget / std::max<std::size_t>(processors_.size(), 1);
    buffer_bytes_ = page;
    while (buffer_bytes_ * 2 + page <= share && buffer_bytes_ < (4u << 20)) {
        buffer_bytes_ *= 2;
    }
    // A sample must fit in a quarter of its buffer.
    while (stack_bytes_ > 2048 && stack_bytes_ + 512 > buffer_bytes_ / 4) {
        stack_bytes_ /= 2;
    }
    result_.growth.stack_copy_bytes = stack_bytes_;
}

bool GrowthTrace::prepare() {
    if (!process_running(process_id_)) {
        result_.error = "no process has the id " + std::to_string(process_id_);
        return false;
    }
    errno = 0;
    if (!read_small_file(proc_ + "/maps", maps_text_)) {
        result_.error = refusal(errno == 0 ? EACCES : errno, "read the mapped files");
        return false;
    }
    if (maps_text_.empty()) {
        result_.error = "process " + std::to_string(process_id_) + " maps no memory of its own (a kernel thread)";
        return false;
    }
    std::string why_not;
    if (find_tracepoint_ids(ids_, why_not)) {
        calls_followed_ = true;
    } else {
        result_.kinds_missing = "open files, threads and mappings were not traced: " + why_not;
    }
    // Each thread takes a descriptor for each event on each processor.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    size_buffers();
    symbols_ = std::make_unique<Symbols>(maps_text_, process_id_);
    unwinder_ = std::make_unique<Unwinder>(*symbols_, process_id_);
    files_ = parse_mapped_files(maps_text_);
    maps_read_at_ = now_ms();
    return true;
}

// The events of each thread. Threads started while the others were being
// opened are found by a second look. A stop requested meanwhile ends the
// placing: the trace then ends at once and reports.
bool GrowthTrace::place_probes() {
    std::set<int64_t> thread_ids = numbers_in(proc_ + "/task");
    for (int round = 0; round < 4; ++round) {
        bool found_new = false;
        for (const int64_t thread_id : thread_ids) {
            if (stop_pending()) {
                return true;
            }
            if (!threads_.contains(static_cast<int32_t>(thread_id))) {
                found_new = true;
                if (!open_thread(static_cast<int32_t>(thread_id))) {
                    return false;
                }
            }
        }
        if (!found_new) {
            break;
        }
        thread_ids = numbers_in(proc_ + "/task");
    }
    return true;
}

// Reads the samples as they come until the time is up, the process ends or a stop is requested.
void GrowthTrace::follow() {
    const int64_t start = now_ms();
    const int64_t end = start + request_.duration_ms;
    std::vector<pollfd> buffers_filling;
    for (const auto& [processor, buffer] : buffers_) {
        buffers_filling.push_back({buffer.owner, POLLIN, 0});
    }
    while (true) {
        // Woken as a buffer fills a quarter (a burst of new pages fills one in
        // a few milliseconds), else every 20 ms; stop requests are let in after.
        ::poll(buffers_filling.data(), buffers_filling.size(), static_cast<int>(std::clamp<int64_t>(end - now_ms(), 0, 20)));
        drain_all();
        if (!request_.wait(0)) {
            result_.stopped = true;
            break;
        }
        // The files mapped, now and then: for the samples to come, and libraries loaded meanwhile.
        if (now_ms() - maps_read_at_ >= 500) {
            std::string fresh;
            if (!process_running(process_id_) || !read_small_file(proc_ + "/maps", fresh) || fresh.empty()) {
                result_.target_ended = true;
                break;
            }
            maps_read_at_ = now_ms();
            if (fresh != maps_text_) {
                maps_text_ = std::move(fresh);
                files_ = parse_mapped_files(maps_text_);
                symbols_->update(maps_text_);
            }
        }
        if (now_ms() >= end) {
            break;
        }
    }
    result_.seconds = static_cast<double>(now_ms() - start) / 1000;
}

void GrowthTrace::end_probes() {
    for (const auto& [thread_id, events] : threads_) {
        for (const int descriptor : events->descriptors) {
            ::ioctl(descriptor, PERF_EVENT_IOC_DISABLE, 0);
        }
    }
    for (const auto& [processor, buffer] : buffers_) {
        ::ioctl(buffer.owner, PERF_EVENT_IOC_DISABLE, 0);
    }
    drain_all();
}

void GrowthTrace::run() {
    if (!prepare()) {
        return;
    }
    if (!place_probes()) {
        threads_.clear();
        buffers_.clear();
        return;
    }
    result_.growth.threads_followed = static_cast<uint32_t>(threads_.size());
    result_.allocator = calls_followed_ ? "its page faults and system calls" : "its page faults";
    if (request_.started) {
        request_.started(result_.allocator);
    }
    follow();
    end_probes();
    if (!result_.target_ended && !process_running(process_id_)) {
        result_.target_ended = true;
    }
    describe();
    threads_.clear();
    buffers_.clear();
}

}  // namespace

TraceResult trace_growth(const TraceRequest& request) {
    TraceResult result;
    result.mode = TraceMode::growth;
    GrowthTrace trace(request, result);
    trace.run();
    // The tracer's own memory at its peak.
    std::string status;
    if (read_small_file("/proc/self/status", status)) {
        const std::size_t at = status.find("VmHWM:");
        if (at != std::string::npos) {
            result.user_bytes = std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
        }
    }
    rank_stacks(result.stacks);
    return result;
}

}  // namespace tessivo::tracer
