// The trend estimator's cost, and its verdicts on real programs.
//
//   trend_bench speed [READINGS]
//       a log of READINGS entries (1,000,000 by default) written in the log's
//       own format, then the time to read it back and to estimate its trend,
//       and the estimate alone on the same readings in memory (best of 5).
//   trend_bench watch PID SECONDS INTERVAL_MS FOLDER
//       watches a real process with the core's probes and log writer, then
//       replays the log: the verdict after every 5 s of run, the final line,
//       and when the verdict first became, and from then on stayed, growing.
//   trend_bench replay LOG
//       the same replay of a log written before.
//   trend_bench halves
//       how often the lasting test (the later half of the run rises clearly
//       on its own) says growing on synthetic runs of 40 seeds each (leaks
//       under a saw-tooth or noise, and warm-ups, saw-teeth and steps that are
//       no leak), beside a looser test that would take a later half as fast
//       as half the whole, whose interval reaches the whole's rate, without
//       its rise being clear.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/log_reader.h"
#include "monitor/record_log.h"
#include "probes/cpu_probe.h"
#include "probes/memory_probe.h"
#include "text/gbk.h"
#include "tests/support/noise.h"
#include "trend/trend.h"

namespace {


using namespace tessivo;
using tessivo::testing::Noise;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int speed(int64_t count) {
    const std::string path = "/tmp/tessivo-trend-bench.txt";
    {
        std::ofstream out(path, std::ios::binary);
        const double start = clock_seconds({2026, 12, 12, 8, 0, 0});
        for (int64_t i = 0; i < count; ++i) {
            // 300 ms readings: a saw-tooth on a floor that rises 2 MB an hour.
            const double t = static_cast<double>(i) * 0.3;
            const auto kb = static_cast<int32_t>(50000 + 2000 * t / 3600 + 100 * static_cast<double>(i % 200));
            const std::string record = i == 0 ? initial_record_for_log(kb, -2) : tick_record(kb, 1.25);
            out << utf8_to_gbk(datetime_to_text(clock_time(start + t)) + "\r\n" + record) << "\r\n";
        }
    }
    const auto read_start = Clock::now();
    const RunFileResult result = read_run_file(path);
    const double read_s = seconds_since(read_start);
    std::vector<TimedReading> readings;
    readings.reserve(result.file.readings.size());
    for (const RunReading& reading : result.file.readings) {
        readings.push_back({reading.seconds, reading.memory_kb});
    }
    double best_s = 1e9;
    Trend trend;
    for (int round = 0; round < 5; ++round) {
        const auto estimate_start = Clock::now();
        trend = estimate_trend(readings);
        best_s = std::min(best_s, seconds_since(estimate_start));
    }
    std::printf("readings %zu (file %s)\n", readings.size(), path.c_str());
    std::printf("read the log: %.3f s\n", read_s);
    std::printf("estimate (best of 5): %.4f s\n", best_s);
    std::printf("trend: %s\n", trend_text(trend).c_str());
    std::remove(path.c_str());
    return 0;
}

int replay(const std::string& path);

int watch(int32_t process_id, double seconds, int interval_ms, const std::string& folder) {
    MonitorState state;
    state.log_folder = folder + "/";
    const auto start = Clock::now();
    for (int64_t n = 0;; ++n) {
        const auto deadline = start + std::chrono::milliseconds(interval_ms * n);
        std::this_thread::sleep_until(deadline);
        if (seconds_since(start) > seconds) break;
        const double kb = static_cast<double>(private_working_set_bytes(process_id)) / 1024.0;
        const double cpu = round_to_decimals(cpu_usage_percent(process_id), 2);
        const auto memory_kb = static_cast<int32_t>(n == 0 ? std::floor(kb) : std::round(kb));
        if (memory_kb <= 0 && n > 0) continue;  // as the window does: a failed reading is not recorded
        const std::string record = n == 0 ? initial_record_for_log(memory_kb, cpu) : tick_record(memory_kb, cpu);
        write_record_to_log(state, record, std::to_string(process_id), {});
    }
    close_log(state);
    return replay(state.log_path);
}

int replay(const std::string& path) {
    const RunFileResult result = read_run_file(path);
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), result.error.c_str());
        return 1;
    }
    std::vector<TimedReading> readings;
    double first_growing = -1;
    double stayed_growing = -1;
    double next_report = 5;
    for (const RunReading& reading : result.file.readings) {
        readings.push_back({reading.seconds, reading.memory_kb});
        if (reading.seconds < next_report) continue;
        next_report += 5;
        const Trend trend = estimate_trend(readings);
        const bool growing = trend.verdict == TrendVerdict::growing;
        if (growing && first_growing < 0) first_growing = reading.seconds;
        if (growing && stayed_growing < 0) stayed_growing = reading.seconds;
        if (!growing) stayed_growing = -1;
        std::printf("%6.0f s  %s\n", reading.seconds, trend_text(trend).c_str());
    }
    const Trend trend = estimate_trend(readings);
    std::printf("log: %s\nreadings %zu over %.0f s\nfinal: %s\n", path.c_str(), readings.size(),
                trend.span_s, trend_text(trend).c_str());
    std::printf("first growing at %.0f s; growing from %.0f s to the end\n", first_growing, stayed_growing);
    return 0;
}

// Memory that climbs `rise_kb` over each `period_s` and is given back at once.
double saw(double seconds, double period_s, double rise_kb) { return rise_kb * std::fmod(seconds, period_s) / period_s; }

int halves() {
    using Shape = double (*)(double t, double span, Noise& noise);
    struct Run {
        const char* name;
        bool leak;
        Shape shape;
    };
    const Run runs[] = {
        {"leak 10 KB/s under 10 s teeth of 3 MB", true,
         [](double t, double, Noise& n) { return 50000 + 10 * t + saw(t, 10, 3000) + 20 * n.next(); }},
        {"leak 10 KB/s under 60 s teeth of 20 MB", true,
         [](double t, double, Noise& n) { return 50000 + 10 * t + saw(t, 60, 20000) + 20 * n.next(); }},
        {"leak 10 KB/s under noise of 2 MB", true,
         [](double t, double, Noise& n) { return 50000 + 10 * t + 2000 * n.next(); }},
        {"60 s teeth of 20 MB", false, [](double t, double, Noise& n) { return 50000 + saw(t, 60, 20000) + 20 * n.next(); }},
        {"warm-up over the first half, 60 s teeth", false,
         [](double t, double span, Noise& n) {
             return 50000 + 5000 * std::min(1.0, 2 * t / span) + saw(t, 60, 20000) + 20 * n.next();
         }},
        {"warm-up over the first third, 60 s teeth", false,
         [](double t, double span, Noise& n) {
             return 50000 + 5000 * std::min(1.0, 3 * t / span) + saw(t, 60, 20000) + 20 * n.next();
         }},
        {"a step of 5 MB at a quarter, noise of 5 MB", false,
         [](double t, double span, Noise& n) { return 50000 + (t < span / 4 ? 0 : 5000) + 5000 * n.next(); }},
        {"flat under noise of 3 MB", false, [](double, double, Noise& n) { return 50000 + 3000 * n.next(); }},
    };
    constexpr int SEEDS = 40;
    std::printf("%-44s %6s  %-9s  %-9s\n", "run (a reading every 300 ms)", "span", "now", "looser");
    for (const Run& run : runs) {
        for (const double span : {120.0, 150.0, 180.0, 300.0, 600.0}) {
            int now = 0;
            int looser = 0;
            for (int seed = 1; seed <= SEEDS; ++seed) {
                Noise noise(static_cast<uint64_t>(seed));
                std::vector<TimedReading> readings;
                for (double t = 0; t <= span + 1e-9; t += 0.3) readings.push_back({t, run.shape(t, span, noise)});
                const Trend trend = estimate_trend(readings);
                now += trend.verdict == TrendVerdict::growing ? 1 : 0;
                const bool clear_and_large = trend.low > 0 && trend.kb_per_hour >= trend.threshold_kb_per_hour &&
                                             trend.later_kb_per_hour >= trend.threshold_kb_per_hour;
                const bool lasting = trend.later_low > 0 || (trend.later_kb_per_hour >= trend.kb_per_hour / 2 &&
                                                             trend.later_high >= trend.kb_per_hour);
                looser += clear_and_large && lasting && trend.verdict != TrendVerdict::too_short ? 1 : 0;
            }
            std::printf("%-44s %5.0fs  %2d of %d   %2d of %d%s\n", run.name, span, now, SEEDS, looser, SEEDS,
                        run.leak ? "" : "  (no leak)");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "speed";
    if (mode == "speed") {
        return speed(argc > 2 ? std::atoll(argv[2]) : 1000000);
    }
    if (mode == "replay" && argc == 3) {
        return replay(argv[2]);
    }
    if (mode == "halves") {
        return halves();
    }
    if (mode == "watch" && argc == 6) {
        return watch(std::atoi(argv[2]), std::atof(argv[3]), std::atoi(argv[4]), argv[5]);
    }
    std::fprintf(stderr, "usage: trend_bench speed [READINGS] | watch PID SECONDS INTERVAL_MS FOLDER | replay LOG | halves\n");
    return 2;
}
