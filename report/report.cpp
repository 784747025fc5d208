/*
 * Turns the report tool's arguments into options, then reads each named run file, picks the runs
 * the options ask for and splits each into one part per process. Each part is summarized into
 * first, last, lowest and highest memory, mean and peak CPU and a memory trend, and is written as
 * text or as one JSON line, with an optional PNG or SVG picture. `--runs` lists a file's runs
 * instead of reporting them. A ReportProgress shared by every step gathers the exit status,
 * whether a `--fail-on` verdict was met, and the picture paths already taken.
 */
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>

#include "picture/plot_image.h"
#include "probes/platform.h"
#include "text/markup.h"
#include "text/number_text.h"
#include "trend/plot.h"

namespace tessivo {

namespace {

// Program name that begins every message written to the error stream.
const char* const PROGRAM = "tessivo-report";

// Shortest text that reads back as the value, after rounding to `decimals`.
std::string json_number(double value, int decimals) {
    // Rounds at the given decimal place, then prints the shortest text that reads back as that
    // rounded value. For example, 1234.5678 with 1 decimal scales to 12345.678, rounds to 12346
    // and prints "1234.6".
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // A small negative such as -0.04 rounded to 1 decimal gives -0.0, which compares equal to 0.0
    // and is replaced by it here.
    if (rounded == 0.0) rounded = 0.0;  // no "-0"
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, rounded).ptr;
    return std::string(text, end);
}

// Always prints exactly `decimals` digits after the point: 3.5 with 2 gives "3.50".
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// "12,345 KB", as tessivo-watch writes the same figures.
std::string kb_text(double kb) { return number_to_grouped_text(std::round(kb)) + " KB"; }

// The time is rounded to whole seconds and large units are left out when they are zero: 3725 s
// gives "1 h 2 min 5 s", 125 s gives "2 min 5 s", 7 s gives "7 s".
std::string span_text(double seconds) {
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    const int64_t hours = whole / 3600;
    const int64_t minutes = whole % 3600 / 60;
    const int64_t rest = whole % 60;
    if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes) + " min " + std::to_string(rest) + " s";
    if (minutes > 0) return std::to_string(minutes) + " min " + std::to_string(rest) + " s";
    return std::to_string(rest) + " s";
}

// "12x34" or "1200X600", each from 320 to 10000 pixels.
bool read_size(const std::string& text, int32_t& width, int32_t& height) {
    // The part before the first 'x' or 'X' is the width and the part after it is the height. Each
    // part must be only digits and lie between 200 and 10000, so "1200x600" passes while "1200x"
    // and "1200 x600" fail.
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos) return false;
    // from_chars must use up the whole part, so trailing text such as "600px" is rejected.
    const auto read = [](std::string_view part, int32_t& value) {
        const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
        return result.ec == std::errc() && result.ptr == part.data() + part.size() && value >= 200 && value <= 10000;
    };
    const std::string_view all = text;
    return read(all.substr(0, cross), width) && read(all.substr(cross + 1), height);
}

// "1%" (percent of the floor per hour) or "500" (KB per hour).
bool read_rate(const std::string& text, TrendSettings& settings) {
    // A trailing '%' picks the percent form; the rest must be a finite number of at least 0 with
    // nothing after it, so "%" alone and "-1" are both rejected.
    std::string_view number = text;
    const bool percent = !number.empty() && number.back() == '%';
    if (percent) number.remove_suffix(1);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || result.ec != std::errc() || result.ptr != number.data() + number.size() ||
        !std::isfinite(value) || value < 0) {
        return false;
    }
    // Whichever form is given, the other field is reset to 0, so a later --min-growth replaces an
    // earlier one completely. For example, "1%" sets 1 and 0, and "500" sets 0 and 500.
    settings.min_percent_per_hour = percent ? value : 0.0;
    settings.min_kb_per_hour = percent ? 0.0 : value;
    return true;
}

// "all", or a run's number from 1.
bool read_run_choice(const std::string& text, int32_t& run) {
    // The word "all" maps to the EVERY_RUN marker. Otherwise only a whole number of 1 or more is
    // accepted, so "0", "-2" and "3rd" all fail.
    if (text == "all") {
        run = EVERY_RUN;
        return true;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), run);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size() && run >= 1;
}

// The last part of a path, after the system's separators (on Windows the
// backslash and "/", elsewhere "/").
std::string base_name(const std::string& path) {
    // The bytes are handed to filesystem::path as UTF-8, so names that are not ASCII split the
    // same way under any locale.
    const std::u8string name = std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
}

// Takes the last dot of the base name, in lower case, with the dot kept: "Out.PNG" gives ".png"
// and "dir.d/out" gives "". Dots in folder names are never taken.
std::string extension_of(const std::string& path) {
    const std::string name = base_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Used for SVG pictures. The file is created through the platform layer, which reports on `error`
// why it refused or failed.
bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
    // Never through a link, nor into another user's folder or file.
    bool created = false;
    std::FILE* file = platform::create_output_file(path, error, created);
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The errno set by fwrite is saved before fclose can overwrite it. A failed write reports that
    // saved cause; if only the close failed, the close's errno is reported.
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        error = std::strerror(written ? errno : write_error);
        return false;
    }
    return true;
}

}  // namespace

// Reads options in order and stops at the first bad one, returning a command whose action is fail
// with the message. An empty argument, "-", and anything not starting with '-' is a file, as is
// every argument after "--". Help or version ends reading at once, so later arguments are not
// checked and no file is needed.
ReportCommand read_report_command(const std::vector<std::string>& arguments) {
    ReportCommand command;
    ReportOptions& options = command.options;
    // Each failure returns a copy of the command with the action and error set, and the caller
    // leaves the loop at once.
    const auto fail = [&](const std::string& error) {
        command.action = ReportAction::fail;
        command.error = error;
        return command;
    };
    bool only_files = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_files = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool has_value = false;
        const std::size_t equals = argument.find('=');
        // Only long options split at '='. "--plot=a.svg" gives a name and a value, while "-h=x"
        // keeps the whole text as its name and so ends up as an unknown option.
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        // When no value came after '=', this takes the next argument and moves `i` past it, so
        // that argument is not read again as an option or a file. At the end of the list it
        // reports no value.
        const auto take_value = [&]() {
            if (has_value) return true;
            if (i + 1 >= arguments.size()) return false;
            value = arguments[++i];
            return true;
        };
        const bool needs_value = name == "--plot" || name == "--size" || name == "--min-growth" ||
                                 name == "--fail-on" || name == "--run";
        // A flag given "=value", such as "--json=1", is refused rather than ignored.
        if (!needs_value && has_value) return fail("option " + name + " takes no value");
        if (name == "-h" || name == "--help") {
            command.action = ReportAction::show_help;
            return command;
        }
        if (name == "--version") {
            command.action = ReportAction::show_version;
            return command;
        }
        if (name == "--json") {
            options.json = true;
        } else if (name == "--dark") {
            options.dark = true;
        } else if (name == "--runs") {
            options.list_runs = true;
        } else if (name == "--run") {
            if (!take_value()) return fail("option --run needs a value");
            if (!read_run_choice(value, options.run)) {
                return fail("--run: " + plain_escaped(value) + " is not a run's number (1 for the first) or all");
            }
        } else if (needs_value) {
            if (!take_value()) return fail("option " + name + " needs a value");
            if (name == "--plot") {
                const std::string extension = extension_of(value);
                if (extension != ".png" && extension != ".svg") {
                    return fail("--plot: " + plain_escaped(value) + " must end in .png or .svg");
                }
                options.plot = value;
            } else if (name == "--fail-on") {
                if (value == "growing") {
                    options.fail_on_growing = true;
                } else if (value == "shrinking") {
                    options.fail_on_shrinking = true;
                } else {
                    return fail("--fail-on: " + plain_escaped(value) + " is not growing or shrinking");
                }
            } else if (name == "--size") {
                if (!read_size(value, options.width, options.height)) {
                    return fail("--size: " + plain_escaped(value) + " is not WIDTHxHEIGHT in pixels (200 to 10000)");
                }
            } else if (!read_rate(value, options.trend)) {
                return fail("--min-growth: " + plain_escaped(value) +
                            " is not a rate (KB per hour, or a percent of the floor per hour such as 1%)");
            }
        } else {
            return fail("unknown option " + plain_escaped(argument));
        }
    }
    // Reached only when no help or version was asked for, so a command always has at least one
    // file to report.
    if (options.files.empty()) return fail("no file given (try --help)");
    return command;
}

// Help text; the exit statuses it lists are the ones run_report and the option reader produce.
std::string report_usage_text() {
    return "Usage: tessivo-report [OPTIONS] FILE...\n"
           "Reports runs recorded by tessivo (its GBK log files) or by tessivo-watch (its CSV files):\n"
           "span, readings, memory first/last/lowest/highest, CPU mean and peak, and whether memory grows,\n"
           "with the rate in KB per hour and its 95 % interval.\n"
           "\n"
           "  --json              one JSON object per file, one per line\n"
           "  --plot OUT.png|OUT.svg\n"
           "                      draw memory with its trend, and CPU below it, over the whole run;\n"
           "                      from a watcher CSV also a panel for the memory split by kind and\n"
           "                      one for each resource that changed (threads, open files, ...);\n"
           "                      with several files, %n in OUT is a file's name without extension,\n"
           "                      else -NAME goes before OUT's extension\n"
           "  --dark              dark background (as the window), light by default\n"
           "  --size WxH          picture size in pixels (1200x600) with memory and CPU; each further\n"
           "                      panel adds a quarter of H (100 to 300 pixels) below\n"
           "  --runs              list the runs in each file (a log whose target was switched,\n"
           "                      a CSV appended to) with their processes, and report none\n"
           "  --run N|all         report run N of each file (1 is the first), or every run on its\n"
           "                      own; the last run by default\n"
           "  --min-growth RATE   smallest growth that counts: a percent of the run's floor per hour\n"
           "                      (1% by default) or KB per hour (500)\n"
           "  --fail-on VERDICT   growing or shrinking (repeatable): exit with status 3 when a run\n"
           "                      has that verdict (of memory, threads, open files, ...)\n"
           "  -h, --help          this text\n"
           "      --version       the version\n"
           "\n"
           "Verdicts: growing, steady, shrinking, or too short (what is missing is said).\n"
           "Exit status: 0 when every file was reported, 1 when one could not be, 2 for a bad option,\n"
           "3 when every file was reported and a run has a verdict given with --fail-on.\n";
}

std::string report_version_text() { return std::string(PROGRAM) + " " + TESSIVO_VERSION + "\n"; }

// Works from the readings in time order. Memory counts only values above 0 and CPU only values of
// 0 or more. The span is the latest time minus the earliest. The memory trend comes from
// estimate_trend over every reading's time and memory, and the per-resource figures come only when
// the file has resource or memory-kind columns.
RunSummary summarize_run(const RunFile& file, const TrendSettings& settings) {
    RunSummary summary;
    summary.kind = file.kind;
    // The process id is taken from the first reading in file order, before any sorting.
    summary.process_id = file.readings.empty() ? 0 : file.readings.front().process_id;
    summary.runs = file.runs;
    summary.run = file.run;
    summary.cut_short = file.cut_short;
    summary.skipped_lines = file.skipped_lines;
    summary.readings = static_cast<int64_t>(file.readings.size());
    // Time order, as the trend takes them: a file whose times run backwards
    // (a clock set back, rows joined out of order) still has its first and
    // last reading at its earliest and latest time, and a span of at least 0.
    // Sorted in a copy only when they are not in time order already.
    const auto earlier = [](const RunReading& a, const RunReading& b) { return a.seconds < b.seconds; };
    // `sorted` stays empty when the file is already in order, and `in_time` then refers to the
    // file's own readings, so nothing is copied.
    std::vector<RunReading> sorted;
    if (!std::is_sorted(file.readings.begin(), file.readings.end(), earlier)) {
        sorted = file.readings;
        // A stable sort keeps readings with equal times in their file order, so of two readings at
        // the same time, the one later in the file becomes "last".
        std::stable_sort(sorted.begin(), sorted.end(), earlier);
    }
    const std::vector<RunReading>& in_time = sorted.empty() ? file.readings : sorted;
    std::vector<TimedReading> timed;
    timed.reserve(in_time.size());
    double cpu_sum = 0.0;
    int64_t cpu_count = 0;
    for (const RunReading& reading : in_time) {
        // Every reading goes to the trend, including ones with no memory figure; the trend's
        // left_out count later tells how many it could not use.
        timed.push_back({reading.seconds, reading.memory_kb});
        if (reading.memory_kb > 0) {
            if (!summary.has_memory) {
                // The first reading with memory sets first, lowest and highest together, so min
                // and max never start from the default value.
                summary.memory_first_kb = summary.memory_min_kb = summary.memory_max_kb = reading.memory_kb;
                summary.has_memory = true;
            }
            summary.memory_last_kb = reading.memory_kb;
            summary.memory_min_kb = std::min(summary.memory_min_kb, reading.memory_kb);
            summary.memory_max_kb = std::max(summary.memory_max_kb, reading.memory_kb);
        }
        // -1 and -2 are the probe's "no reading" and "baseline taken", not loads.
        if (reading.cpu_percent >= 0) {
            cpu_sum += reading.cpu_percent;
            // The peak starts from the first valid load rather than from the default, so a run
            // whose loads are all 0 still reports a peak of 0.
            summary.cpu_max = cpu_count == 0 ? reading.cpu_percent : std::max(summary.cpu_max, reading.cpu_percent);
            ++cpu_count;
        }
    }
    if (!in_time.empty()) {
        summary.span_s = in_time.back().seconds - in_time.front().seconds;
    }
    summary.has_cpu = cpu_count > 0;
    // With no valid CPU reading the mean is 0, and has_cpu tells the writers to print "no reading"
    // or null.
    summary.cpu_mean = summary.has_cpu ? cpu_sum / static_cast<double>(cpu_count) : 0.0;
    summary.trend = estimate_trend(timed, settings);
    summary.has_resources = !file.resources.empty() || file.has_kinds;
    if (summary.has_resources) {
        ResourceTracker tracker(file.resources, file.has_kinds, settings);
        // The tracker is fed in the file's own order, with the raw resource values and the
        // per-kind memory of each reading.
        for (const RunReading& reading : file.readings) {
            ResourceSample sample;
            sample.values = reading.resources;
            sample.kinds.kb = reading.kinds_kb;
            tracker.add(reading.seconds, sample);
        }
        summary.resources = tracker.figures(ResourceLimits{}, -1, summary.trend, summary.memory_last_kb);
    }
    return summary;
}

// Writes a header line with the pid, a line with the span, the count and notes in parentheses,
// lines for memory and CPU, a trend line, then one indented line for each resource. For example:
// "app.csv (pid 42)" then "  span 2 min 5 s, 1,250 readings (3 without a memory figure; 1 line
// that are no entry)".
std::string summary_text(const std::string& name, const RunSummary& summary) {
    std::string text = plain_escaped(name);
    text += summary.process_id > 0 ? " (pid " + std::to_string(summary.process_id) + ")\n" : "\n";
    text += "  span " + span_text(summary.span_s) + ", " + number_to_grouped_text(static_cast<double>(summary.readings)) +
            (summary.readings == 1 ? " reading" : " readings");
    std::vector<std::string> notes;
    if (summary.trend.left_out > 0) {
        notes.push_back(std::to_string(summary.trend.left_out) + " without a memory figure");
    }
    if (summary.runs > 1) {
        // run_chosen tells whether --run named the run. Without it the reader is told that this is
        // the last run and how to list the others.
        notes.push_back(summary.run_chosen
                            ? "run " + std::to_string(summary.run) + " of " + std::to_string(summary.runs) + " in the file"
                            : "the last of " + std::to_string(summary.runs) + " runs in the file: --runs lists them");
    }
    if (summary.cut_short) notes.push_back("the last entry is cut short and left out");
    if (summary.skipped_lines > 0) {
        notes.push_back(std::to_string(summary.skipped_lines) + (summary.skipped_lines == 1 ? " line" : " lines") +
                        " that are no entry");
    }
    // The notes are joined as " (a; b; c)"; with no notes the line simply ends.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        text += (i == 0 ? " (" : "; ") + notes[i];
    }
    text += notes.empty() ? "\n" : ")\n";
    if (summary.has_memory) {
        text += "  memory first " + kb_text(summary.memory_first_kb) + ", last " + kb_text(summary.memory_last_kb) +
                ", lowest " + kb_text(summary.memory_min_kb) + ", highest " + kb_text(summary.memory_max_kb) + "\n";
    } else {
        text += "  memory: no reading\n";
    }
    if (summary.has_cpu) {
        text += "  CPU mean " + fixed(summary.cpu_mean, 2) + " %, peak " + fixed(summary.cpu_max, 2) + " %\n";
    } else {
        text += "  CPU: no reading\n";
    }
    text += "  trend " + trend_text(summary.trend);
    // With no resource columns the trend line ends here, with no memory growth clause.
    if (!summary.has_resources) return text + "\n";
    text += memory_growth_clause(summary.resources, summary.trend) + "\n";
    for (const std::string& line : resource_lines(summary.resources)) {
        text += "  " + line + "\n";
    }
    return text;
}

namespace {

// Absent figures become a JSON null rather than a misleading 0.
std::string number_or_null(bool present, double value, int decimals) {
    return present ? json_number(value, decimals) : std::string("null");
}

std::string trend_json(const Trend& trend) {
    // A too-short trend has no rate or interval, so those become null and only the verdict is
    // given.
    const bool has_trend = trend.verdict != TrendVerdict::too_short;
    return "{\"per_hour\":" + number_or_null(has_trend, trend.kb_per_hour, 1) +
           ",\"low\":" + number_or_null(has_trend, trend.low, 1) + ",\"high\":" + number_or_null(has_trend, trend.high, 1) +
           ",\"verdict\":\"" + verdict_name(trend.verdict) + "\"}";
}

// Keyed by the resources' names; null when the file has no such columns.
std::string resources_json(const RunSummary& summary) {
    // Produces {"threads":{...},"open_files":{...}}: the first resource opens the brace and each
    // later one adds a comma. A resource's limit and time to limit are null when negative.
    if (summary.resources.resources.empty()) return "null";
    std::string json;
    for (const ResourceFigures& figures : summary.resources.resources) {
        json += json.empty() ? "{" : ",";
        json += std::string("\"") + resource_info(figures.resource).name + "\":{\"first\":" +
                number_or_null(figures.has, figures.first, 0) + ",\"last\":" + number_or_null(figures.has, figures.last, 0) +
                ",\"min\":" + number_or_null(figures.has, figures.min, 0) + ",\"max\":" +
                number_or_null(figures.has, figures.max, 0) + ",\"trend\":" + trend_json(figures.trend) +
                ",\"limit\":" + number_or_null(figures.limit >= 0, figures.limit, 0) + ",\"time_to_limit_s\":" +
                number_or_null(figures.time_to_limit_s >= 0, figures.time_to_limit_s, 0) + "}";
    }
    return json + "}";
}

// Same shape as the resources: an object keyed by each memory kind's name, with first, last and a
// trend for each.
std::string memory_kinds_json(const RunSummary& summary) {
    if (summary.resources.kinds.empty()) return "null";
    std::string json;
    for (const KindFigures& kind : summary.resources.kinds) {
        json += json.empty() ? "{" : ",";
        json += std::string("\"") + memory_kind_name(kind.kind) + "\":{\"first_kb\":" +
                number_or_null(kind.has, kind.first_kb, 0) + ",\"last_kb\":" + number_or_null(kind.has, kind.last_kb, 0) +
                ",\"trend\":" + trend_json(kind.trend) + "}";
    }
    return json + "}";
}

}  // namespace

// Builds one JSON object per run part with fields in a fixed order. Times are in seconds to 3
// decimals, memory in whole KB, CPU to 2 decimals and rates to 1. The trend object also holds the
// growth threshold, the later rate, the memory limit and the time to reach it, and its closing
// brace is written only after those. "missing" appears only when the trend is too short.
std::string summary_json(const std::string& name, const RunSummary& summary) {
    const Trend& trend = summary.trend;
    const bool has_trend = trend.verdict != TrendVerdict::too_short;
    std::string json = "{\"file\":" + json_quoted(name);
    json += std::string(",\"kind\":\"") + (summary.kind == RunFileKind::log ? "log" : "csv") + "\"";
    if (summary.process_id > 0) json += ",\"pid\":" + std::to_string(summary.process_id);
    json += ",\"readings\":" + std::to_string(summary.readings);
    json += ",\"span_s\":" + json_number(summary.span_s, 3);
    json += ",\"memory_kb\":{\"first\":" + number_or_null(summary.has_memory, summary.memory_first_kb, 0) +
            ",\"last\":" + number_or_null(summary.has_memory, summary.memory_last_kb, 0) +
            ",\"min\":" + number_or_null(summary.has_memory, summary.memory_min_kb, 0) +
            ",\"max\":" + number_or_null(summary.has_memory, summary.memory_max_kb, 0) + "}";
    json += ",\"cpu_percent\":{\"mean\":" + number_or_null(summary.has_cpu, summary.cpu_mean, 2) +
            ",\"max\":" + number_or_null(summary.has_cpu, summary.cpu_max, 2) + "}";
    json += ",\"trend\":{\"kb_per_hour\":" + number_or_null(has_trend, trend.kb_per_hour, 1) +
            ",\"low\":" + number_or_null(has_trend, trend.low, 1) + ",\"high\":" + number_or_null(has_trend, trend.high, 1) +
            ",\"verdict\":\"" + verdict_name(trend.verdict) + "\"";
    // `missing` is written only in the too-short case, so consumers must treat it as optional.
    if (!has_trend) json += ",\"missing\":" + json_quoted(trend.missing);
    json += ",\"threshold_kb_per_hour\":" + number_or_null(has_trend, trend.threshold_kb_per_hour, 1);
    json += ",\"later_kb_per_hour\":" + number_or_null(has_trend, trend.later_kb_per_hour, 1);
    const RunResources& resources = summary.resources;
    json += ",\"limit_kb\":" + number_or_null(resources.memory_limit_kb >= 0, resources.memory_limit_kb, 0);
    json += ",\"time_to_limit_s\":" +
            number_or_null(resources.memory_time_to_limit_s >= 0, resources.memory_time_to_limit_s, 0) + "}";
    json += ",\"resources\":" + resources_json(summary);
    json += ",\"memory_kinds\":" + memory_kinds_json(summary);
    json += ",\"left_out\":" + std::to_string(trend.left_out);
    json += ",\"runs\":" + std::to_string(summary.runs);
    json += ",\"run\":" + std::to_string(summary.run);
    json += std::string(",\"cut_short\":") + (summary.cut_short ? "true" : "false");
    return json + "}";
}

// With one input file the pattern is the path as given. With several, each file's name without its
// last extension fills "%n", or is put after a '-' before the pattern's extension. For example,
// "out.png" with "logs/app.csv" gives "out-app.png", and "%n.svg" gives "app.svg".
std::string plot_path_for(const std::string& pattern, const std::string& input, std::size_t count) {
    if (count <= 1) return pattern;
    std::string stem = base_name(input);
    const std::size_t dot = stem.rfind('.');
    // A dot at position 0 is not cut, so a hidden file ".trace" keeps its whole name as the stem.
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    // A name that leaves no usable stem is replaced by "run", so the path never ends in a bare '-'
    // or a folder reference.
    if (stem.empty() || stem == "." || stem == "..") stem = "run";
    const std::size_t placeholder = pattern.find("%n");
    if (placeholder != std::string::npos) {
        std::string path = pattern;
        path.replace(placeholder, 2, stem);
        return path;
    }
    // Patterns accepted by read_report_command end in .png or .svg, so a dot is found here.
    const std::size_t dot_in_pattern = pattern.rfind('.');
    return pattern.substr(0, dot_in_pattern) + "-" + stem + pattern.substr(dot_in_pattern);
}

namespace {

// Always gives two characters from the last two decimal digits: 7 gives "07" and 123 gives "23".
std::string two_digits(int value) { return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10); }

// "2026-12-12 08:00:00", or with `separator` 'T' as ISO 8601 has it.
std::string clock_text(double clock_s, char separator = ' ') {
    const DateTime time = clock_time(clock_s);
    return std::to_string(time.year) + "-" + two_digits(time.month) + "-" + two_digits(time.day) + separator +
           two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second);
}

// The process id a window's log is named after ("...-ID20647.txt", "...-ID20647(2).txt"):
// the process of its first run; 0 when the name tells none.
int32_t process_in_log_name(const std::string& path) {
    // Reads the digits right after the last "-ID". They count only if a "(" follows them, as in
    // "x-ID20647(2).txt", or only the extension does, as in "x-ID20647.txt", or nothing does. So
    // "x-ID12a.txt" gives 0, because "a.txt" is not its own extension.
    const std::string name = base_name(path);
    const std::size_t id = name.rfind("-ID");
    if (id == std::string::npos) return 0;
    const char* const digits = name.data() + id + 3;
    int32_t process_id = 0;
    const auto result = std::from_chars(digits, name.data() + name.size(), process_id);
    const std::string_view rest(result.ptr, static_cast<std::size_t>(name.data() + name.size() - result.ptr));
    const bool ends_the_name = rest.substr(0, 1) == "(" || extension_of(std::string(rest)) == rest;
    return result.ec == std::errc() && result.ptr != digits && process_id > 0 && ends_the_name ? process_id : 0;
}

// The processes of one run, in the order each first appears, with their
// names (escaped as the CSV writes them; empty when not given) and readings.
struct RunProcess {
    // Id of the process; 0 when neither the file nor its name tells it.
    int32_t process_id = 0;  // 0: not told
    std::string name;
    // Number of readings of this process within the run.
    int64_t readings = 0;
};

// For a log, gives a single entry covering all readings. For a CSV, gives one entry for each
// distinct process id, in the order of first appearance, with its reading count.
std::vector<RunProcess> processes_of(const RunFile& run, const std::string& path) {
    std::vector<RunProcess> processes;
    if (run.kind == RunFileKind::log) {
        // A log tells no process: its name tells the first run's; a later
        // run's target was switched to, and its id is not written.
        processes.push_back({run.run == 1 ? process_in_log_name(path) : 0, "", static_cast<int64_t>(run.readings.size())});
        return processes;
    }
    // Maps a process id to its index in `processes`, so the counting stays in first-seen order
    // while each lookup is a hash.
    std::unordered_map<int32_t, std::size_t> place;
    for (const RunReading& reading : run.readings) {
        const auto [at, added] = place.try_emplace(reading.process_id, processes.size());
        if (added) processes.push_back({reading.process_id, "", 0});
        ++processes[at->second].readings;
    }
    // Names are attached only to processes that have readings, and a process keeps the first name
    // given to it.
    for (const auto& [process_id, name] : run.process_names) {
        if (const auto at = place.find(process_id); at != place.end() && processes[at->second].name.empty()) {
            processes[at->second].name = name;
        }
    }
    return processes;
}

// Grouped count with singular or plural: 1 gives "1 reading" and 1250 gives "1,250 readings".
std::string readings_text(int64_t count) {
    return number_to_grouped_text(static_cast<double>(count)) + (count == 1 ? " reading" : " readings");
}

// For a CSV the name is shown only when the file gives one. For a log the pid can only come from
// the file's name, which is said.
std::string process_text(const RunProcess& process, const RunFile& run) {
    if (process.process_id <= 0) {
        if (run.kind == RunFileKind::csv) return "a process the file does not name";
        return run.run == 1 ? "a process the log's name does not tell"
                            : "a process the log does not name (its target was switched)";
    }
    const std::string pid = "pid " + std::to_string(process.process_id);
    if (run.kind == RunFileKind::log) return pid + " (as the log's name tells)";
    return process.name.empty() ? pid : plain_escaped(process.name) + " (" + pid + ")";
}

// Uses min and max instead of the first and last reading, because readings may run backwards in
// time. Callers pass only runs that have readings, since `front()` needs one.
std::string run_span(const RunFile& run) {
    double first = run.readings.front().seconds, last = first;
    for (const RunReading& reading : run.readings) {
        first = std::min(first, reading.seconds);
        last = std::max(last, reading.seconds);
    }
    return span_text(last - first);
}

}  // namespace

// Writes one line per run, giving its start as a calendar time, its span, its reading count and
// its process. A run with several processes gets one indented line for each process. Runs with no
// readings are listed as such and skipped.
std::string runs_text(const std::string& name, const std::vector<RunFile>& runs) {
    std::string text = plain_escaped(name) + ": " + std::to_string(runs.size()) + (runs.size() == 1 ? " run\n" : " runs\n");
    for (const RunFile& run : runs) {
        text += "  run " + std::to_string(run.run) + ": ";
        if (run.readings.empty()) {
            text += "no readings\n";
            continue;
        }
        const std::vector<RunProcess> processes = processes_of(run, name);
        // The start is the run's clock at its start plus the first reading's offset in file order.
        text += "from " + clock_text(run.start_clock_s + run.readings.front().seconds) + ", span " + run_span(run) +
                ", " + readings_text(static_cast<int64_t>(run.readings.size()));
        if (processes.size() == 1) {
            text += " of " + process_text(processes.front(), run) + "\n";
            continue;
        }
        text += " of " + std::to_string(processes.size()) + " processes:\n";
        for (const RunProcess& process : processes) {
            text += "    " + process_text(process, run) + ": " + readings_text(process.readings) + "\n";
        }
    }
    return text;
}

// One JSON line listing the runs, each with its start in ISO form (with a 'T') or null, and its
// processes with pid and name as null when unknown.
std::string runs_json(const std::string& name, const std::vector<RunFile>& runs) {
    std::string json = "{\"file\":" + json_quoted(name) + ",\"kind\":\"" +
                       (runs.front().kind == RunFileKind::log ? "log" : "csv") + "\",\"runs\":[";
    for (const RunFile& run : runs) {
        // The comma depends on the run's number, so the list is well formed only when the runs are
        // numbered 1, 2, 3 … in this order.
        if (run.run > 1) json += ",";
        json += "{\"run\":" + std::to_string(run.run) + ",\"readings\":" + std::to_string(run.readings.size());
        if (run.readings.empty()) {
            json += ",\"start\":null,\"processes\":[]}";
            continue;
        }
        json += ",\"start\":\"" + clock_text(run.start_clock_s + run.readings.front().seconds, 'T') + "\"";
        json += ",\"processes\":[";
        bool first = true;
        for (const RunProcess& process : processes_of(run, name)) {
            json += first ? "{" : ",{";
            first = false;
            json += "\"pid\":" + (process.process_id > 0 ? std::to_string(process.process_id) : std::string("null")) +
                    ",\"name\":" + (process.name.empty() ? std::string("null") : json_quoted(process.name)) +
                    ",\"readings\":" + std::to_string(process.readings) + "}";
        }
        json += "]}";
    }
    return json + "]}";
}

namespace {

// What the reports of all files add up to.
struct ReportProgress {
    // 0 while everything succeeds, and 1 once a file, a picture or the output could not be
    // written.
    int status = 0;
    // Set once any reported verdict matches a --fail-on choice; it is never cleared.
    bool verdict_met = false;
    // Picture paths already used in this invocation, so that two inputs never overwrite each
    // other's picture.
    std::set<std::string> plots_written;
    // Makes sure a broken standard output is reported once, not once per file.
    bool output_failure_told = false;
};

void write_out(const std::string& text, std::ostream& out, std::ostream& err, ReportProgress& progress) {
    // errno is cleared first so that a failure without a cause from the system prints "write
    // failed" rather than a cause left over from earlier.
    errno = 0;
    out << text;
    out.flush();
    if (!out && !progress.output_failure_told) {
        // A full disk or a closed standard output: the reports are lost, which is no success.
        const int error_number = errno;
        err << PROGRAM << ": cannot write to standard output: "
            << (error_number != 0 ? std::strerror(error_number) : "write failed") << "\n";
        progress.output_failure_told = true;
        progress.status = 1;
    }
}

// The picture of one process of one run; `suffix` tells it from the others of its file.
void draw_part(const ReportOptions& options, const std::string& name, const RunFile& part, const RunSummary& summary,
               const std::string& suffix, std::ostream& err, ReportProgress& progress) {
    // The path is built from the plot pattern, then the run or pid suffix goes before its
    // extension. For example, "out-app.png" with "-run2-pid42" gives "out-app-run2-pid42.png".
    std::string path = plot_path_for(options.plot, name, options.files.size());
    if (!suffix.empty()) {
        const std::size_t dot = path.rfind('.');
        path = path.substr(0, dot) + suffix + path.substr(dot);
    }
    // Two inputs of the same name (from two folders) get -2, -3, ... after it.
    const std::string base = path;
    // If that path is already taken, numbers from 2 are tried on the unsuffixed base:
    // "out-app.png", then "out-app-2.png", then "out-app-3.png".
    for (int n = 2; progress.plots_written.count(path) > 0; ++n) {
        const std::size_t dot = base.rfind('.');
        path = base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
    }
    progress.plots_written.insert(path);
    PlotSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.dark = options.dark;
    // A log holds no process name (its own name tells the process id);
    // a CSV's columns name the process read and its id.
    settings.title = base_name(name);
    // The title is the input's base name, plus for a CSV the process name when known and the pid,
    // as in "app.csv, worker (pid 42)".
    if (summary.kind == RunFileKind::csv && summary.process_id > 0) {
        const std::string process = process_name_in(part, summary.process_id);
        settings.title += ", " + (process.empty() ? std::string() : process + " ") + "(pid " +
                          std::to_string(summary.process_id) + ")";
    }
    const PlotScene scene = plot_scene(part, summary.trend, settings);
    std::string error;
    // The extension picks the format: ".svg" is written as text, anything else as PNG. A failure
    // is reported and sets status 1, and the other reports go on.
    const bool written = extension_of(path) == ".svg" ? write_text_file(path, plot_svg(scene), error)
                                                      : write_plot_png(scene, path, error);
    if (!written) {
        err << PROGRAM << ": " << plain_escaped(path) << ": cannot be written: " << error << "\n";
        progress.status = 1;
    }
}

// One run of a file: a CSV of several processes is reported (and drawn)
// process by process; `several_runs`: each run drawn gets -runN.
void report_run(const ReportOptions& options, const std::string& name, RunFile run, bool several_runs,
                std::ostream& out, std::ostream& err, ReportProgress& progress) {
    // The run number is kept before `run` is moved into split_by_process.
    const int32_t number = run.run;
    const std::vector<RunFile> parts = split_by_process(std::move(run));
    for (const RunFile& part : parts) {
        RunSummary summary = summarize_run(part, options.trend);
        // Tells summary_text whether --run chose this run, so it can say "run N of M" rather than
        // advising --runs.
        summary.run_chosen = options.run != LAST_RUN;
        // Memory's verdict, or that of another figure with a trend (threads, open files, ...).
        std::vector<TrendVerdict> verdicts = {summary.trend.verdict};
        for (const ResourceFigures& figures : summary.resources.resources) {
            verdicts.push_back(figures.trend.verdict);
        }
        for (const TrendVerdict verdict : verdicts) {
            // Any matching verdict, for memory or for any tracked resource, sets the flag. Because
            // of the `||`, a flag set by an earlier part or file stays set.
            progress.verdict_met = progress.verdict_met ||
                                   (options.fail_on_growing && verdict == TrendVerdict::growing) ||
                                   (options.fail_on_shrinking && verdict == TrendVerdict::shrinking);
        }
        write_out(options.json ? summary_json(name, summary) + "\n" : summary_text(name, summary), out, err, progress);
        if (options.plot.empty()) continue;
        // Suffixes are added only when they are needed to tell pictures apart: "-runN" when every
        // run of a file is drawn, "-pidN" when the run holds several processes.
        const std::string suffix = (several_runs ? "-run" + std::to_string(number) : std::string()) +
                                   (parts.size() > 1 ? "-pid" + std::to_string(summary.process_id) : std::string());
        draw_part(options, name, part, summary, suffix, err, progress);
    }
}

// The runs of a file that the options choose; a choice the file does not
// have is told on `err`.
std::vector<RunFile> chosen_runs(const ReportOptions& options, const std::string& name, std::vector<RunFile> runs,
                                 std::ostream& err, ReportProgress& progress) {
    // Picks the runs asked for: all of them, the last one, or run N. A run number past the file's
    // count is reported on `err`, sets status 1 and yields no runs.
    const auto count = static_cast<int32_t>(runs.size());
    const auto fail = [&](const std::string& why) {
        err << PROGRAM << ": " << plain_escaped(name) << ": " << why << "\n";
        progress.status = 1;
        return std::vector<RunFile>{};
    };
    if (options.run > count) {
        return fail("no run " + std::to_string(options.run) + ", it holds " + std::to_string(count) +
                    (count == 1 ? " run" : " runs") + " (--runs lists them)");
    }
    std::vector<RunFile> chosen;
    if (options.run == EVERY_RUN) {
        chosen = std::move(runs);
    } else {
        // LAST_RUN selects index count-1; a number N selects index N-1, since runs are numbered
        // from 1.
        chosen.push_back(std::move(runs[static_cast<std::size_t>(options.run == LAST_RUN ? count : options.run) - 1]));
    }
    // A CSV header with no row after it is a run of no readings.
    for (auto run = chosen.begin(); run != chosen.end();) {
        // Runs with no readings are reported and removed one by one, with status set to 1, while
        // the other chosen runs are still reported.
        if (!run->readings.empty()) {
            ++run;
            continue;
        }
        fail("run " + std::to_string(run->run) + " of " + std::to_string(count) + " has no readings (--runs lists them)");
        run = chosen.erase(run);
    }
    return chosen;
}

}  // namespace

// Reports each file in turn, and a failure with one file never stops the others. The result is 1
// if any file, picture or output failed; otherwise it is REPORT_EXIT_VERDICT when a --fail-on
// verdict was met, and 0 otherwise.
int run_report(const ReportOptions& options, std::ostream& out, std::ostream& err) {
    ReportProgress progress;
    for (const std::string& name : options.files) {
        RunFileResult result;
        try {
            // Running out of memory while reading becomes an error for this file only, so the
            // files after it are still reported.
            result = read_run_file(name);
        } catch (const std::bad_alloc&) {
            // Below the size bound, yet more than this machine can hold.
            result.error = "too large to read into memory";
        }
        if (!result.ok) {
            err << PROGRAM << ": " << plain_escaped(name) << ": " << result.error << "\n";
            progress.status = 1;
            continue;
        }
        std::vector<RunFile> runs = every_run(std::move(result));
        // With --runs the file's runs are listed and none are summarized or drawn.
        if (options.list_runs) {
            write_out(options.json ? runs_json(name, runs) + "\n" : runs_text(name, runs), out, err, progress);
            continue;
        }
        // Worked out before `runs` is moved away. Only when every run is drawn from a file with
        // more than one run do the picture names get "-runN".
        const bool several_runs = options.run == EVERY_RUN && runs.size() > 1;
        for (RunFile& run : chosen_runs(options, name, std::move(runs), err, progress)) {
            report_run(options, name, std::move(run), several_runs, out, err, progress);
        }
    }
    // A file that could not be reported decides first: its verdict is not known.
    return progress.status == 0 && progress.verdict_met ? REPORT_EXIT_VERDICT : progress.status;
}

}  // namespace tessivo
