// Programs this tool starts, requests to stop it, and its sleep, on Linux.
//
// The interrupt, terminate, hangup and child-ended signals are blocked from
// catch_stop_requests on and let through only inside sleep_until's ppoll, so
// a request that comes in while a reading is taken is not lost: it waits for
// the next sleep, which then returns at once.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>

#include "probes/platform.h"

extern char** environ;

namespace tessivo::platform {

namespace {

constexpr int64_t COUNTS_PER_SECOND = 10'000'000;
constexpr int64_t NANOSECONDS_PER_COUNT = 100;
constexpr int32_t SIGNAL_STATUS_BASE = 128;

volatile sig_atomic_t stop_signal = 0;         // the signal of the stop request; 0 for none
volatile sig_atomic_t stop_from_terminal = 0;  // the terminal sent it to the whole job
volatile sig_atomic_t program_event = 0;       // a started program ended
bool catching = false;
bool pipe_was_ignored = false;
sigset_t caught_signals;
sigset_t mask_before;  // the mask from before catch_stop_requests

void note_signal(int signal_number, siginfo_t* info, void*) {
    if (signal_number == SIGCHLD) {
        program_event = 1;
        return;
    }
    stop_signal = signal_number;
    // A signal that the terminal raised (Ctrl-C) carries SI_KERNEL.
    stop_from_terminal = info != nullptr && info->si_code == SI_KERNEL;
}

std::string error_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace

void catch_stop_requests() {
    if (catching) {
        return;
    }
    catching = true;
    sigemptyset(&caught_signals);
    // A request this program was started to ignore stays ignored, as in a
    // background job of a script (SIGINT) or under nohup (SIGHUP). The end of
    // a started program is always caught: ignored, it could not be collected.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current{};
        ::sigaction(signal_number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) {
            sigaddset(&caught_signals, signal_number);
        }
    }
    sigaddset(&caught_signals, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &caught_signals, &mask_before);
    struct sigaction action{};
    action.sa_sigaction = note_signal;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        if (sigismember(&caught_signals, signal_number) == 1) {
            ::sigaction(signal_number, &action, nullptr);
        }
    }
    // A reader that goes away (a pipe into head) shows as a failed write, not
    // a signal that would end the run halfway through an entry.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipe_before{};
    ::sigaction(SIGPIPE, &ignore, &pipe_before);
    pipe_was_ignored = pipe_before.sa_handler == SIG_IGN;
}

bool stop_requested() { return stop_signal != 0; }

void pass_stop_request(int32_t process_id) {
    if (process_id <= 0) {
        return;
    }
    const int signal_number = stop_signal != 0 ? static_cast<int>(stop_signal) : SIGTERM;
    if (stop_signal != 0 && stop_from_terminal) {
        return;  // the terminal sent it to the program as well
    }
    ::kill(process_id, signal_number);
}

bool sleep_until(int64_t deadline) {
    bool waited = false;
    for (;;) {
        if (stop_signal != 0 || program_event != 0) {
            program_event = 0;
            return false;
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = deadline - (static_cast<int64_t>(now.tv_sec) * COUNTS_PER_SECOND +
                                         now.tv_nsec / NANOSECONDS_PER_COUNT);
        if (left <= 0 && (waited || !catching)) {
            return true;
        }
        // A deadline already past still lets the caught signals in once, so
        // that readings which always run late cannot keep a request out.
        const int64_t wait_counts = left > 0 ? left : 0;
        const timespec wait{static_cast<time_t>(wait_counts / COUNTS_PER_SECOND),
                            static_cast<long>((wait_counts % COUNTS_PER_SECOND) * NANOSECONDS_PER_COUNT)};
        // Lets the caught signals in only while waiting; their handlers end the wait.
        ::ppoll(nullptr, 0, &wait, catching ? &mask_before : nullptr);
        waited = true;
    }
}

// Linux hands the program its arguments as the bytes they were given in.
std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int at = 1; at < argc; ++at) {
        arguments.emplace_back(argv[at]);
    }
    return arguments;
}

int32_t start_program(const std::vector<std::string>& command, std::string& error, bool& not_found) {
    not_found = false;
    if (command.empty()) {
        error = error_text(ENOENT);
        not_found = true;
        return 0;
    }
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // The program starts with the signal mask and handling this program had
    // before it caught anything. Caught signals go back to their default on
    // exec by themselves; SIGPIPE, ignored here, is given back unless it was
    // ignored before.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (catching && !pipe_was_ignored) {
        sigaddset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask{};
    if (catching) {
        mask = mask_before;
    } else {
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    }
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // glibc reports a failed exec as posix_spawnp's own result.
    const int failed = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = error_text(failed);
        not_found = failed == ENOENT || failed == ENOTDIR;
        return 0;
    }
    return static_cast<int32_t>(pid);
}

bool program_ended(int32_t process_id) {
    if (process_id <= 0) {
        return true;
    }
    siginfo_t info{};
    // WNOWAIT leaves it a zombie, so that its id still names the ended process.
    if (::waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD;
    }
    return info.si_pid == process_id;
}

int32_t wait_for_program(int32_t process_id, int32_t* signal) {
    if (signal != nullptr) {
        *signal = 0;
    }
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(process_id, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != process_id) {
        return SIGNAL_STATUS_BASE - 1;  // not a child of ours: what shells give for "cannot run"
    }
    if (WIFSIGNALED(status)) {
        if (signal != nullptr) {
            *signal = WTERMSIG(status);
        }
        return SIGNAL_STATUS_BASE + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

LocalTime local_time_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const time_t seconds = now.tv_sec;
    if (::localtime_r(&seconds, &local) == nullptr) {
        return LocalTime{};
    }
    static constexpr int SECONDS_PER_MINUTE = 60;
    static constexpr long NANOSECONDS_PER_MILLISECOND = 1'000'000;
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec,
                     static_cast<int>(now.tv_nsec / NANOSECONDS_PER_MILLISECOND),
                     static_cast<int>(local.tm_gmtoff / SECONDS_PER_MINUTE)};
}

}  // namespace tessivo::platform
