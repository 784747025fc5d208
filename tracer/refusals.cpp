/*
 * Turns a failed request to sample a process into one sentence naming the likeliest cause. The
 * sentence is chosen from the errno in `access.cause` and, for permission errors only, from
 * whether the tracer runs as root, who owns the process, whether sampling it was allowed and the
 * perf_event_paranoid level.
 */
#include <cerrno>
#include <cstring>

#include "tracer/allocation_trace.h"

namespace tessivo::tracer {

std::string refusal_text(const SamplingAccess& access, const std::string& what, int32_t process_id) {
    const std::string process = std::to_string(process_id);
    const std::string cause = std::strerror(access.cause);
    const std::string refused = "the kernel refused to " + what + " of process " + process + ": ";
    // An ended process is tested first, so ESRCH is never worded as a refusal.
    if (access.cause == ESRCH) {
        return "process " + process + " ended before the trace began";
    }
    if (access.cause == ENOENT || access.cause == ENODEV || access.cause == EOPNOTSUPP) {
        return "this kernel cannot " + what + ": " + cause;
    }
    if (access.cause == EMFILE || access.cause == ENFILE) {
        return "too many descriptors to sample each thread of process " + process + ": " + cause;
    }
    // Only EACCES and EPERM go on to the ownership and setting tests below; any other errno is
    // reported with its own text.
    if (access.cause != EACCES && access.cause != EPERM) {
        return refused + cause;
    }
    if (access.root) {
        return refused + cause + " (a security module may forbid it)";
    }
    // A negative owner_id skips this case and leaves the later tests to decide.
    if (access.owner_id >= 0 && access.owner_id != access.user_id) {
        return refused + cause + ": it runs as user " + std::to_string(access.owner_id) + " and this as user " +
               std::to_string(access.user_id) + "; a user may trace only their own processes (run it as root)";
    }
    if (!access.sampling) {
        return refused + cause + ": it is this user's own, but changed its user or made itself undumpable (run it as root)";
    }
    // Here the strerror text is replaced by the setting's value; a level of 3 yields "...:
    // /proc/sys/kernel/perf_event_paranoid is 3, which lets only root...".
    if (access.paranoid > 2) {
        return refused + "/proc/sys/kernel/perf_event_paranoid is " + std::to_string(access.paranoid) +
               ", which lets only root sample a process (2 or less lets a user sample their own; or run it as root)";
    }
    return refused + cause + " (/proc/sys/kernel/perf_event_paranoid is " + std::to_string(access.paranoid) +
           "; a security module may forbid it: run it as root)";
}

}  // namespace tessivo::tracer
