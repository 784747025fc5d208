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

#include "picture/plot_image.h"
#include "probes/platform.h"
#include "text/markup.h"
#include "text/number_text.h"
#include "trend/plot.h"

namespace tessivo {

namespace {

const char* const PROGRAM = "tessivo-report";

// Shortest text that reads back as the value, after rounding to `decimals`.
std::string json_number(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0) rounded = 0.0;  // no "-0"
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, rounded).ptr;
    return std::string(text, end);
}

std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// "12,345 KB", as tessivo-watch writes the same figures.
std::string kb_text(double kb) { return number_to_grouped_text(std::round(kb)) + " KB"; }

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
    const std::size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos) return false;
    const auto read = [](std::string_view part, int32_t& value) {
        const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
        return result.ec == std::errc() && result.ptr == part.data() + part.size() && value >= 200 && value <= 10000;
    };
    const std::string_view all = text;
    return read(all.substr(0, cross), width) && read(all.substr(cross + 1), height);
}

// "1%" (percent of the floor per hour) or "500" (KB per hour).
bool read_rate(const std::string& text, TrendSettings& settings) {
    std::string_view number = text;
    const bool percent = !number.empty() && number.back() == '%';
    if (percent) number.remove_suffix(1);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || result.ec != std::errc() || result.ptr != number.data() + number.size() ||
        !std::isfinite(value) || value < 0) {
        return false;
    }
    settings.min_percent_per_hour = percent ? value : 0.0;
    settings.min_kb_per_hour = percent ? 0.0 : value;
    return true;
}

// The last part of a path, after the system's separators (on Windows the
// backslash and "/", elsewhere "/").
std::string base_name(const std::string& path) {
    const std::u8string name = std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string extension_of(const std::string& path) {
    const std::string name = base_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
    // Never through a link, nor into another user's folder or file.
    bool created = false;
    std::FILE* file = platform::create_output_file(path, error, created);
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        error = std::strerror(written ? errno : write_error);
        return false;
    }
    return true;
}

}  // namespace

ReportCommand read_report_command(const std::vector<std::string>& arguments) {
    ReportCommand command;
    ReportOptions& options = command.options;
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
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        const auto take_value = [&]() {
            if (has_value) return true;
            if (i + 1 >= arguments.size()) return false;
            value = arguments[++i];
            return true;
        };
        const bool needs_value =
            name == "--plot" || name == "--size" || name == "--min-growth" || name == "--fail-on";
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
    if (options.files.empty()) return fail("no file given (try --help)");
    return command;
}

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

RunSummary summarize_run(const RunFile& file, const TrendSettings& settings) {
    RunSummary summary;
    summary.kind = file.kind;
    summary.process_id = file.readings.empty() ? 0 : file.readings.front().process_id;
    summary.runs = file.runs;
    summary.cut_short = file.cut_short;
    summary.skipped_lines = file.skipped_lines;
    summary.readings = static_cast<int64_t>(file.readings.size());
    // Time order, as the trend takes them: a file whose times run backwards
    // (a clock set back, rows joined out of order) still has its first and
    // last reading at its earliest and latest time, and a span of at least 0.
    // Sorted in a copy only when they are not in time order already.
    const auto earlier = [](const RunReading& a, const RunReading& b) { return a.seconds < b.seconds; };
    std::vector<RunReading> sorted;
    if (!std::is_sorted(file.readings.begin(), file.readings.end(), earlier)) {
        sorted = file.readings;
        std::stable_sort(sorted.begin(), sorted.end(), earlier);
    }
    const std::vector<RunReading>& in_time = sorted.empty() ? file.readings : sorted;
    std::vector<TimedReading> timed;
    timed.reserve(in_time.size());
    double cpu_sum = 0.0;
    int64_t cpu_count = 0;
    for (const RunReading& reading : in_time) {
        timed.push_back({reading.seconds, reading.memory_kb});
        if (reading.memory_kb > 0) {
            if (!summary.has_memory) {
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
            summary.cpu_max = cpu_count == 0 ? reading.cpu_percent : std::max(summary.cpu_max, reading.cpu_percent);
            ++cpu_count;
        }
    }
    if (!in_time.empty()) {
        summary.span_s = in_time.back().seconds - in_time.front().seconds;
    }
    summary.has_cpu = cpu_count > 0;
    summary.cpu_mean = summary.has_cpu ? cpu_sum / static_cast<double>(cpu_count) : 0.0;
    summary.trend = estimate_trend(timed, settings);
    summary.has_resources = !file.resources.empty() || file.has_kinds;
    if (summary.has_resources) {
        ResourceTracker tracker(file.resources, file.has_kinds, settings);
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
        notes.push_back("the last of " + std::to_string(summary.runs) + " runs in the file");
    }
    if (summary.cut_short) notes.push_back("the last entry is cut short and left out");
    if (summary.skipped_lines > 0) {
        notes.push_back(std::to_string(summary.skipped_lines) + (summary.skipped_lines == 1 ? " line" : " lines") +
                        " that are no entry");
    }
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
    if (!summary.has_resources) return text + "\n";
    text += memory_growth_clause(summary.resources, summary.trend) + "\n";
    for (const std::string& line : resource_lines(summary.resources)) {
        text += "  " + line + "\n";
    }
    return text;
}

namespace {

std::string number_or_null(bool present, double value, int decimals) {
    return present ? json_number(value, decimals) : std::string("null");
}

std::string trend_json(const Trend& trend) {
    const bool has_trend = trend.verdict != TrendVerdict::too_short;
    return "{\"per_hour\":" + number_or_null(has_trend, trend.kb_per_hour, 1) +
           ",\"low\":" + number_or_null(has_trend, trend.low, 1) + ",\"high\":" + number_or_null(has_trend, trend.high, 1) +
           ",\"verdict\":\"" + verdict_name(trend.verdict) + "\"}";
}

// Keyed by the resources' names; null when the file has no such columns.
std::string resources_json(const RunSummary& summary) {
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
    json += std::string(",\"cut_short\":") + (summary.cut_short ? "true" : "false");
    return json + "}";
}

std::string plot_path_for(const std::string& pattern, const std::string& input, std::size_t count) {
    if (count <= 1) return pattern;
    std::string stem = base_name(input);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    if (stem.empty() || stem == "." || stem == "..") stem = "run";
    const std::size_t placeholder = pattern.find("%n");
    if (placeholder != std::string::npos) {
        std::string path = pattern;
        path.replace(placeholder, 2, stem);
        return path;
    }
    const std::size_t dot_in_pattern = pattern.rfind('.');
    return pattern.substr(0, dot_in_pattern) + "-" + stem + pattern.substr(dot_in_pattern);
}

int run_report(const ReportOptions& options, std::ostream& out, std::ostream& err) {
    int status = 0;
    bool verdict_met = false;
    std::set<std::string> plots_written;
    bool output_failure_told = false;
    for (const std::string& name : options.files) {
        RunFileResult result;
        try {
            result = read_run_file(name);
        } catch (const std::bad_alloc&) {
            // Below the size bound, yet more than this machine can hold.
            result.error = "too large to read into memory";
        }
        if (!result.ok) {
            err << PROGRAM << ": " << plain_escaped(name) << ": " << result.error << "\n";
            status = 1;
            continue;
        }
        // A CSV of several processes is reported (and drawn) process by process.
        const std::vector<RunFile> parts = split_by_process(std::move(result.file));
        for (const RunFile& part : parts) {
            const RunSummary summary = summarize_run(part, options.trend);
            // Memory's verdict, or that of another figure with a trend (threads, open files, ...).
            std::vector<TrendVerdict> verdicts = {summary.trend.verdict};
            for (const ResourceFigures& figures : summary.resources.resources) {
                verdicts.push_back(figures.trend.verdict);
            }
            for (const TrendVerdict verdict : verdicts) {
                verdict_met = verdict_met || (options.fail_on_growing && verdict == TrendVerdict::growing) ||
                              (options.fail_on_shrinking && verdict == TrendVerdict::shrinking);
            }
            errno = 0;
            out << (options.json ? summary_json(name, summary) + "\n" : summary_text(name, summary));
            out.flush();
            if (!out && !output_failure_told) {
                // A full disk or a closed standard output: the reports are lost, which is no success.
                const int error_number = errno;
                err << PROGRAM << ": cannot write to standard output: "
                    << (error_number != 0 ? std::strerror(error_number) : "write failed") << "\n";
                output_failure_told = true;
                status = 1;
            }
            if (options.plot.empty()) continue;

            std::string path = plot_path_for(options.plot, name, options.files.size());
            if (parts.size() > 1) {
                const std::size_t dot = path.rfind('.');
                path = path.substr(0, dot) + "-pid" + std::to_string(summary.process_id) + path.substr(dot);
            }
            // Two inputs of the same name (from two folders) get -2, -3, ... after it.
            const std::string base = path;
            for (int n = 2; plots_written.count(path) > 0; ++n) {
                const std::size_t dot = base.rfind('.');
                path = base.substr(0, dot) + "-" + std::to_string(n) + base.substr(dot);
            }
            plots_written.insert(path);
            PlotSettings settings;
            settings.width = options.width;
            settings.height = options.height;
            settings.dark = options.dark;
            // A log holds no process name (its own name tells the process id);
            // a CSV's columns name the process read and its id.
            settings.title = base_name(name);
            if (summary.kind == RunFileKind::csv && summary.process_id > 0) {
                const std::string process = process_name_in(part, summary.process_id);
                settings.title += ", " + (process.empty() ? std::string() : process + " ") + "(pid " +
                                  std::to_string(summary.process_id) + ")";
            }
            const PlotScene scene = plot_scene(part, summary.trend, settings);
            std::string error;
            const bool written = extension_of(path) == ".svg" ? write_text_file(path, plot_svg(scene), error)
                                                              : write_plot_png(scene, path, error);
            if (!written) {
                err << PROGRAM << ": " << plain_escaped(path) << ": cannot be written: " << error << "\n";
                status = 1;
            }
        }
    }
    // A file that could not be reported decides first: its verdict is not known.
    return status == 0 && verdict_met ? REPORT_EXIT_VERDICT : status;
}

}  // namespace tessivo
