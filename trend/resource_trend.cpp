/*
 * Turns one run's resource samples into figures and report texts. ResourceTracker::add passes each
 * read resource, and each memory kind when memory is split, into a TrendRecorder, and keeps first,
 * last, min and max beside it. figures estimates every trend, attaches the known limits and the
 * time left to them, and treats private and shared memory as filling one room under the memory
 * limit. The free functions turn a RunResources into rate texts, the moving-figure list and report
 * lines.
 */
#include "trend/resource_trend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "text/number_text.h"
#include "text/terminal_text.h"

namespace tessivo {

namespace {

constexpr double KB_PER_MB = 1024.0;
constexpr double SECONDS_PER_HOUR = 3600.0;

// Rounds by printf's %f rules: fixed(3.66, 1) gives "3.7".
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "+1,200/h", "+2.5/h".
std::string count_rate_text(double per_hour) { return signed_figure(per_hour) + "/h"; }

// Sizes read in KB go through size_text; counts are rounded to whole numbers and grouped, so
// 1234.6 becomes "1,235".
std::string level_text(const ResourceInfo& info, double value) {
    return info.kilobytes ? size_text(value) : number_to_grouped_text(std::round(value));
}

}  // namespace

TrendSettings count_trend_settings() {
    TrendSettings settings;
    settings.min_kb_per_hour = 20.0;  // one every three minutes
    // A count needs the larger of 20/h and 1 % of its floor an hour to be a trend. A floor of
    // 5,000 needs 50/h, and a floor of 300 needs 20/h.
    settings.min_percent_per_hour = 1.0;
    // Zero is a real count here, such as no open files, so readings of 0 stay in the trend.
    settings.zero_is_figure = true;
    return settings;
}

TrendSettings size_trend_settings(const TrendSettings& memory) {
    TrendSettings settings = memory;
    // Smaller parts of memory breathe by more than their share: a kind or a
    // pool counts from 1 MB an hour, however small it is.
    settings.min_kb_per_hour = std::max(memory.min_kb_per_hour, KB_PER_MB);
    // An empty kind or an empty shared area is followed at 0 KB rather than left out.
    settings.zero_is_figure = true;
    return settings;
}

// Example: a level of 800, a limit of 1,000 and growth of 100/h give 2 h, which is 7,200 s. A
// level already past the limit gives 0. The !(x > 0) form also returns -1 for a NaN rate.
double time_to_limit_s(const Trend& trend, double level, double limit) {
    if (trend.verdict != TrendVerdict::growing || limit < 0 || !(trend.kb_per_hour > 0)) return -1;
    return std::max(0.0, (limit - level) / trend.kb_per_hour * SECONDS_PER_HOUR);
}

// followed_ is indexed like resources_. kind_followed_ gets one slot per memory kind only when
// kinds is set, so figures emits no kinds otherwise. The settings are fixed here, so every
// estimate from this tracker uses the same thresholds.
ResourceTracker::ResourceTracker(std::vector<Resource> resources, bool kinds, const TrendSettings& memory_settings)
    : resources_(std::move(resources)),
      followed_(resources_.size()),
      kinds_(kinds),
      kind_followed_(kinds ? MEMORY_KIND_COUNT : 0),
      count_settings_(count_trend_settings()),
      size_settings_(size_trend_settings(memory_settings)) {}

namespace {

// A negative value marks a resource not read in this sample and is skipped entirely. As a result,
// first, min and max come only from real readings, and has stays false until one arrives.
void follow(auto& followed, double seconds, double value) {
    if (value < 0) return;
    if (!followed.has) {
        followed.first = followed.min = followed.max = value;
        followed.has = true;
    }
    followed.last = value;
    followed.min = std::min(followed.min, value);
    followed.max = std::max(followed.max, value);
    followed.recorder.add(seconds, value);
}

}  // namespace

// sample.values is indexed by Resource, so each followed resource picks its own value whatever its
// position in resources_.
void ResourceTracker::add(double seconds, const ResourceSample& sample) {
    for (std::size_t at = 0; at < resources_.size(); ++at) {
        follow(followed_[at], seconds, static_cast<double>(sample.values[resources_[at]]));
    }
    // A negative first kind means the sample carries no memory split. Then no kind is followed,
    // and files_ keeps the list from the last split that was read.
    if (!kinds_ || sample.kinds.kb[0] < 0) return;
    for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
        follow(kind_followed_[kind], seconds, static_cast<double>(sample.kinds.kb[kind]));
    }
    files_ = sample.kinds.files;
}

namespace {

// Steady, shrinking and too-short trends give 0, so they never shorten a time to the limit.
double growing_kb_per_hour(const Trend& trend) {
    return trend.verdict == TrendVerdict::growing && trend.kb_per_hour > 0 ? trend.kb_per_hour : 0.0;
}

}  // namespace

RunResources ResourceTracker::figures(const ResourceLimits& limits, double memory_limit_kb, const Trend& memory_trend,
                                      double memory_last_kb) const {
    RunResources run;
    // Shared memory (memfd, /dev/shm) is charged to the same memory cgroup,
    // and taken from the same available memory, as the private figure: what
    // is left under the limit is one room that both fill. KB; -1: no limit known.
    const double room_kb =
        memory_limit_kb >= 0 && memory_last_kb > 0 ? std::max(0.0, memory_limit_kb - memory_last_kb) : -1;
    // Rate at which shared memory grows, 0 unless its trend is growing. It is set in the loop and
    // used after it. Example: a limit of 4,000,000 KB and a private level of 3,000,000 KB leave a
    // room of 1,000,000 KB.
    double shared_kb_per_hour = 0.0;
    for (std::size_t at = 0; at < resources_.size(); ++at) {
        const Followed& followed = followed_[at];
        ResourceFigures figures;
        figures.resource = resources_[at];
        figures.has = followed.has;
        figures.first = followed.first;
        figures.last = followed.last;
        figures.min = followed.min;
        figures.max = followed.max;
        const bool kilobytes = resource_info(figures.resource).kilobytes;
        // KB figures use the size settings, which need at least 1 MB/h to be a trend; counts use
        // the count settings.
        figures.trend = followed.recorder.estimate(kilobytes ? size_settings_ : count_settings_);
        // For shared_kb the limit is its last level plus the room: 200,000 KB of shared memory and
        // a room of 1,000,000 KB give a limit of 1,200,000 KB. Resources not listed keep a limit
        // of -1.
        switch (figures.resource) {
            case Resource::open_files: figures.limit = static_cast<double>(limits.open_files); break;
            case Resource::threads: figures.limit = static_cast<double>(limits.threads); break;
            case Resource::gdi_objects: figures.limit = static_cast<double>(limits.gdi_objects); break;
            case Resource::user_objects: figures.limit = static_cast<double>(limits.user_objects); break;
            // The level shared memory reaches when it alone fills the room.
            case Resource::shared_kb: figures.limit = room_kb >= 0 && figures.has ? figures.last + room_kb : -1; break;
            default: break;
        }
        // Without any reading the time stays -1; time_to_limit_s also gives -1 for a limit of -1.
        if (figures.has) figures.time_to_limit_s = time_to_limit_s(figures.trend, figures.last, figures.limit);
        if (figures.resource == Resource::shared_kb && figures.has) shared_kb_per_hour = growing_kb_per_hour(figures.trend);
        run.resources.push_back(figures);
    }
    // Runs zero times when the tracker does not split memory, which leaves run.kinds empty.
    for (std::size_t kind = 0; kind < kind_followed_.size(); ++kind) {
        const Followed& followed = kind_followed_[kind];
        KindFigures figures;
        figures.kind = static_cast<MemoryKind>(kind);
        figures.has = followed.has;
        figures.first_kb = followed.first;
        figures.last_kb = followed.last;
        figures.trend = followed.recorder.estimate(size_settings_);
        run.kinds.push_back(figures);
    }
    run.files = files_;
    run.memory_limit_kb = memory_limit_kb;
    // This is the private figure's own time; it is replaced below when shared memory grows too.
    run.memory_time_to_limit_s = time_to_limit_s(memory_trend, memory_last_kb, memory_limit_kb);
    // Both growing: each reaches the limit when together they have filled the room.
    const double both_kb_per_hour = growing_kb_per_hour(memory_trend) + shared_kb_per_hour;
    // Example: a room of 3,000 KB, with private memory growing 2,000 KB/h and shared memory 1,000
    // KB/h, fills in 3,000 / 3,000 h, which is 3,600 s. That is sooner than the 1.5 h the private
    // trend alone gives. If either trend is not growing, each keeps its own time.
    if (room_kb >= 0 && growing_kb_per_hour(memory_trend) > 0 && shared_kb_per_hour > 0) {
        const double seconds = room_kb / both_kb_per_hour * SECONDS_PER_HOUR;
        run.memory_time_to_limit_s = seconds;
        for (ResourceFigures& figures : run.resources) {
            if (figures.resource == Resource::shared_kb) figures.time_to_limit_s = seconds;
        }
    }
    return run;
}

// 1 GB is 1,048,576 KB and 10 MB is 10,240 KB. So 20,480 KB shows as "20.0 MB", 2,097,152 KB as
// "2.0 GB", and 5,000 KB stays "5,000 KB".
std::string size_text(double kb) {
    if (kb >= KB_PER_MB * KB_PER_MB) return fixed(kb / KB_PER_MB / KB_PER_MB, 1) + " GB";
    if (kb >= 10 * KB_PER_MB) return fixed(kb / KB_PER_MB, 1) + " MB";
    return number_to_grouped_text(std::round(kb)) + " KB";
}

// Rounds to whole seconds first, then to the nearest unit. 7,830 s gives 131 minutes, shown as
// "about 2 h 11 min". 300,000 s gives (300,000 + 43,200) / 86,400 = 3 days.
std::string time_left_text(double seconds) {
    // Anything under a second, negatives included, is "now".
    if (seconds < 1) return "now";
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    if (whole >= 3 * 86400) return "about " + std::to_string((whole + 43200) / 86400) + " days";
    if (whole >= 3600) {
        const int64_t minutes = (whole + 30) / 60;
        return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
    }
    if (whole >= 60) return "about " + std::to_string((whole + 30) / 60) + " min";
    return "about " + std::to_string(whole) + " s";
}

namespace {

// seconds follows time_to_limit_s: -1 gives no clause at all, and under 1 means the limit is
// already reached.
std::string limit_clause(const char* limit_name, const std::string& limit, double seconds) {
    if (seconds < 0) return {};
    if (seconds < 1) return std::string("; has reached ") + limit_name + " " + limit;
    return std::string("; reaches ") + limit_name + " " + limit + " in " + time_left_text(seconds);
}

}  // namespace

// Returns pointers into run.kinds, valid only while run lives and its kinds are not changed. Since
// std::sort is not stable, kinds with equal rates come out in no set order.
std::vector<const KindFigures*> growing_kinds(const RunResources& run) {
    std::vector<const KindFigures*> kinds;
    for (const KindFigures& kind : run.kinds) {
        if (kind.has && kind.trend.verdict == TrendVerdict::growing) kinds.push_back(&kind);
    }
    std::sort(kinds.begin(), kinds.end(), [](const KindFigures* a, const KindFigures* b) {
        return a->trend.kb_per_hour > b->trend.kb_per_hour;
    });
    return kinds;
}

// Kinds are listed only when the private figure itself grows. Only the first takes "in", as in ",
// in heap +11.6 MB/h, stack +1.2 MB/h". The limit part is empty when no time to the limit is
// known.
std::string memory_growth_clause(const RunResources& run, const Trend& memory_trend) {
    if (memory_trend.verdict != TrendVerdict::growing) return {};
    std::string clause;
    const std::vector<const KindFigures*> kinds = growing_kinds(run);
    for (std::size_t at = 0; at < kinds.size(); ++at) {
        clause += (at == 0 ? ", in " : ", ") + std::string(memory_kind_label(kinds[at]->kind)) + " " +
                  kb_rate_text(kinds[at]->trend.kb_per_hour);
    }
    return clause + limit_clause("the memory limit", size_text(run.memory_limit_kb), run.memory_time_to_limit_s);
}

// Below 999.5 it uses signed_figure, and each cut-off sits where rounding would reach the next
// unit. For example, 999.6 shows as "+1.0k/h", and from 999,950 the figure is in millions.
// Likewise, -3,600 gives "-3.6k/h", and 18,400 rounds to "+18k/h".
std::string short_count_rate_text(double per_hour) {
    const double size = std::fabs(per_hour);
    if (size < 999.5) return signed_figure(per_hour) + "/h";
    const bool millions = size >= 999'950.0;
    const double scaled = size / (millions ? 1e6 : 1e3);
    // A tenth below 10, whole from there on: "+3.6k/h", "+18k/h".
    const std::string figure = scaled < 9.95 ? fixed(scaled, 1) : fixed(std::round(scaled), 0);
    // The figure is built from the magnitude, so the sign comes from per_hour here.
    return (per_hour < 0 ? "-" : "+") + figure + (millions ? "M/h" : "k/h");
}

// The private figure goes first, then each read resource, then the memory kinds whose verdict
// differs from memory's. A floor of 0 or less makes the share infinite, so that figure sorts
// first. stable_sort keeps this order among equal shares. Example: +512 KB/h on a floor of 10,240
// KB is a share of 0.05.
std::vector<MovingFigure> moving_figures(const RunResources& run, const Trend& memory_trend) {
    std::vector<MovingFigure> moving;
    const auto add = [&](const std::string& label, const Trend& trend, bool kilobytes) {
        if (trend.verdict != TrendVerdict::growing && trend.verdict != TrendVerdict::shrinking) return;
        const double share = trend.floor_kb > 0 ? std::fabs(trend.kb_per_hour) / trend.floor_kb
                                                : std::numeric_limits<double>::infinity();
        moving.push_back({label, trend.verdict,
                          kilobytes ? kb_rate_text(trend.kb_per_hour) : short_count_rate_text(trend.kb_per_hour),
                          share});
    };
    add("memory", memory_trend, true);
    for (const ResourceFigures& figures : run.resources) {
        const ResourceInfo& info = resource_info(figures.resource);
        if (figures.has) add(info.label, figures.trend, info.kilobytes);
    }
    for (const KindFigures& kind : run.kinds) {
        if (kind.has && kind.trend.verdict != memory_trend.verdict) add(memory_kind_label(kind.kind), kind.trend, true);
    }
    std::stable_sort(moving.begin(), moving.end(),
                     [](const MovingFigure& a, const MovingFigure& b) { return a.share_per_hour > b.share_per_hour; });
    return moving;
}

// Growing resources come first, in the order of run.resources, then growing kinds, fastest first.
std::vector<std::string> resource_lines(const RunResources& run) {
    std::vector<std::string> lines;
    for (const ResourceFigures& figures : run.resources) {
        if (!figures.has || figures.trend.verdict != TrendVerdict::growing) continue;
        const ResourceInfo& info = resource_info(figures.resource);
        // Counts use count_rate_text ("+2.5/h"), and KB figures use kb_rate_text.
        std::string line = std::string(info.label) + ": growing " + trend_rate_text(figures.trend, info.kilobytes ? kb_rate_text : count_rate_text) + ", " +
                           level_text(info, figures.first) + " to " + level_text(info, figures.last);
        // Only resources that name a limit get a limit clause, and a time of -1 adds nothing to
        // it.
        if (info.limit_name != nullptr) {
            line += limit_clause(info.limit_name, level_text(info, figures.limit), figures.time_to_limit_s);
        }
        lines.push_back(line);
    }
    for (const KindFigures* kind : growing_kinds(run)) {
        std::string line = std::string(memory_kind_label(kind->kind)) + ": growing " + trend_rate_text(kind->trend) +
                           ", " + size_text(kind->first_kb) + " to " + size_text(kind->last_kb);
        // Files are listed only for the written-file kind, each with its size, as in "; most in
        // /tmp/a.log (12.0 MB)".
        if (kind->kind == MemoryKind::file_written && !run.files.empty()) {
            line += "; most in";
            for (std::size_t at = 0; at < run.files.size(); ++at) {
                line += (at == 0 ? " " : ", ") + escape_for_terminal(run.files[at].path) + " (" +
                        size_text(static_cast<double>(run.files[at].kb)) + ")";
            }
        }
        lines.push_back(line);
    }
    if (!lines.empty()) return lines;
    // "Nothing grows" is a verdict: it needs a trend long enough to judge.
    const bool judged =
        std::any_of(run.resources.begin(), run.resources.end(),
                    [](const ResourceFigures& f) { return f.has && f.trend.verdict != TrendVerdict::too_short; }) ||
        std::any_of(run.kinds.begin(), run.kinds.end(),
                    [](const KindFigures& k) { return k.has && k.trend.verdict != TrendVerdict::too_short; });
    // A single followed resource or kind with a judged trend is enough for "nothing else grows".
    lines.emplace_back(judged ? "nothing else grows" : "nothing else can be judged yet");
    return lines;
}

}  // namespace tessivo
