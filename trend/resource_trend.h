#pragma once
// What a watched process holds besides its private memory, followed over a
// run: each resource's and each memory kind's trend and verdict, the time
// left to a limit, and the lines that tell it. The watcher feeds it live; the
// report from a CSV.
#include <cstdint>
#include <string>
#include <vector>

#include "probes/resources.h"
#include "trend/trend.h"

namespace tessivo {

// Trend settings for a count (threads, descriptors): a few a minute is a
// leak, a pool that grows and shrinks back is not (its floor stays).
TrendSettings count_trend_settings();
// For a size in KB beside the private figure (a memory kind, swap, shared):
// the same rules as the private figure, with 0 KB as a figure.
TrendSettings size_trend_settings(const TrendSettings& memory);

struct ResourceFigures {
    Resource resource = Resource::threads;
    bool has = false;  // read at least once
    double first = 0, last = 0, min = 0, max = 0;
    Trend trend;
    double limit = -1;            // -1: none known
    double time_to_limit_s = -1;  // -1: not growing, or no limit
};

struct KindFigures {
    MemoryKind kind = MemoryKind::heap;
    bool has = false;
    double first_kb = 0, last_kb = 0;
    Trend trend;
};

struct RunResources {
    std::vector<ResourceFigures> resources;  // those the run read, in the outputs' order
    std::vector<KindFigures> kinds;          // empty when the run did not split its memory
    std::vector<MappedFile> files;           // of the last split: the files holding the most written pages
    double memory_limit_kb = -1;             // the private figure's limit; -1: none known
    double memory_time_to_limit_s = -1;
};

// Seconds until a growing trend takes `level` to `limit`; -1 unless the
// verdict is growing and a limit is known (0 once it is reached).
double time_to_limit_s(const Trend& trend, double level, double limit);

// Follows the samples of one run in bounded memory.
class ResourceTracker {
public:
    ResourceTracker(std::vector<Resource> resources, bool kinds, const TrendSettings& memory_settings = {});
    void add(double seconds, const ResourceSample& sample);
    // `limits`: as the reader last read them (none for a run read from a file).
    RunResources figures(const ResourceLimits& limits, double memory_limit_kb, const Trend& memory_trend,
                         double memory_last_kb) const;

private:
    struct Followed {
        bool has = false;
        double first = 0, last = 0, min = 0, max = 0;
        TrendRecorder recorder{4096, true};
    };
    std::vector<Resource> resources_;
    std::vector<Followed> followed_;
    bool kinds_;
    std::vector<Followed> kind_followed_;
    std::vector<MappedFile> files_;
    TrendSettings count_settings_;
    TrendSettings size_settings_;
};

// A figure whose trend grows or shrinks, as a line that has room for a few
// words names it: "open files +3.6k/h".
struct MovingFigure {
    std::string label;      // "memory", "open files", "heap"
    TrendVerdict verdict = TrendVerdict::growing;  // growing or shrinking
    std::string rate;       // in its shortest form: "+3.6k/h", "+11.8 MB/h"
    double share_per_hour = 0;  // the rate as a share of the figure's floor an hour (0.05: 5 %/h)
};
// Memory (the private figure) and the resources whose trend grows or
// shrinks, and the memory kinds that do when memory itself does not (they
// are parts of it); the largest share first.
std::vector<MovingFigure> moving_figures(const RunResources& run, const Trend& memory_trend);

// ---- texts ----

// A count's rate in its shortest form: "+540/h", "+3.6k/h", "+18k/h", "+1.2M/h".
std::string short_count_rate_text(double per_hour);

// "12,346 KB", "512.0 MB", "7.6 GB".
std::string size_text(double kb);
// "about 2 h 10 min", "about 40 min", "about 3 days"; "now" for 0.
std::string time_left_text(double seconds);
// After the memory trend when it grows: ", in heap +11.6 MB/h" (kinds that
// grow, largest first) and "; reaches the memory limit 7.6 GB in about 3 h".
std::string memory_growth_clause(const RunResources& run, const Trend& memory_trend);
// The memory kinds whose trend is growing, the fastest first.
std::vector<const KindFigures*> growing_kinds(const RunResources& run);
// One line per resource and kind that grows, or "nothing else grows", or,
// when no trend of them is long enough to judge, "nothing else can be judged yet".
std::vector<std::string> resource_lines(const RunResources& run);

}  // namespace tessivo
