/*
 * Turns readings of watched processes into the Prometheus text exposition format and keeps it in
 * one file. label_set builds each sample's label set, escape_label_value makes any byte string
 * safe inside a quoted label value, and metrics_text gathers samples per family before writing the
 * families in a fixed order. MetricsFile is meant to be checked with check() before use; each
 * write stores the readings and replaces the whole file. finish rewrites the file from the stored
 * readings, marking every target down, so it relies on an earlier write for its content.
 */
#include "monitor/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "probes/platform.h"
#include "text/terminal_text.h"

namespace tessivo {

namespace {

// The file's own labels: a user label of these names would give a series two of them.
constexpr const char* OWN_LABELS[] = {"pid", "reuse", "name", "kind"};
constexpr const char* REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Prometheus label names: a letter or underscore, then letters, digits or underscores; "9a" fails
// at its first byte and an empty name fails at once.
bool is_label_name(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0))) {
            return false;
        }
    }
    return true;
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(const std::string& text, std::size_t at, uint32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    uint32_t minimum = 0;
    // ASCII is its own one-byte sequence, with no further bytes to check.
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused; the caller then replaces only its lead
    // byte and goes on.
    if (at + length > text.size()) {
        return 0;
    }
    // Every byte after the lead must be 10xxxxxx, adding six bits to the code point.
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    // ED A0 80 decodes to U+D800, a surrogate, and F4 90 80 80 to U+110000: both are refused.
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// C0 and C1 controls and DEL: a terminal or a line-based reader could act on them.
bool is_control(uint32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// Builds a whole set with its braces, e.g. pid 42, reuse 0, name "a" and env=prod give
// {pid="42",name="a",env="prod"}. The name label is always present, even when empty; user label
// names go in unescaped, as add_metric_label only accepts plain names. The closing brace is last,
// which the kind label's insertion relies on.
std::string label_set(const MetricsReading& reading, const std::vector<MetricLabel>& labels) {
    std::string text = "{";
    if (reading.pid_label) {
        text += "pid=\"" + std::to_string(reading.process_id) + "\",";
        if (reading.reuse > 0) {
            text += "reuse=\"" + std::to_string(reading.reuse) + "\",";
        }
    }
    text += "name=\"" + escape_label_value(reading.process_name) + "\"";
    for (const MetricLabel& label : labels) {
        text += "," + label.name + "=\"" + escape_label_value(label.value) + "\"";
    }
    return text + "}";
}

// One family: its help and type, then one sample for each value given (a
// family without any is left out).
void add_family(std::string& text, const char* name, const char* type, const char* help,
                const std::vector<std::pair<std::string, std::string>>& samples) {
    // No HELP or TYPE line is written for a family that has no sample to follow it.
    if (samples.empty()) {
        return;
    }
    text += std::string("# HELP ") + name + " " + help + "\n";
    text += std::string("# TYPE ") + name + " " + type + "\n";
    for (const auto& [labels, value] : samples) {
        text += name + labels + " " + value + "\n";
    }
}

}  // namespace

// Returns an empty string and appends the label when it is accepted; otherwise returns the reason
// and leaves `labels` as it was. The split is at the first '=', so "a=b=c" names a with the value
// "b=c".
std::string add_metric_label(std::vector<MetricLabel>& labels, const std::string& argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        return "--label \"" + escape_for_terminal(argument) + "\": expected KEY=VALUE";
    }
    MetricLabel label{argument.substr(0, equals), argument.substr(equals + 1)};
    const std::string shown = "--label \"" + escape_for_terminal(label.name) + "\": ";
    if (!is_label_name(label.name)) {
        return shown + "a label name has letters, digits and underscores and does not start with a digit";
    }
    if (label.name.starts_with("__")) {
        return shown + "names starting with \"__\" are reserved by Prometheus";
    }
    for (const char* own : OWN_LABELS) {
        if (label.name == own) {
            return shown + "the metrics carry this label themselves";
        }
    }
    for (const MetricLabel& earlier : labels) {
        if (earlier.name == label.name) {
            return shown + "given twice";
        }
    }
    // Prometheus treats an empty value as no label at all: the label would vanish unseen.
    if (label.value.empty()) {
        return shown + "the value is empty";
    }
    labels.push_back(std::move(label));
    return {};
}

// Walks the text a code point at a time: a byte that starts no well-formed sequence becomes U+FFFD
// and only that one byte is skipped. Backslash, quote and line feed take the format's escapes, so
// "a\"b" comes out as a\\\"b; any other control, a tab for one, becomes U+FFFD.
std::string escape_label_value(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        uint32_t code_point = 0;
        const std::size_t length = utf8_sequence_length(text, at, code_point);
        if (length == 0) {
            escaped += REPLACEMENT_CHARACTER;
            ++at;
            continue;
        }
        if (code_point == '\\') {
            escaped += "\\\\";
        } else if (code_point == '"') {
            escaped += "\\\"";
        } else if (code_point == '\n') {
            escaped += "\\n";
        } else if (is_control(code_point)) {
            escaped += REPLACEMENT_CHARACTER;
        } else {
            escaped.append(text, at, length);
        }
        at += length;
    }
    return escaped;
}

// NaN and the infinities take the format's spellings; other values get std::to_chars' shortest
// form that reads back to the same double, which fits in 64 bytes.
std::string sample_value_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Samples are gathered per family in the order of `readings`, then the families are written one
// after another. `readings_totals` runs parallel to `readings`; a reading without a total there is
// given 0.
std::string metrics_text(const std::vector<MetricsReading>& readings, const std::vector<uint64_t>& readings_totals,
                         const std::vector<MetricLabel>& labels, double watch_start_time_seconds) {
    using Samples = std::vector<std::pair<std::string, std::string>>;
    Samples memory, cpu, totals, start, up, process_ids, kinds, files_limit, threads_limit, memory_limit;
    std::vector<Samples> resources(RESOURCE_COUNT);
    for (std::size_t at = 0; at < readings.size(); ++at) {
        const MetricsReading& reading = readings[at];
        const std::string set = label_set(reading, labels);
        // A private memory of 0 or less is left out rather than shown as a reading.
        if (reading.private_memory_bytes > 0) {
            memory.emplace_back(set, std::to_string(reading.private_memory_bytes));
        }
        // The CPU probe's signal values (no reading yet, none this time) are negative.
        if (reading.cpu_percent >= 0) {
            // Percent of the whole machine becomes a ratio: 52.0 gives 0.52.
            cpu.emplace_back(set, sample_value_text(reading.cpu_percent / 100.0));
        }
        for (std::size_t resource = 0; resource < RESOURCE_COUNT; ++resource) {
            const int64_t value = reading.resources.value[resource];
            if (value >= 0) {
                const bool kilobytes = resource_info(static_cast<Resource>(resource)).kilobytes;
                // Resources counted in kilobytes are shown in bytes: 12 gives 12288.
                resources[resource].emplace_back(set, std::to_string(kilobytes ? value * 1024 : value));
            }
        }
        // A negative first kind means no breakdown was taken for this reading; once there is one,
        // every kind is shown, a negative one as 0.
        if (reading.kinds.kb[0] >= 0) {
            for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
                std::string kind_set = set;
                // The kind label goes just before the closing brace: {name="a"} becomes
                // {name="a",kind="…"}.
                kind_set.insert(kind_set.size() - 1,
                                std::string(",kind=\"") + memory_kind_name(static_cast<MemoryKind>(kind)) + "\"");
                kinds.emplace_back(kind_set, std::to_string(std::max<int64_t>(reading.kinds.kb[kind], 0) * 1024));
            }
        }
        if (reading.open_files_limit >= 0) files_limit.emplace_back(set, std::to_string(reading.open_files_limit));
        if (reading.threads_limit >= 0) threads_limit.emplace_back(set, std::to_string(reading.threads_limit));
        if (reading.memory_limit_bytes >= 0) memory_limit.emplace_back(set, std::to_string(reading.memory_limit_bytes));
        totals.emplace_back(set, std::to_string(at < readings_totals.size() ? readings_totals[at] : 0));
        start.emplace_back(set, sample_value_text(watch_start_time_seconds));
        up.emplace_back(set, reading.target_up ? "1" : "0");
        // The process id becomes a value only when it is not already a label, so a restart changes
        // this sample and not the series.
        if (!reading.pid_label && reading.process_id > 0) {
            process_ids.emplace_back(set, std::to_string(reading.process_id));
        }
    }
    std::string text;
    add_family(text, "tessivo_private_memory_bytes", "gauge",
               "Private working set of the watched process: the resident pages it allocated and wrote itself, none of a file it only reads.",
               memory);
    add_family(text, "tessivo_cpu_ratio", "gauge",
               "CPU time of the watched process since the previous reading, as a share of the whole machine (1 = every processor busy).",
               cpu);
    // One family for each resource, in the order of the Resource values; resources that no reading
    // has are left out by add_family.
    for (std::size_t at = 0; at < RESOURCE_COUNT; ++at) {
        const ResourceInfo& info = resource_info(static_cast<Resource>(at));
        add_family(text, info.metric, "gauge", info.metric_help, resources[at]);
    }
    add_family(text, "tessivo_private_memory_kind_bytes", "gauge",
               "Private working set of the watched process by the kind of mapping that holds it.", kinds);
    add_family(text, "tessivo_open_fds_limit", "gauge",
               "The soft limit on open files of the watched process.", files_limit);
    add_family(text, "tessivo_threads_limit", "gauge",
               "The smallest of the system's thread and process limits that the watched process meets.",
               threads_limit);
    add_family(text, "tessivo_memory_limit_bytes", "gauge",
               "The private memory the watched process can reach now: what it holds plus what is left under its memory cgroup limit, or else what the machine has available.",
               memory_limit);
    add_family(text, "tessivo_readings_total", "counter", "Readings the watcher has taken.", totals);
    add_family(text, "tessivo_watch_start_time_seconds", "gauge",
               "When the watch started, in seconds since the Unix epoch.", start);
    add_family(text, "tessivo_target_up", "gauge",
               "1 while the watched process runs and is watched, 0 once it has ended or the watch has stopped.",
               up);
    add_family(text, "tessivo_process_id", "gauge",
               "The id of the process now watched under the name: it changes when the program restarts.",
               process_ids);
    return text;
}

// One reading is written as a list of one with its own total.
std::string metrics_text(const MetricsReading& reading, const std::vector<MetricLabel>& labels,
                         uint64_t readings_total, double watch_start_time_seconds) {
    return metrics_text(std::vector<MetricsReading>{reading}, {readings_total}, labels, watch_start_time_seconds);
}

// A path with no separator is in ".", one whose only separator leads it is in the root, and "a/b"
// is in "a".
std::string folder_of_path(const std::string& path) {
    const std::size_t slash = path.rfind(platform::PATH_SEPARATOR);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string(1, platform::PATH_SEPARATOR) : path.substr(0, slash);
}

MetricsFile::MetricsFile(std::string path, std::vector<MetricLabel> labels,
                         double watch_start_time_seconds)
    : path_(std::move(path)),
      labels_(std::move(labels)),
      watch_start_time_seconds_(watch_start_time_seconds) {}

// Returns an empty string when the path can be used, otherwise the reason. The order matters: the
// folder's refusal is taken only when the folder exists, and the write check that follows leaves a
// missing folder for its own reason.
std::string MetricsFile::check() const {
    if (path_.empty() || path_.back() == platform::PATH_SEPARATOR) {
        return "--metrics \"" + escape_for_terminal(path_) + "\": not a file name";
    }
    const std::string folder = folder_of_path(path_);
    // The folder's rule comes first: the write check below makes a file there.
    if (const std::string refusal = platform::output_folder_refusal(folder);
        !refusal.empty() && platform::is_folder(folder)) {
        return "--metrics \"" + escape_for_terminal(path_) + "\": " + refusal;
    }
    if (std::string reason; !platform::folder_is_writable(folder, &reason)) {
        return "--metrics \"" + escape_for_terminal(path_) + "\": cannot write files in " + "\"" +
               escape_for_terminal(folder) + "\": " + reason;
    }
    if (platform::is_folder(path_)) {
        return "--metrics \"" + escape_for_terminal(path_) + "\": is a folder";
    }
    const std::string in_the_way = platform::not_replaceable(path_);
    if (!in_the_way.empty()) {
        return "--metrics \"" + escape_for_terminal(path_) + "\": " + in_the_way;
    }
    return {};
}

// The count is raised before writing, so the first file written shows a readings total of 1.
bool MetricsFile::write(const MetricsReading& reading, std::string& error) {
    ++readings_total_;
    return write(std::vector<MetricsReading>{reading}, {readings_total_}, error);
}

// The readings and totals are kept for finish; the whole text then replaces the file in one call.
bool MetricsFile::write(const std::vector<MetricsReading>& readings, const std::vector<uint64_t>& readings_totals,
                        std::string& error) {
    last_ = readings;
    last_totals_ = readings_totals;
    // An earlier watch of this file that was killed while it wrote (kill -9)
    // left its fresh file beside it; the first write of a watch removes such.
    if (!leftovers_removed_) {
        leftovers_removed_ = true;
        platform::remove_replace_leftovers(path_);
    }
    return platform::replace_file(
        path_, metrics_text(readings, readings_totals, labels_, watch_start_time_seconds_), error);
}

// Each last reading is replaced by a fresh one that keeps only its identity fields, with target_up
// false, and the totals of the last write are written again. Before any write, `last_` is empty
// and the file is written with no families.
bool MetricsFile::finish(std::string& error) {
    for (MetricsReading& reading : last_) {
        MetricsReading ended;
        ended.process_id = reading.process_id;
        ended.process_name = reading.process_name;
        ended.pid_label = reading.pid_label;
        ended.reuse = reading.reuse;
        ended.target_up = false;
        reading = ended;
    }
    return platform::replace_file(
        path_, metrics_text(last_, last_totals_, labels_, watch_start_time_seconds_), error);
}

}  // namespace tessivo
