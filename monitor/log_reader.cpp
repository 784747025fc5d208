#include "monitor/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "probes/platform.h"
#include "text/gbk.h"

namespace tessivo {

namespace {

const std::string_view INITIAL_HEADING = "初始记录";
const std::string_view DASH_LINE = "------------------";
const std::string_view RECORD_HEAD = "内存:";
const std::string_view RECORD_MIDDLE = " K CPU:";
const std::string_view RECORD_TAIL = " %";
const std::string_view UTF8_BOM = "\xEF\xBB\xBF";
const char* const FOREIGN = "not a tessivo log or watcher CSV";
// Beyond these a figure is damage, not a reading: a petabyte of memory, a
// run of a century.
constexpr double LARGEST_KB = 1e12;
constexpr double LONGEST_RUN_S = 100.0 * 366 * 86400;
constexpr double LARGEST_CPU = 1e6;  // percent

// Splits at LF and takes a CR before it away; the last line may lack its LF.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        visit(line, text.find_first_not_of("\r\n") == std::string_view::npos);
    }
}

bool take(std::string_view& text, std::string_view head) {
    if (text.substr(0, head.size()) != head) return false;
    text.remove_prefix(head.size());
    return true;
}

// 1 to `max_digits` decimal digits.
bool take_int(std::string_view& text, int& value, std::size_t max_digits) {
    std::size_t count = 0;
    while (count < text.size() && count < max_digits + 1 && text[count] >= '0' && text[count] <= '9') {
        ++count;
    }
    if (count == 0 || count > max_digits) return false;
    std::from_chars(text.data(), text.data() + count, value);
    text.remove_prefix(count);
    return true;
}

bool take_number(std::string_view& text, double& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) return false;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return true;
}

// "2018年8月21日15时31分46秒"; the fields that are 0 at the end are left out of a stamp.
// A date and time that a run can have written: a real day of its month, and
// a year of computers that run this (a stamp of year 0 or 9999 is damage, and
// would make a span of thousands of years).
bool plausible_time(const DateTime& time) {
    constexpr int FIRST_YEAR = 1970;
    constexpr int LAST_YEAR = 2200;
    if (time.year < FIRST_YEAR || time.year > LAST_YEAR || time.month < 1 || time.month > 12 || time.day < 1 ||
        time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 60) {
        return false;
    }
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (time.year % 4 == 0 && time.year % 100 != 0) || time.year % 400 == 0;
    return time.day <= DAYS[time.month - 1] + (time.month == 2 && leap ? 1 : 0);
}

bool parse_stamp(std::string_view text, DateTime& time) {
    time = DateTime{};
    if (!(take_int(text, time.year, 4) && take(text, "年") && take_int(text, time.month, 2) && take(text, "月") &&
          take_int(text, time.day, 2) && take(text, "日"))) {
        return false;
    }
    if (!text.empty() && !(take_int(text, time.hour, 2) && take(text, "时"))) return false;
    if (!text.empty() && !(take_int(text, time.minute, 2) && take(text, "分"))) return false;
    if (!text.empty() && !(take_int(text, time.second, 2) && take(text, "秒"))) return false;
    return text.empty() && plausible_time(time);
}

// "内存:12,346 K CPU:0.52 %" (tick) or "内存:12346 K CPU:-2 %" (initial record).
bool parse_record(std::string_view text, double& memory_kb, double& cpu) {
    if (!take(text, RECORD_HEAD)) return false;
    const std::size_t middle = text.find(RECORD_MIDDLE);
    if (middle == std::string_view::npos || middle == 0) return false;
    std::string digits;
    std::string_view memory = text.substr(0, middle);
    if (memory.front() == '-') {
        digits += '-';
        memory.remove_prefix(1);
    }
    // Digits, grouped by threes with commas or not at all: "1,,,,,2" is no number.
    std::size_t since_comma = 0;
    bool grouped = false;
    for (char c : memory) {
        if (c >= '0' && c <= '9') {
            digits += c;
            ++since_comma;
        } else if (c != ',' || since_comma == 0 || (grouped ? since_comma != 3 : since_comma > 3)) {
            return false;
        } else {
            grouped = true;
            since_comma = 0;
        }
    }
    if (grouped && since_comma != 3) return false;
    std::string_view digit_view = digits;
    if (!take_number(digit_view, memory_kb) || !digit_view.empty() || std::fabs(memory_kb) > LARGEST_KB) return false;
    text.remove_prefix(middle + RECORD_MIDDLE.size());
    return take_number(text, cpu) && text == RECORD_TAIL && std::fabs(cpu) <= LARGEST_CPU;
}

// Readings that share a whole-second stamp are spread evenly across it.
void spread_within_seconds(std::vector<RunReading>& readings) {
    std::size_t first = 0;
    while (first < readings.size()) {
        std::size_t end = first + 1;
        while (end < readings.size() && readings[end].seconds == readings[first].seconds) {
            ++end;
        }
        const double count = static_cast<double>(end - first);
        for (std::size_t i = first; i < end; ++i) {
            readings[i].seconds += static_cast<double>(i - first) / count;
        }
        first = end;
    }
}

// The run read so far, moved out of `file` as a run of its own when the next
// one begins; `file` goes on with the file-wide counts.
RunFile finished_run(RunFile& file) {
    RunFile run;
    run.kind = file.kind;
    run.start_clock_s = file.start_clock_s;
    run.readings = std::move(file.readings);
    // The room was made for the whole file: this run keeps what it holds.
    run.readings.shrink_to_fit();
    file.readings = {};
    run.resources = file.resources;
    run.has_kinds = file.has_kinds;
    run.process_names = std::move(file.process_names);
    file.process_names = {};
    if (run.kind == RunFileKind::log) spread_within_seconds(run.readings);
    return run;
}

// Logs written by the window are GBK; one converted for reading on Linux is UTF-8.
bool is_utf8_log(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, 4096);
    return head.find("\xE5\x86\x85\xE5\xAD\x98:") != std::string_view::npos;
}

// Room for all the readings at once, so that a large file's readings are not
// copied over and over as they grow: at most one a line, in a log one for
// each two (its stamp and its record).
std::size_t most_readings(std::string_view bytes, std::size_t lines_a_reading) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) / lines_a_reading + 1;
}

// A line at a time: no GBK byte is a line feed, so each line converts on its
// own, and the file is never held twice.
RunFileResult parse_log(std::string_view bytes) {
    RunFileResult result;
    RunFile& file = result.file;
    file.kind = RunFileKind::log;
    file.readings.reserve(most_readings(bytes, 2));
    const bool utf8 = is_utf8_log(bytes);
    std::string converted;
    bool have_stamp = false;
    bool initial_next = false;
    bool any_line = false;
    double stamp_s = 0.0;
    double run_start_s = 0.0;
    for_each_line(bytes, [&](std::string_view line, bool last) {
        if (line.empty() || result.error.size() > 0) return;
        if (!utf8) {
            converted = gbk_to_utf8(line);
            line = converted;
        }
        DateTime time;
        double memory_kb = 0.0;
        double cpu = 0.0;
        const bool first_line = !any_line;
        any_line = true;
        if (parse_stamp(line, time)) {
            if (have_stamp) ++file.skipped_lines;  // a stamp without its record
            have_stamp = true;
            initial_next = false;
            stamp_s = clock_seconds(time);
            if (last) file.cut_short = true;
            return;
        }
        if (first_line) {
            result.error = FOREIGN;
            return;
        }
        if (line == INITIAL_HEADING && have_stamp) {
            initial_next = true;
            if (last) file.cut_short = true;
            return;
        }
        if (line == DASH_LINE) return;
        if (have_stamp && parse_record(line, memory_kb, cpu)) {
            if (initial_next || file.runs == 0) {
                if (file.runs > 0) result.earlier_runs.push_back(finished_run(file));
                ++file.runs;
                run_start_s = stamp_s;
                file.start_clock_s = stamp_s;
            }
            RunReading reading;
            reading.seconds = stamp_s - run_start_s;
            reading.memory_kb = memory_kb;
            reading.cpu_percent = cpu;
            file.readings.push_back(reading);
            have_stamp = false;
            initial_next = false;
            return;
        }
        if (last) {
            file.cut_short = true;
        } else {
            ++file.skipped_lines;
        }
    });
    if (!result.error.empty()) return result;
    spread_within_seconds(file.readings);
    result.ok = true;
    return result;
}

// "2026-12-12T17:03:04.123" (a space for the T, and a zone after it, are let be).
bool parse_iso_time(std::string_view text, double& clock_s) {
    DateTime time;
    if (!(take_int(text, time.year, 4) && take(text, "-") && take_int(text, time.month, 2) && take(text, "-") &&
          take_int(text, time.day, 2) && (take(text, "T") || take(text, " ")) && take_int(text, time.hour, 2) &&
          take(text, ":") && take_int(text, time.minute, 2) && take(text, ":") && take_int(text, time.second, 2) &&
          plausible_time(time))) {
        return false;
    }
    clock_s = clock_seconds(time);
    if (!text.empty() && text.front() == '.') {
        std::size_t digits = 1;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        double fraction = 0.0;
        std::from_chars(text.data(), text.data() + digits, fraction);
        clock_s += fraction;
    }
    return true;
}

// The columns of a watcher CSV header: the four every such file begins with,
// then any further named columns (a later watcher adds some; a reader takes
// what it knows and lets the rest be). No columns when the line is no header.
// What one column after the first four holds.
struct CsvField {
    enum class Holds { other, pid, resource, kind, name } holds = Holds::other;
    std::size_t index = 0;  // of the Resource or MemoryKind
};

struct CsvColumns {
    std::size_t count = 0;
    std::size_t pid = 0;  // the index of the process id column; 0: none
    std::vector<CsvField> later;  // the columns after the first four
    std::vector<Resource> resources;
    bool kinds = false;
    // A column the header names twice: which of the two holds the figure
    // cannot be told, so such a file is refused. Empty: none.
    std::string twice;
};

// A named column after the first four; a name not known here holds nothing to read.
CsvField csv_field(std::string_view name) {
    for (std::size_t at = 0; at < RESOURCE_COUNT; ++at) {
        if (name == resource_info(static_cast<Resource>(at)).name) return {CsvField::Holds::resource, at};
    }
    for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
        if (name == std::string(memory_kind_name(static_cast<MemoryKind>(kind))) + "_kb") {
            return {CsvField::Holds::kind, kind};
        }
    }
    return {};
}

// A whole number of a resource's or kind's column: -1 for an empty field.
bool take_count(std::string_view field, int64_t& value) {
    if (field.empty()) {
        value = -1;
        return true;
    }
    const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
    return result.ec == std::errc() && result.ptr == field.data() + field.size() && value >= 0 &&
           static_cast<double>(value) <= LARGEST_KB;
}

CsvColumns csv_columns(std::string_view line) {
    CsvColumns columns;
    std::string_view rest = line;
    if (!take(rest, WATCH_CSV_HEADER)) return columns;
    std::size_t count = 4;
    std::size_t pid = 0;
    std::vector<std::string_view> names = {"time", "elapsed_s", "private_kb", "cpu_percent"};
    std::string twice;
    while (!rest.empty()) {
        if (!take(rest, ",")) return columns;
        const std::size_t end = std::min(rest.find(','), rest.size());
        const std::string_view name = rest.substr(0, end);
        if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string_view::npos) {
            return columns;
        }
        if (twice.empty() && std::find(names.begin(), names.end(), name) != names.end()) twice = name;
        names.push_back(name);
        CsvField field = csv_field(name);
        if (name == "pid" && pid == 0) {
            pid = count;
            field.holds = CsvField::Holds::pid;
        }
        if (name == "name") {
            field.holds = CsvField::Holds::name;
        }
        if (field.holds == CsvField::Holds::resource) columns.resources.push_back(static_cast<Resource>(field.index));
        columns.kinds = columns.kinds || field.holds == CsvField::Holds::kind;
        columns.later.push_back(field);
        ++count;
        rest.remove_prefix(end);
    }
    columns.count = count;
    columns.pid = pid;
    columns.twice = twice;
    return columns;
}

// `name`: the row's name field, if the file has one.
bool parse_csv_row(std::string_view line, const CsvColumns& columns, double& clock_s, RunReading& reading,
                   std::string_view& name) {
    std::string_view fields[4];
    std::string_view pid_field;
    for (std::size_t i = 0; i < columns.count; ++i) {
        const std::size_t comma = line.find(',');
        const bool last = i + 1 == columns.count;
        if (last != (comma == std::string_view::npos)) return false;
        const std::string_view field = line.substr(0, comma);
        if (i < 4) {
            fields[i] = field;
        } else if (i == columns.pid) {
            pid_field = field;
        } else if (columns.later[i - 4].holds == CsvField::Holds::name) {
            name = field;
        } else if (const CsvField& holds = columns.later[i - 4]; holds.holds != CsvField::Holds::other) {
            int64_t value = -1;
            if (!take_count(field, value)) return false;
            if (holds.holds == CsvField::Holds::resource) {
                reading.resources.value[holds.index] = value;
            } else {
                reading.kinds_kb[holds.index] = value;
            }
        }
        line = last ? std::string_view() : line.substr(comma + 1);
    }
    if (!parse_iso_time(fields[0], clock_s)) return false;
    if (!take_number(fields[1], reading.seconds) || !fields[1].empty() || std::fabs(reading.seconds) > LONGEST_RUN_S) {
        return false;
    }
    if (!take_number(fields[2], reading.memory_kb) || !fields[2].empty() || std::fabs(reading.memory_kb) > LARGEST_KB) {
        return false;
    }
    if (columns.pid != 0) {
        const auto read = std::from_chars(pid_field.data(), pid_field.data() + pid_field.size(), reading.process_id);
        if (pid_field.empty() || read.ec != std::errc() || read.ptr != pid_field.data() + pid_field.size() ||
            reading.process_id <= 0) {
            return false;
        }
    }
    if (fields[3].empty()) {
        reading.cpu_percent = -1.0;  // no reading
        return true;
    }
    return take_number(fields[3], reading.cpu_percent) && fields[3].empty() &&
           std::fabs(reading.cpu_percent) <= LARGEST_CPU;
}

RunFileResult parse_csv(std::string_view text) {
    RunFileResult result;
    RunFile& file = result.file;
    file.kind = RunFileKind::csv;
    file.readings.reserve(most_readings(text, 1));
    bool run_open = false;
    CsvColumns columns;
    // The processes of the run that have their name, and where it is in process_names.
    std::unordered_map<int32_t, std::size_t> named;
    for_each_line(text, [&](std::string_view line, bool last) {
        if (line.empty() || !result.error.empty()) return;
        if (const CsvColumns header = csv_columns(line); header.count > 0) {
            if (!header.twice.empty()) {
                result.error = "its header names the column " + header.twice + " twice";
                return;
            }
            if (file.runs > 0) result.earlier_runs.push_back(finished_run(file));
            columns = header;
            file.resources = header.resources;
            named.clear();
            file.has_kinds = header.kinds;
            file.start_clock_s = 0.0;
            ++file.runs;
            run_open = false;
            return;
        }
        double clock_s = 0.0;
        RunReading reading;
        std::string_view name;
        if (!parse_csv_row(line, columns, clock_s, reading, name)) {
            if (last) {
                file.cut_short = true;
            } else {
                ++file.skipped_lines;
            }
            return;
        }
        if (!run_open) {
            file.start_clock_s = clock_s - reading.seconds;
            run_open = true;
        }
        // A process goes by the latest name its rows give: one that execs
        // another program takes that program's name.
        if (!name.empty()) {
            const auto [place, added] = named.try_emplace(reading.process_id, file.process_names.size());
            if (added) {
                file.process_names.emplace_back(reading.process_id, std::string(name));
            } else if (std::string& kept = file.process_names[place->second].second; kept != name) {
                kept = name;
            }
        }
        file.readings.push_back(reading);
    });
    result.ok = result.error.empty();
    return result;
}

}  // namespace

RunFileResult parse_run_file(std::string_view bytes) {
    if (bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        bytes.remove_prefix(UTF8_BOM.size());
    }
    RunFileResult result;
    if (bytes.find_first_not_of("\r\n \t") == std::string_view::npos) {
        result.error = "empty file";
        return result;
    }
    const std::string_view first_line = bytes.substr(0, bytes.find_first_of("\r\n"));
    if (csv_columns(first_line).count > 0) {
        result = parse_csv(bytes);
    } else {
        result = parse_log(bytes);
    }
    if (!result.ok) return result;
    const RunFile& file = result.file;
    auto readings = static_cast<int64_t>(file.readings.size());
    int32_t run = 0;
    for (RunFile& earlier : result.earlier_runs) {
        earlier.runs = file.runs;
        earlier.run = ++run;
        earlier.skipped_lines = file.skipped_lines;
        readings += static_cast<int64_t>(earlier.readings.size());
    }
    result.file.run = file.runs;
    if (file.skipped_lines > readings) {
        // Mostly other text around a few lines that look like entries.
        result.ok = false;
        result.error = FOREIGN;
    } else if (readings == 0) {
        result.ok = false;
        result.error = file.cut_short ? "no complete entry (the only one is cut short)" : "no readings";
    }
    return result;
}

namespace {

// Whether the first line that is not empty is a log's time stamp (GBK or
// UTF-8) or the watcher's CSV header; true while it may still be one (it
// begins at the end of `start`), false when it is longer than either.
bool begins_like_a_run_file(std::string_view start) {
    constexpr std::size_t LONGEST_FIRST_LINE = 256;
    // Blank lines before the first entry: a few, not a whole buffer of them.
    constexpr std::size_t MOST_LEADING_BLANKS = 4096;
    if (start.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        start.remove_prefix(UTF8_BOM.size());
    }
    const std::size_t whole = start.size();
    std::string_view line;
    for (;;) {
        if (whole - start.size() > MOST_LEADING_BLANKS) return false;
        const std::size_t end = start.find('\n');
        if (end == std::string_view::npos) return start.size() < LONGEST_FIRST_LINE;
        line = start.substr(0, end);
        start.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) break;
    }
    DateTime time;
    return csv_columns(line).count > 0 || parse_stamp(line, time) || parse_stamp(gbk_to_utf8(line), time);
}

}  // namespace

std::vector<RunFile> every_run(RunFileResult result) {
    std::vector<RunFile> runs = std::move(result.earlier_runs);
    runs.push_back(std::move(result.file));
    return runs;
}

std::string process_name_in(const RunFile& file, int32_t process_id) {
    for (const auto& [id, name] : file.process_names) {
        if (id == process_id) return name;
    }
    return {};
}

std::vector<RunFile> split_by_process(RunFile file) {
    // Each process's part, in the order of first appearance.
    std::unordered_map<int32_t, std::size_t> part_of;
    std::vector<std::size_t> sizes;
    for (const RunReading& reading : file.readings) {
        const auto [place, added] = part_of.try_emplace(reading.process_id, sizes.size());
        if (added) sizes.push_back(0);
        ++sizes[place->second];
    }
    std::vector<RunFile> parts;
    if (sizes.size() <= 1) {
        parts.push_back(std::move(file));
        return parts;
    }
    // Each part takes its own readings and its own name, never a copy of
    // the whole file's: a file of many processes splits in time and room
    // that grow with the file, not with its square.
    std::vector<RunReading> readings = std::move(file.readings);
    std::vector<std::pair<int32_t, std::string>> names = std::move(file.process_names);
    file.readings = {};
    file.process_names = {};
    parts.assign(sizes.size(), file);
    for (std::size_t i = 0; i < sizes.size(); ++i) parts[i].readings.reserve(sizes[i]);
    for (const RunReading& reading : readings) parts[part_of[reading.process_id]].readings.push_back(reading);
    for (auto& [id, name] : names) {
        if (const auto part = part_of.find(id); part != part_of.end()) {
            parts[part->second].process_names.emplace_back(id, std::move(name));
        }
    }
    return parts;
}

namespace {

std::string too_large(std::size_t most_bytes) {
    const bool mebibytes = most_bytes % (1 << 20) == 0;
    return "larger than " + std::to_string(mebibytes ? most_bytes >> 20 : most_bytes) + (mebibytes ? " MiB" : " bytes") +
           ", far more than any run writes (a week of readings every 300 ms is about 110 MiB)";
}

// The size of a file read from its start, found from where its end is; 0
// when it tells none (a pipe, a device).
std::size_t size_of(std::FILE* stream) {
    const long at = std::ftell(stream);
    if (at < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return 0;
    }
    const long size = std::ftell(stream);
    if (std::fseek(stream, at, SEEK_SET) != 0) {
        return 0;
    }
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

}  // namespace

RunFileResult read_run_file(const std::string& path, std::size_t most_bytes) {
    RunFileResult result;
    std::FILE* stream = platform::open_file(path, "rb");
    if (stream == nullptr) {
        result.error = std::string("cannot be read: ") + std::strerror(errno);
        return result;
    }
    std::string bytes;
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        // A file that tells its size is read into room of that size, or
        // refused at once when it is too large; a pipe or a device is read
        // as it comes.
        if (bytes.empty()) {
            const std::size_t size = size_of(stream);
            if (size > most_bytes) {
                std::fclose(stream);
                result.error = too_large(most_bytes);
                return result;
            }
            bytes.reserve(std::max(size, count));
        }
        bytes.append(buffer, count);
        // A beginning that is no run's is not read on: the file may be endless
        // (a device, a pipe) or far larger than memory.
        if (bytes.size() == count && count == sizeof buffer && !begins_like_a_run_file(bytes)) {
            std::fclose(stream);
            result.error = FOREIGN;
            return result;
        }
        if (bytes.size() > most_bytes) {
            std::fclose(stream);
            result.error = too_large(most_bytes);
            return result;
        }
    }
    const bool failed = std::ferror(stream) != 0;
    const int error = errno;
    std::fclose(stream);
    if (failed) {
        result.error = std::string("cannot be read: ") + std::strerror(error);
        return result;
    }
    return parse_run_file(bytes);
}

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void civil_from_days(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

double clock_seconds(const DateTime& time) {
    return static_cast<double>(days_from_civil(time.year, time.month, time.day)) * 86400.0 +
           time.hour * 3600.0 + time.minute * 60.0 + time.second;
}

DateTime clock_time(double seconds) {
    const auto whole = static_cast<int64_t>(std::floor(seconds));
    int64_t days = whole / 86400;
    int64_t rest = whole % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DateTime time;
    civil_from_days(days, time.year, time.month, time.day);
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest % 3600 / 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

}  // namespace tessivo
