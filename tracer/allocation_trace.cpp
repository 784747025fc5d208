/*
 * Turns a finished trace into text or JSON reports, and reads a process's memory map to pick the
 * files to probe. parse_mapped_files keeps the file-backed lines of a maps listing, and
 * choose_probe_sites picks the allocator files from them. rank_stacks drops stacks with nothing
 * live and orders the rest by kind and size. report_text and report_json render the ranked result
 * either as one allocations listing or, in growth mode, as one section per growth kind. The text
 * reports pass every process-controlled string through escape_for_terminal, and the growth text
 * report needs the stacks grouped by kind, which rank_stacks provides.
 */
#include "tracer/allocation_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "text/markup.h"
#include "text/terminal_text.h"

namespace tessivo::tracer {

namespace {

// The last part of a path: "libc.so.6" of "/usr/lib/x86_64-linux-gnu/libc.so.6".
std::string_view base_name(std::string_view path) {
    // rfind takes the last slash, so a path without a slash comes back whole and a path ending in
    // a slash gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// Parses bare hex digits of either case, with no 0x prefix, and reports the outcome in ok; for
// example "7f3a" gives 0x7f3a. An empty text, a text longer than sixteen digits or any other
// character leaves ok false.
uint64_t hex_value(std::string_view text, bool& ok) {
    uint64_t value = 0;
    // Sixteen digits are the most a 64-bit value holds; a longer text is still scanned, but ok
    // stays false.
    ok = !text.empty() && text.size() <= 16;
    for (const char digit : text) {
        const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                           : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                           : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                          : -1;
        if (nibble < 0) {
            ok = false;
            return 0;
        }
        value = value * 16 + static_cast<uint64_t>(nibble);
    }
    return value;
}

// "12.3 MB", "4.0 KB", "512 B": powers of 1024.
std::string size_text(double bytes) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    // Divides by 1024 until the value is below 1024 or TB, the last unit, is reached. For example,
    // 1536 bytes take one division to give 1.5 and print "1.5 KB", while 900 prints as "900 B"
    // with no decimals.
    while (bytes >= 1024 && unit + 1 < std::size(UNITS)) {
        bytes /= 1024;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, UNITS[unit]);
    return text;
}

std::string hex_text(uint64_t value) {
    char text[24];
    // PRIx64 gives lowercase hex without leading zeros: 4096 prints as 0x1000.
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// "function (file:line)", else "function (module+0x1a2)", else "module+0x1a2",
// else the bare address; every part a target controls made safe to print.
std::string frame_text(const Frame& frame) {
    // The place is the module's last path component plus the offset when a module is known,
    // otherwise the raw address; it is the whole text when no function name is known.
    const std::string place = frame.module.empty()
                                  ? hex_text(frame.address)
                                  : escape_for_terminal(base_name(frame.module)) + "+" + hex_text(frame.offset);
    if (frame.function.empty()) {
        return place;
    }
    std::string text = escape_for_terminal(frame.function) + " (";
    // A known source file wins over the module place inside the parentheses; the line number is
    // printed as a number and needs no escaping.
    if (!frame.file.empty()) {
        text += escape_for_terminal(frame.file) + ":" + std::to_string(frame.line);
    } else {
        text += place;
    }
    return text + ")";
}

double per_second(uint64_t amount, double seconds) {
    // A trace of zero or negative seconds gives a rate of zero instead of a division by zero.
    return seconds > 0 ? static_cast<double>(amount) / seconds : 0.0;
}

// "1 block", "2 blocks".
std::string blocks_text(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

// Memory first, then what else grew by bytes, then by count.
int section_order(GrowthKind kind) {
    // The returned index is used as the position in growth_report_text's totals and SAID tables
    // and as the first sort key in rank_stacks, so these four cases must keep the order of those
    // tables.
    switch (kind) {
        case GrowthKind::memory:
            return 0;
        case GrowthKind::mappings:
            return 1;
        case GrowthKind::open_files:
            return 2;
        case GrowthKind::threads:
            return 3;
    }
    // Reached only for a value outside the four enumerators.
    return 4;
}

uint64_t live_bytes_of(const std::vector<StackUsage>& stacks) {
    uint64_t sum = 0;
    for (const StackUsage& stack : stacks) {
        sum += stack.live_bytes;
    }
    return sum;
}

uint64_t live_blocks_of(const std::vector<StackUsage>& stacks) {
    uint64_t sum = 0;
    for (const StackUsage& stack : stacks) {
        sum += stack.live_blocks;
    }
    return sum;
}

// Builds the comma-separated frame objects without the array brackets. An empty function, file or
// module becomes null, and line follows file, being null whenever file is empty; offset is a
// decimal number while address is a quoted hex string.
std::string frames_json(const std::vector<Frame>& frames) {
    std::string json;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const Frame& frame = frames[index];
        json += std::string(index == 0 ? "" : ",") + "{\"function\":" +
                (frame.function.empty() ? "null" : json_quoted(frame.function)) +
                ",\"file\":" + (frame.file.empty() ? "null" : json_quoted(frame.file)) +
                ",\"line\":" + (frame.file.empty() ? "null" : std::to_string(frame.line)) +
                ",\"module\":" + (frame.module.empty() ? "null" : json_quoted(frame.module)) +
                ",\"offset\":" + std::to_string(frame.offset) +
                ",\"address\":" + json_quoted(hex_text(frame.address)) + "}";
    }
    return json;
}

// "1 descriptor", "3 threads".
std::string count_text(uint64_t count, GrowthKind kind) {
    // Only kinds not counted in bytes reach this, that is open files and threads, so every kind
    // but threads is worded as descriptors.
    const char* one = kind == GrowthKind::threads ? " thread" : " descriptor";
    return std::to_string(count) + one + (count == 1 ? "" : "s");
}

// The headings of the growth report's sections, and what their figure means.
const char* section_title(GrowthKind kind) {
    switch (kind) {
        case GrowthKind::memory:
            return "memory: pages first touched during the trace, by the stack that touched them";
        case GrowthKind::mappings:
            return "mappings: anonymous mappings made during the trace and still mapped";
        case GrowthKind::open_files:
            return "open files: descriptors opened during the trace and still open";
        case GrowthKind::threads:
            return "threads: started during the trace and still running";
    }
    return "";
}

// A note of something the trace missed, where it missed any.
std::string count_note(const std::string& before, uint64_t count, const std::string& after) {
    // A zero count gives an empty string, so callers append every note without checking. For
    // example, a count of 3 after "the kernel dropped " gives "note: the kernel dropped 3
    // samples..." and a newline.
    return count == 0 ? std::string() : "note: " + before + std::to_string(count) + after + "\n";
}

// How the trace ended where it did not end as planned. `held`: what the
// process did that is shown ("held", "allocated").
std::string ending_notes(const TraceResult& result, const std::string& held) {
    std::string text;
    // Each flag adds its own line, so several notes can appear together.
    if (result.target_ended) {
        text += "note: the process ended during the trace; what it " + held + " until then is shown\n";
    }
    if (result.stopped) {
        text += "note: the trace was stopped early\n";
    }
    if (result.naming_stopped) {
        text += "note: stopped while naming the frames: the rest are bare addresses\n";
    }
    return text;
}

// What the growth trace saw and missed, under its totals.
std::string growth_notes(const TraceResult& result) {
    const GrowthCounts& counts = result.growth;
    std::string text;
    // One summary line: the sample count, the stack bytes copied per sample, and the kernel's and
    // the tracer's memory.
    text += std::to_string(counts.samples) + " samples with a " + size_text(counts.stack_copy_bytes) +
            " copy of the stack; the kernel's buffers " + size_text(static_cast<double>(result.kernel_bytes)) +
            ", the tracer's own memory " + size_text(static_cast<double>(result.user_bytes)) + "\n";
    // A non-empty kinds_missing is printed as its own note, escaped like any other text shown on
    // the terminal.
    if (!result.kinds_missing.empty()) {
        text += "note: " + escape_for_terminal(result.kinds_missing) + "\n";
    }
    if (counts.execs > 0) {
        text += "note: the process ran a new program during the trace: what the old one held is gone and not shown\n";
    }
    text += ending_notes(result, "held");
    text += count_note("the kernel dropped ", counts.lost_samples,
                       " samples: the process grew faster than the tracer read them");
    text += count_note("the kernel paused the sampling ", counts.throttled,
                       " times (its limit on samples a second, kernel.perf_event_max_sample_rate): some pages are missing");
    return text;
}

// Builds the growth report: a heading, one total line per traced kind, the notes, then one section
// per kind with at most limit stacks each (zero means no limit) and a count of those left out.
std::string growth_report_text(const TraceResult& result, int32_t process_id, std::size_t limit) {
    const GrowthCounts& counts = result.growth;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
    std::string text = "growth of process " + std::to_string(process_id) + " traced for " + seconds + " s through " +
                       escape_for_terminal(result.allocator) + "\n";
    struct Total {
        GrowthKind kind;
        uint64_t amount = 0;
        std::size_t stacks = 0;
    };
    // Seeded in section order, so section_order indexes straight into it and every kind gets a
    // total line even when it has no stack.
    std::vector<Total> totals = {{GrowthKind::memory}, {GrowthKind::mappings}, {GrowthKind::open_files},
                                 {GrowthKind::threads}};
    for (const StackUsage& stack : result.stacks) {
        Total& total = totals[static_cast<std::size_t>(section_order(stack.kind))];
        // Memory and mappings add bytes, while open files and threads add counts, matching how
        // each figure is printed below.
        total.amount += counted_in_bytes(stack.kind) ? stack.live_bytes : stack.live_count;
        total.stacks += 1;
    }
    for (const Total& total : totals) {
        // When any kind is missing, only the memory total line is printed.
        if (total.kind != GrowthKind::memory && !result.kinds_missing.empty()) {
            continue;  // not traced: no figure at all rather than a zero
        }
        const std::string figure = counted_in_bytes(total.kind) ? size_text(static_cast<double>(total.amount))
                                                                : count_text(total.amount, total.kind);
        // Indexed by section_order, so its templates must keep the same order as the totals.
        static constexpr const char* SAID[] = {"memory: %s first touched and still mapped",
                                               "mappings: %s made and still mapped",
                                               "open files: %s opened and still open",
                                               "threads: %s started and still running"};
        char line[160];
        // snprintf cuts the line at 159 characters should the figure ever be longer.
        std::snprintf(line, sizeof line, SAID[section_order(total.kind)], figure.c_str());
        text += std::string(line) + ", from " + std::to_string(total.stacks) +
                (total.stacks == 1 ? " call stack\n" : " call stacks\n");
    }
    text += growth_notes(result);
    std::size_t shown = 0;
    std::size_t left_out = 0;
    // A section starts whenever the kind differs from the previous stack's, so stacks must arrive
    // grouped by kind. The left-out count of the section that just ended is printed before the
    // next heading.
    const StackUsage* previous = nullptr;
    for (const StackUsage& stack : result.stacks) {
        if (previous == nullptr || previous->kind != stack.kind) {
            if (left_out > 0) {
                text += "(" + std::to_string(left_out) + " smaller stacks left out)\n";
            }
            text += std::string("\n") + section_title(stack.kind) + "\n";
            shown = 0;
            left_out = 0;
        }
        previous = &stack;
        // Stacks beyond the limit are still walked and only counted, so the loop keeps finding the
        // next kind's heading.
        if (limit != 0 && shown == limit) {
            ++left_out;
            continue;
        }
        ++shown;
        text += "#" + std::to_string(shown) + "  ";
        if (counted_in_bytes(stack.kind)) {
            // The rate spreads the stack's live bytes over the whole trace time: for example, 10
            // MB over 5.0 s prints "+2.0 MB/s".
            text += size_text(static_cast<double>(stack.live_bytes)) + ", +" +
                    size_text(per_second(stack.live_bytes, result.seconds)) + "/s\n";
        } else {
            text += count_text(stack.live_count, stack.kind) + "\n";
        }
        for (const Frame& frame : stack.frames) {
            text += "    " + frame_text(frame) + "\n";
        }
        // The frames end where the kernel's copy of the stack ended, so the listed frames are only
        // the top of the real stack.
        if (stack.deeper_than_copy) {
            text += "    ... the stack goes deeper than the " + size_text(counts.stack_copy_bytes) +
                    " the kernel copied\n";
        }
    }
    // Closes the last section; inside the loop, the left-out line is written only when a new kind
    // begins.
    if (left_out > 0) {
        text += "(" + std::to_string(left_out) + " smaller stacks left out)\n";
    }
    // With no stacks, the loop printed no section at all, so this line says so explicitly.
    if (result.stacks.empty()) {
        text += "\nnothing that grew during the trace is still there\n";
    }
    return text;
}

std::string growth_report_json(const TraceResult& result, int32_t process_id) {
    const GrowthCounts& counts = result.growth;
    char seconds[32];
    // Seconds get three decimals here and one in the text report.
    std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
    // Every flag and count the text report uses is carried as a JSON number or boolean, with
    // kinds_missing null when empty.
    std::string json = "{\"mode\":\"growth\",\"process_id\":" + std::to_string(process_id) +
                       ",\"seconds\":" + seconds + ",\"traced\":" + json_quoted(result.allocator) +
                       ",\"target_ended\":" + (result.target_ended ? "true" : "false") +
                       ",\"stopped\":" + (result.stopped ? "true" : "false") +
                       ",\"naming_stopped\":" + (result.naming_stopped ? "true" : "false") +
                       ",\"execs\":" + std::to_string(counts.execs) + ",\"kinds_missing\":" +
                       (result.kinds_missing.empty() ? "null" : json_quoted(result.kinds_missing)) +
                       ",\"kernel_bytes\":" + std::to_string(result.kernel_bytes) +
                       ",\"user_bytes\":" + std::to_string(result.user_bytes) +
                       ",\"stack_copy_bytes\":" + std::to_string(counts.stack_copy_bytes) +
                       ",\"counts\":{\"samples\":" + std::to_string(counts.samples) +
                       ",\"lost_samples\":" + std::to_string(counts.lost_samples) +
                       ",\"throttled\":" + std::to_string(counts.throttled) +
                       ",\"threads_followed\":" + std::to_string(counts.threads_followed) + "},\"stacks\":[";
    for (std::size_t at = 0; at < result.stacks.size(); ++at) {
        const StackUsage& stack = result.stacks[at];
        json += std::string(at == 0 ? "" : ",") + "{\"kind\":\"" + kind_name(stack.kind) + "\",";
        // A stack carries either live_bytes and a rate or live_count, depending on whether its
        // kind is counted in bytes.
        if (counted_in_bytes(stack.kind)) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.1f", per_second(stack.live_bytes, result.seconds));
            json += "\"live_bytes\":" + std::to_string(stack.live_bytes) + ",\"live_bytes_per_second\":" + rate;
        } else {
            json += "\"live_count\":" + std::to_string(stack.live_count);
        }
        json += std::string(",\"deeper_than_copy\":") + (stack.deeper_than_copy ? "true" : "false") +
                ",\"frames\":[" + frames_json(stack.frames) + "]}";
    }
    // Closes the stacks array and the outer object, then ends with a newline.
    return json + "]}\n";
}

}  // namespace

// The names written as the JSON kind field; a value outside the enumerators falls back to
// "memory".
const char* kind_name(GrowthKind kind) {
    switch (kind) {
        case GrowthKind::memory:
            return "memory";
        case GrowthKind::open_files:
            return "open_files";
        case GrowthKind::threads:
            return "threads";
        case GrowthKind::mappings:
            return "mappings";
    }
    return "memory";
}

// Memory and mappings are measured in bytes; the other kinds are measured as counts of descriptors
// or threads.
bool counted_in_bytes(GrowthKind kind) { return kind == GrowthKind::memory || kind == GrowthKind::mappings; }

// Reads the lines of a maps listing and keeps the mappings whose path part holds a slash; any
// malformed line is skipped, and a bad line never stops the parse.
std::vector<MappedFile> parse_mapped_files(std::string_view maps_text) {
    std::vector<MappedFile> files;
    while (!maps_text.empty()) {
        const std::size_t end_of_line = maps_text.find('\n');
        std::string_view line = maps_text.substr(0, end_of_line);
        // Drops the line and its newline, or all that is left when the last line has none, so each
        // pass moves forward.
        maps_text.remove_prefix(end_of_line == std::string_view::npos ? maps_text.size() : end_of_line + 1);
        // start-end perms offset dev inode path
        std::string_view fields[5];
        bool complete = true;
        // Takes the five space-separated fields before the path; a line with fewer than five
        // spaces is incomplete.
        for (std::string_view& field : fields) {
            const std::size_t space = line.find(' ');
            if (space == std::string_view::npos) {
                complete = false;
                break;
            }
            field = line.substr(0, space);
            line.remove_prefix(space + 1);
        }
        // The path starts at the first slash of what remains, which skips the padding before it; a
        // bracketed name such as [heap] or an empty path has no slash.
        const std::size_t path_at = line.find('/');
        if (!complete || path_at == std::string_view::npos) {
            continue;  // an anonymous mapping, the heap, the stack, [vdso]
        }
        const std::size_t dash = fields[0].find('-');
        bool start_ok = false;
        bool end_ok = false;
        bool offset_ok = false;
        MappedFile file;
        file.start = hex_value(fields[0].substr(0, dash), start_ok);
        // Without a dash the end stays 0 and end_ok stays false, so the line is dropped below.
        file.end = dash == std::string_view::npos ? 0 : hex_value(fields[0].substr(dash + 1), end_ok);
        file.offset = hex_value(fields[2], offset_ok);
        // The inode is read in decimal and is not checked; a field that is not a number gives 0.
        file.inode = std::strtoull(std::string(fields[4]).c_str(), nullptr, 10);
        // The permission field needs at least three characters, since read, write and execute sit
        // at positions 0, 1 and 2.
        if (!start_ok || !end_ok || !offset_ok || fields[1].size() < 3) {
            continue;
        }
        file.executable = fields[1][2] == 'x';
        file.writable = fields[1][1] == 'w';
        file.path = std::string(line.substr(path_at));
        files.push_back(std::move(file));
    }
    return files;
}

// Picks the files to probe for allocation calls from the executable file mappings. A jemalloc
// library wins alone, then tcmalloc, then any other lib…malloc….so library; without one of those,
// the program itself or the C library is chosen, plus the C++ library when one is mapped.
std::vector<ProbeSite> choose_probe_sites(const std::vector<MappedFile>& files, const std::string& executable,
                                          bool program_has_malloc) {
    // Each file once, in the order the process maps them.
    std::vector<std::string> paths;
    for (const MappedFile& file : files) {
        // The kernel's " (deleted)" suffix marks a file that was removed or replaced on disk after
        // it was mapped, and such paths are skipped.
        if (file.executable && !file.path.ends_with(" (deleted)") &&
            std::find(paths.begin(), paths.end(), file.path) == paths.end()) {
            paths.push_back(file.path);
        }
    }
    // Gives the first path, in mapping order, whose base name starts with any of the prefixes, or
    // an empty string.
    auto find = [&paths](std::initializer_list<std::string_view> prefixes) -> std::string {
        for (const std::string& path : paths) {
            if (starts_with_any(base_name(path), prefixes)) {
                return path;
            }
        }
        return {};
    };
    std::vector<ProbeSite> sites;
    // A preloaded allocator takes malloc and free over from the C library,
    // and operator new and delete from the C++ library as well.
    if (const std::string jemalloc = find({"libjemalloc.so"}); !jemalloc.empty()) {
        sites.push_back({jemalloc, "jemalloc", true});
        return sites;
    }
    if (const std::string tcmalloc = find({"libtcmalloc.so", "libtcmalloc_minimal.so"}); !tcmalloc.empty()) {
        sites.push_back({tcmalloc, "tcmalloc", true});
        return sites;
    }
    // Another allocator of that kind (mimalloc, ...) is probed as one: its
    // malloc and free, and its operator new where it has one.
    for (const std::string& path : paths) {
        const std::string_view name = base_name(path);
        // Matches names such as libmimalloc.so.2, and the label is the name cut before ".so", here
        // "libmimalloc".
        if (name.starts_with("lib") && name.find("malloc") != std::string_view::npos &&
            name.find(".so") != std::string_view::npos) {
            sites.push_back({path, std::string(name.substr(0, name.find(".so"))), true});
            return sites;
        }
    }
    // The executable counts only when its exact path string is among the mapped executable paths.
    const bool program_mapped = std::find(paths.begin(), paths.end(), executable) != paths.end();
    const std::string libc = find({"libc.so", "libc-2.", "ld-musl-"});
    // The program is probed when it has its own malloc or when no C library is mapped, and its
    // third value is true only in the second case; otherwise the C library is probed with false.
    if (program_mapped && (program_has_malloc || libc.empty())) {
        sites.push_back({executable, "the program", libc.empty()});
    } else if (!libc.empty()) {
        sites.push_back({libc, "glibc", false});
    }
    const std::string cxx = find({"libstdc++.so", "libc++.so"});
    // The C++ library is added only next to a site already chosen, so a process with neither the
    // program mapped nor a C library gets no sites at all.
    if (!sites.empty() && !cxx.empty()) {
        sites.push_back({cxx, "libstdc++", true});
    }
    return sites;
}

// Drops stacks with nothing live, then sorts by the section order of their kind, then by live
// count, live bytes and allocated bytes, each largest first. For example, two memory stacks with
// equal counts and 4 KB and 12 KB live put the 12 KB one first, and stable_sort keeps full ties in
// their incoming order.
void rank_stacks(std::vector<StackUsage>& stacks) {
    std::erase_if(stacks, [](const StackUsage& stack) {
        return stack.live_blocks == 0 && stack.live_bytes == 0 && stack.live_count == 0;
    });
    std::stable_sort(stacks.begin(), stacks.end(), [](const StackUsage& a, const StackUsage& b) {
        if (a.kind != b.kind) {
            return section_order(a.kind) < section_order(b.kind);
        }
        if (a.live_count != b.live_count) {
            return a.live_count > b.live_count;
        }
        if (a.live_bytes != b.live_bytes) {
            return a.live_bytes > b.live_bytes;
        }
        return a.allocated_bytes > b.allocated_bytes;
    });
}

// Growth results go to growth_report_text. Otherwise the allocations report is a heading, totals
// over every stack, the notes, then each stack up to limit, where zero lists them all.
std::string report_text(const TraceResult& result, int32_t process_id, std::size_t limit) {
    if (result.mode == TraceMode::growth) {
        return growth_report_text(result, process_id, limit);
    }
    const TraceCounts& counts = result.counts;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
    std::string text = "allocations of process " + std::to_string(process_id) + " traced for " + seconds +
                       " s through " + escape_for_terminal(result.allocator) + "\n";
    // The totals sum every ranked stack, including the ones the limit leaves out of the listing.
    const uint64_t live = live_bytes_of(result.stacks);
    const std::size_t count = result.stacks.size();
    text += "still live at the end: " + size_text(static_cast<double>(live)) + " in " +
            blocks_text(live_blocks_of(result.stacks)) + " from " + std::to_string(count) +
            (count == 1 ? " call stack (" : " call stacks (") + std::to_string(counts.allocations) +
            " allocations, " + std::to_string(counts.frees) + " of them freed)\n";
    if (counts.unknown_frees > 0) {
        text += "frees of blocks from before the trace, not counted: " + std::to_string(counts.unknown_frees) + "\n";
    }
    if (result.kernel_bytes > 0) {
        text += "kernel memory the trace held: " + size_text(static_cast<double>(result.kernel_bytes)) + "\n";
    }
    text += ending_notes(result, "allocated");
    text += count_note("", counts.lost_blocks, " allocations were not followed: the kernel's map of live blocks was full");
    text += count_note("", counts.lost_stacks, " allocations have no call stack: the kernel could not take or keep it");
    text += count_note("", counts.lost_totals,
                       " allocations are left out of the allocated figures: too many call stacks");
    bool untrusted = false;
    std::size_t shown = 0;
    for (const StackUsage& stack : result.stacks) {
        // Once the limit is reached, the remaining stacks are counted in one line and the loop
        // stops; for example, 25 stacks with limit 10 print "(15 smaller stacks left out)".
        if (limit != 0 && shown == limit) {
            text += "(" + std::to_string(result.stacks.size() - shown) + " smaller stacks left out)\n";
            break;
        }
        ++shown;
        text += "\n#" + std::to_string(shown) + "  " + size_text(static_cast<double>(stack.live_bytes)) +
                " live in " + blocks_text(stack.live_blocks) + ", +" +
                size_text(per_second(stack.live_bytes, result.seconds)) + "/s (allocated " +
                size_text(static_cast<double>(stack.allocated_bytes)) + " in " +
                blocks_text(stack.allocated_blocks) + ")\n";
        if (stack.no_stack) {
            text += "    (no call stack)\n";
        }
        for (const Frame& frame : stack.frames) {
            text += "    " + frame_text(frame) + "\n";
        }
        // cut_after names the frame below which the walk went through code without a frame
        // pointer, so the deeper frames shown may be wrong.
        if (!stack.cut_after.empty()) {
            text += "    ... deeper frames cannot be trusted: " + escape_for_terminal(stack.cut_after) +
                    " keeps no frame pointer\n";
            untrusted = true;
        }
    }
    // The build hint appears once, after all stacks, and only when a listed stack was cut.
    if (untrusted) {
        text += "\nThe kernel walks call stacks through frame pointers only: build with\n"
                "-fno-omit-frame-pointer for whole stacks.\n";
    }
    return text;
}

// Growth results go to growth_report_json; otherwise every stack is written, with no limit
// applied.
std::string report_json(const TraceResult& result, int32_t process_id) {
    if (result.mode == TraceMode::growth) {
        return growth_report_json(result, process_id);
    }
    const TraceCounts& counts = result.counts;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
    std::string json = "{\"mode\":\"allocations\",\"process_id\":" + std::to_string(process_id) + ",\"seconds\":" + seconds +
                       ",\"allocator\":" + json_quoted(result.allocator) +
                       ",\"target_ended\":" + (result.target_ended ? "true" : "false") +
                       ",\"stopped\":" + (result.stopped ? "true" : "false") +
                       ",\"naming_stopped\":" + (result.naming_stopped ? "true" : "false") +
                       ",\"kernel_bytes\":" + std::to_string(result.kernel_bytes) +
                       ",\"counts\":{\"allocations\":" + std::to_string(counts.allocations) +
                       ",\"frees\":" + std::to_string(counts.frees) +
                       ",\"unknown_frees\":" + std::to_string(counts.unknown_frees) +
                       ",\"lost_blocks\":" + std::to_string(counts.lost_blocks) +
                       ",\"lost_stacks\":" + std::to_string(counts.lost_stacks) +
                       ",\"lost_totals\":" + std::to_string(counts.lost_totals) + "},\"stacks\":[";
    for (std::size_t at = 0; at < result.stacks.size(); ++at) {
        const StackUsage& stack = result.stacks[at];
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", per_second(stack.live_bytes, result.seconds));
        // Every stack here has the kind "memory", and untrusted_after holds cut_after, or null
        // when the walk was not cut.
        json += std::string(at == 0 ? "" : ",") + "{\"kind\":\"memory\",\"live_bytes\":" +
                std::to_string(stack.live_bytes) +
                ",\"live_blocks\":" + std::to_string(stack.live_blocks) +
                ",\"allocated_bytes\":" + std::to_string(stack.allocated_bytes) +
                ",\"allocated_blocks\":" + std::to_string(stack.allocated_blocks) +
                ",\"live_bytes_per_second\":" + rate +
                ",\"untrusted_after\":" + (stack.cut_after.empty() ? "null" : json_quoted(stack.cut_after)) +
                ",\"frames\":[";
        json += frames_json(stack.frames) + "]}";
    }
    return json + "]}\n";
}

}  // namespace tessivo::tracer
