/*
 * After each round, builds one metrics reading per target from its latest reading and has the
 * metrics file write them with each target's count of readings. A target begun under a process id
 * that ended targets had gets a reuse number. With a followed name, every series carries the
 * asked-for name and no pid. A failed write is said once for the whole run.
 */
#include "watch/metrics_output.h"

#include <algorithm>
#include <chrono>

#include "watch/terminal.h"

namespace tessivo::watch {

namespace {

double unix_time_now() {
    using namespace std::chrono;
    // Seconds since the Unix epoch, with fractions; it is handed to the metrics file when the
    // output is made.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The latest reading of a target, recorded or not.
MetricsReading metrics_reading(const Target& target) {
    MetricsReading reading;
    reading.process_id = target.process_id;
    reading.process_name = target.session.process_name();
    // A target is up only while live with a measured latest reading; one not live sends only its
    // id, name and target_up.
    reading.target_up = target.live && target.latest.status == ReadingStatus::measured;
    if (target.live) {
        // A negative memory_kb is clamped to 0 before the unsigned cast so it cannot wrap: -1
        // gives 0 bytes, 300 gives 307200.
        reading.private_memory_bytes = static_cast<uint64_t>(std::max(target.latest.memory_kb, 0)) * 1024;
        reading.cpu_percent = target.latest.cpu_percent;
        reading.resources = target.resources.kept().values;
        reading.kinds = target.resources.kept().kinds;
        reading.open_files_limit = target.resources.reader().limits().open_files;
        reading.threads_limit = target.resources.reader().limits().threads;
        const int64_t memory_limit_kb = target.resources.reader().memory_limit_kb();
        // A negative limit, read as none, stays -1 instead of being scaled by 1024.
        reading.memory_limit_bytes = memory_limit_kb >= 0 ? memory_limit_kb * 1024 : -1;
    }
    return reading;
}

}  // namespace

MetricsOutput::MetricsOutput(const WatchOptions& options)
    : file_(options.metrics_path, options.metric_labels, unix_time_now()),
      wanted_(!options.metrics_path.empty()),
      followed_(by_name(options) && !options.all),
      asked_name_(options.name.empty() ? options.match : options.name) {}

void MetricsOutput::begun(const Target& target, const Reading&) {
    // The reuse label is the count of ended targets with this id: the first process after one
    // ended on id 1234 gets 1, the next 2.
    if (const auto earlier = ended_ids_.find(target.process_id); earlier != ended_ids_.end()) {
        reuse_[&target] = earlier->second;
    }
}

void MetricsOutput::ended(const Target& target) {
    // Counting here means the next target begun on the same id gets one more than this one had.
    ++ended_ids_[target.process_id];
    reuse_.erase(&target);
}

void MetricsOutput::round(const std::vector<std::unique_ptr<Target>>& targets, int64_t) {
    if (!wanted_) {
        return;
    }
    std::vector<MetricsReading> readings;
    std::vector<uint64_t> totals;
    for (const auto& target : targets) {
        readings.push_back(metrics_reading(*target));
        if (const auto reuse = reuse_.find(target.get()); reuse != reuse_.end()) {
            readings.back().reuse = reuse->second;
        }
        // Every target of a followed name shares one series, so the pid label is dropped and the
        // asked-for name replaces the process's own.
        if (followed_) {
            readings.back().process_name = asked_name_;
            readings.back().pid_label = false;
        }
        totals.push_back(target->readings_total);
    }
    if (followed_ && targets.empty()) {
        MetricsReading waiting;  // a name's series is there before its first process
        waiting.process_name = asked_name_;
        waiting.pid_label = false;
        readings.push_back(waiting);
        totals.push_back(0);
    }
    std::string error;
    note(file_.write(readings, totals, error), error);
}

void MetricsOutput::finish() {
    std::string error;
    if (wanted_) {
        note(file_.finish(error), error);
    }
}

void MetricsOutput::note(bool written, const std::string& error) {
    if (!written && !failure_told_) {
        failure_told_ = true;
        say("cannot write the metrics file " + in_quotes(file_.path()) + ": " + error);
    }
}

}  // namespace tessivo::watch
