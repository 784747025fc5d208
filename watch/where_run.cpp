/*
 * Runs a --where trace of the first given process. It refuses a thread's id and names that
 * thread's process instead, then asks the tracer for a growth or an allocation trace, with a wait
 * that a stop request cuts short. The text or JSON report goes to standard output, and any failure
 * returns EXIT_RUN_FAILED.
 */
#include "watch/where_run.h"

#include <cstdio>

#include "probes/platform.h"
#include "text/terminal_text.h"
#include "tracer/allocation_trace.h"
#include "watch/run_output.h"
#include "watch/time_counts.h"
#include "watch/watcher.h"

namespace tessivo::watch {

namespace {

constexpr std::size_t STACKS_SHOWN = 20;    // the text report's; the JSON holds all

}  // namespace

int where_main(const WatchOptions& options) {
    // A thread's id would trace that one thread: the process is asked for.
    if (platform::id_kind(options.process_ids.front()) == platform::IdKind::thread) {
        // The message names the owning process, so the trace can be asked for again with its id.
        const std::string owner = std::to_string(platform::thread_group_of(options.process_ids.front()));
        platform::write_text(stderr, std::string(PROGRAM_NAME) + ": --where: " + options.process_id_texts.front() +
                                         " is the id of a thread of process " + owner +
                                         ", not of a process; give " + owner + "\n");
        return EXIT_RUN_FAILED;
    }
    platform::catch_stop_requests();
    tracer::TraceRequest request;
    request.process_id = options.process_ids.front();
    request.duration_ms = options.where_ms;
    // Sleeps to the deadline and sleeps again after an early wake unless a stop was requested;
    // false ends the trace early. A wait of 1500 ms is 15,000,000 counts.
    request.wait = [](int64_t milliseconds) {
        const int64_t deadline = platform::system_time_count() + milliseconds * COUNTS_PER_MS;
        while (!platform::sleep_until(deadline)) {
            if (platform::stop_requested()) {
                return false;
            }
        }
        // A stop that comes just as the sleep ends still gives false.
        return !platform::stop_requested();
    };
    // Called with what the trace goes through; where_ms 90000 reaches duration_text as 90 seconds.
    request.started = [&options](const std::string& through) {
        platform::write_text(stderr, std::string(PROGRAM_NAME) + ": tracing " +
                                         (options.allocations ? "the allocations" : "where it grows") + " of process " +
                                         options.process_id_texts.front() + " through " + escape_for_terminal(through) +
                                         " for " + duration_text(static_cast<double>(options.where_ms) / 1000) +
                                         "; Ctrl-C ends the trace early\n");
    };
    const tracer::TraceResult result =
        options.allocations ? tracer::trace_allocations(request) : tracer::trace_growth(request);
    if (!result.error.empty()) {
        // The reason may name a file the process maps: escaped, it stays one line.
        platform::write_text(stderr, std::string(PROGRAM_NAME) + ": --where: " + escape_for_terminal(result.error) + "\n");
        return EXIT_RUN_FAILED;
    }
    const std::string report = options.json ? tracer::report_json(result, options.process_ids.front())
                                            : tracer::report_text(result, options.process_ids.front(), STACKS_SHOWN);
    // A report that did not fully reach standard output, in the write or the flush, fails the run.
    if (!platform::write_text(stdout, report) || std::fflush(stdout) != 0) {
        return EXIT_RUN_FAILED;
    }
    return 0;
}

}  // namespace tessivo::watch
