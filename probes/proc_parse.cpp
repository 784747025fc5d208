/*
 * Turns the text of /proc files into figures: memory counts from smaps_rollup, statm and smaps,
 * fields of a stat line, child ids, the effective user, limits, the cgroup path and available
 * memory. Most readers rest on read_decimal, and "Key: value" texts go through line_number, where
 * the first line beginning with the key decides. Each reader maps a missing or unreadable value to
 * its own marker: 0, -1, '\0' or an empty view. Names and paths come back as views into the given
 * text, so that text must outlive them. SmapsSplitter carries state from line to line: each
 * mapping head sets the kind, privacy and path that the following Anonymous lines are added under,
 * and finish sorts the per-file totals.
 */
#include "probes/proc_parse.h"

#include <algorithm>

#include "probes/process_name.h"

namespace tessivo {

namespace {

constexpr char LINE_END = '\n';

// Reads the unsigned decimal that starts after leading blanks; false when
// there is no digit or the value overflows 64 bits.
bool read_decimal(std::string_view text, uint64_t& value) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    if (at == text.size() || text[at] < '0' || text[at] > '9') {
        return false;
    }
    // Only spaces and tabs are skipped, and reading stops at the first non-digit, so " 123 kB"
    // gives 123.
    uint64_t sum = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // sum * 10 + digit fits only while sum <= (UINT64_MAX - digit) / 10. With sum
        // 1844674407370955161, digit 5 passes and gives UINT64_MAX, but digit 6 fails.
        if (sum > (UINT64_MAX - digit) / 10) {
            return false;
        }
        sum = sum * 10 + digit;
    }
    // `value` is written only on success, so a caller's value stays untouched on failure.
    value = sum;
    return true;
}

// The number after `key` on the first line that begins with it, in a text of
// "Key:  value" lines (smaps_rollup, status); false when there is none.
bool line_number(std::string_view text, std::string_view key, uint64_t& value) {
    while (!text.empty()) {
        const size_t end = text.find(LINE_END);
        const std::string_view line = text.substr(0, end);
        // A last line without a line end is still checked, because substr(0, npos) takes the whole
        // rest.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The first line with the key decides even when its number cannot be read; no later line
        // is tried.
        if (line.starts_with(key)) {
            return read_decimal(line.substr(key.size()), value);
        }
    }
    return false;
}

}  // namespace

uint64_t smaps_anonymous_kb(std::string_view text) {
    uint64_t kb = 0;
    return line_number(text, "Anonymous:", kb) ? kb : 0;
}

uint64_t statm_private_pages(std::string_view line) {
    // size, resident and shared, each followed by one space (more fields follow).
    uint64_t fields[3] = {};
    for (uint64_t& field : fields) {
        // Each of the three words must be followed by a space. A leading blank (end 0) or a word
        // like "12a" returns 0. For "2500 800 300 200 0 700 0", resident is 800 and shared is 300,
        // giving 500 pages.
        const size_t end = line.find(' ');
        if (end == 0 || end == std::string_view::npos ||
            line.substr(0, end).find_first_not_of("0123456789") != std::string_view::npos ||
            !read_decimal(line.substr(0, end), field)) {
            return 0;
        }
        line = line.substr(end + 1);
    }
    const uint64_t resident = fields[1];
    const uint64_t shared = fields[2];
    // Guards against wrapping below zero when shared exceeds resident.
    return shared <= resident ? resident - shared : 0;
}

std::string_view stat_process_name(std::string_view line) {
    const size_t open = line.find('(');
    // The first "(" and the last ")" are used, so "42 (a) b) S 1" gives "a) b". A ")" before every
    // "(" gives an empty view.
    const size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    return line.substr(open + 1, close - open - 1);
}

char stat_state(std::string_view line) {
    const size_t close = line.rfind(')');
    // For "1 (x) S", close is 4 and close + 2 is 6, which is below the size of 7, so the result is
    // 'S'.
    if (close == std::string_view::npos || close + 2 >= line.size() || line[close + 1] != ' ') {
        return '\0';
    }
    return line[close + 2];
}

namespace {

// A numeric field of a stat line, counted as the kernel documents them (the
// name is field 2). Fields are counted past the last ")", so a name holding
// spaces does not shift them. 0 when the line is cut short or the field is
// not a number.
uint64_t stat_number_field(std::string_view line, int wanted_field) {
    // After the name come field 3 (state) onwards, one space before each.
    static constexpr int FIRST_FIELD_AFTER_NAME = 3;
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos) {
        return 0;
    }
    std::string_view rest = line.substr(close + 1);
    // rest begins at the blank before field 3. Each step moves it to the blank before the next
    // field, and read_decimal skips that blank. For field 4 of "1 (x) S 7 ...", one step leaves "
    // 7 ...", which reads as 7.
    for (int field = FIRST_FIELD_AFTER_NAME; field < wanted_field; ++field) {
        const size_t space = rest.find(' ', 1);
        if (space == std::string_view::npos) {
            return 0;
        }
        rest = rest.substr(space);
    }
    uint64_t value = 0;
    // A negative field such as "-1" is no decimal and gives 0.
    return read_decimal(rest, value) ? value : 0;
}

}  // namespace

uint64_t stat_start_time(std::string_view line) {
    static constexpr int START_TIME_FIELD = 22;
    return stat_number_field(line, START_TIME_FIELD);
}

int32_t stat_parent_id(std::string_view line) {
    static constexpr int PARENT_FIELD = 4;
    const uint64_t parent = stat_number_field(line, PARENT_FIELD);
    // A parent above INT32_MAX also gives 0, the same as an unreadable field.
    return parent <= INT32_MAX ? static_cast<int32_t>(parent) : 0;
}

int32_t status_thread_group(std::string_view text) {
    uint64_t id = 0;
    return line_number(text, "Tgid:", id) && id <= INT32_MAX ? static_cast<int32_t>(id) : 0;
}

std::vector<int32_t> process_id_list(std::string_view text) {
    std::vector<int32_t> ids;
    while (!text.empty()) {
        // Only spaces and line ends separate words, so a tab stays inside a word and makes it no
        // id.
        const size_t start = text.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        text = text.substr(start);
        // min turns a missing separator (npos) into the end of the text.
        const size_t end = std::min(text.find_first_of(" \n"), text.size());
        uint64_t id = 0;
        // Only a whole word of digits is an id.
        if (read_decimal(text.substr(0, end), id) && id > 0 && id <= INT32_MAX &&
            text.substr(0, end).find_first_not_of("0123456789") == std::string_view::npos) {
            ids.push_back(static_cast<int32_t>(id));
        }
        text = text.substr(end);
    }
    return ids;
}

std::string_view path_file_name(std::string_view path) {
    static constexpr std::string_view DELETED = " (deleted)";
    // The suffix is removed before the last slash is sought, so "/usr/bin/foo (deleted)" gives
    // "foo".
    if (path.ends_with(DELETED)) {
        path.remove_suffix(DELETED.size());
    }
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view cmdline_first_word(std::string_view cmdline) {
    // With no NUL the whole text is argv[0]; an empty text gives an empty view.
    return cmdline.substr(0, cmdline.find('\0'));
}

std::string_view fallback_process_name(std::string_view comm, std::string_view cmdline) {
    return shown_process_name(comm, cmdline_first_word(cmdline), COMM_LIMIT);
}

std::vector<std::string> cmdline_arguments(std::string_view cmdline) {
    std::vector<std::string> arguments;
    while (!cmdline.empty()) {
        const size_t end = cmdline.find('\0');
        arguments.emplace_back(cmdline.substr(0, end));
        // A trailing NUL adds no empty last word, because the loop ends once the text is empty.
        // Two NULs in a row do yield an empty word between them.
        cmdline = end == std::string_view::npos ? std::string_view{} : cmdline.substr(end + 1);
    }
    return arguments;
}

int64_t status_effective_user(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find(LINE_END);
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.starts_with("Uid:")) {
            continue;
        }
        // Four characters are the "Uid:" just matched.
        line.remove_prefix(4);
        uint64_t real = 0;
        uint64_t effective = 0;
        const size_t gap = line.find_first_not_of(" \t");
        const size_t after_real = gap == std::string_view::npos ? gap : line.find_first_of(" \t", gap);
        // read_decimal skips the blanks before the real id. after_real is the blank after its
        // digits, from which the effective id is read. "Uid:\t1000\t0\t0\t0" gives 0. Only the
        // first Uid line is tried.
        if (!read_decimal(line, real) || after_real == std::string_view::npos ||
            !read_decimal(line.substr(after_real), effective) || effective > INT64_MAX) {
            return -1;
        }
        return static_cast<int64_t>(effective);
    }
    return -1;
}

StatusResources status_resources(std::string_view text) {
    StatusResources resources;
    uint64_t value = 0;
    // Each line_number call searches from the start of the text, so the order of the lines does
    // not matter.
    if (line_number(text, "Threads:", value) && value <= INT64_MAX) resources.threads = static_cast<int64_t>(value);
    if (line_number(text, "VmSwap:", value) && value <= INT64_MAX) resources.swap_kb = static_cast<int64_t>(value);
    if (line_number(text, "RssShmem:", value) && value <= INT64_MAX) resources.shared_kb = static_cast<int64_t>(value);
    return resources;
}

int64_t limits_soft_value(std::string_view text, std::string_view name) {
    // "Max open files            1024                 1048576              files"
    // The name is followed by blanks, so "Max processes" matches no longer name.
    while (!text.empty()) {
        const size_t end = text.find(LINE_END);
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The space check stops a name from matching a line whose name merely begins with it. "Max
        // open files  1024  1048576  files" gives 1024.
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ' ') {
            uint64_t value = 0;  // "unlimited" is no number
            return read_decimal(line.substr(name.size()), value) && value <= INT64_MAX ? static_cast<int64_t>(value)
                                                                                      : -1;
        }
    }
    return -1;
}

int64_t cgroup_memory_max(std::string_view text) {
    uint64_t value = 0;
    // A trailing line end after the number is allowed, since reading stops at it.
    return read_decimal(text, value) && value <= INT64_MAX ? static_cast<int64_t>(value) : -1;
}

std::string_view unified_cgroup_path(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find(LINE_END);
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // For "0::/user.slice/a.service", the result is "/user.slice/a.service". The first such
        // line wins.
        if (line.starts_with("0::")) {
            return line.substr(3);
        }
    }
    return {};
}

int64_t meminfo_available_kb(std::string_view text) {
    uint64_t value = 0;
    return line_number(text, "MemAvailable:", value) && value <= INT64_MAX ? static_cast<int64_t>(value) : -1;
}

namespace {

// A mapping's head line: "7f1c2a000000-7f1c2a021000 rw-p 00000000 00:00 0   [heap]".
// Its first word holds a "-" and no ":", unlike the "Key: value" lines under it.
bool is_mapping_head(std::string_view line) {
    // A line with no space is taken whole as its first word.
    const std::string_view first = line.substr(0, line.find(' '));
    return first.find('-') != std::string_view::npos && first.find(':') == std::string_view::npos;
}

}  // namespace

void SmapsSplitter::line(std::string_view line) {
    if (is_mapping_head(line)) {
        // Fields: range, perms, offset, device, inode, then the path after blanks.
        std::string_view rest = line;
        std::string_view perms;
        // Five words are stepped over, and the permissions (word 1) are kept. Afterwards rest
        // holds the blanks before the path, or is empty when the head has no path.
        for (int field = 0; field < 5; ++field) {
            const size_t start = rest.find_first_not_of(' ');
            rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
            const size_t end = rest.find(' ');
            if (field == 1) perms = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        }
        const size_t start = rest.find_first_not_of(' ');
        const std::string_view path = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
        // The fourth permission letter is 'p' for a private mapping. Anonymous lines of any other
        // mapping are not counted.
        private_ = perms.size() >= 4 && perms[3] == 'p';
        // The path is cleared so that a non-file mapping does not keep the path of an earlier
        // file.
        path_.clear();
        if (path == "[heap]") {
            kind_ = static_cast<int>(MemoryKind::heap);
        } else if (path == "[stack]") {
            kind_ = static_cast<int>(MemoryKind::stack);
        } else if (path.empty() || path.front() == '[') {
            // Plain anonymous, named ones ("[anon:...]"), and the kernel's own
            // ([vdso], [vvar]), which hold no anonymous pages.
            kind_ = static_cast<int>(MemoryKind::anonymous);
        } else {
            kind_ = static_cast<int>(MemoryKind::file_written);
            // The path is copied, because the line's view does not outlive this call.
            path_ = path;
        }
        return;
    }
    uint64_t value = 0;
    // Anonymous lines before any head are ignored, as are zero values and values above INT64_MAX /
    // 2. Skipping zeros means a file with no written pages gets no entry. The 10 is the length of
    // "Anonymous:".
    if (kind_ < 0 || !private_ || !line.starts_with("Anonymous:") ||
        !read_decimal(line.substr(10), value) || value == 0 || value > INT64_MAX / 2) {
        return;
    }
    const auto kb = static_cast<int64_t>(value);
    kb_[static_cast<std::size_t>(kind_)] += kb;
    if (kind_ == static_cast<int>(MemoryKind::file_written)) {
        const auto found = files_.find(path_);
        if (found != files_.end()) {
            // Several mappings of the same file add into one total.
            found->second += kb;
        } else {
            files_.emplace(path_, kb);
        }
    }
}

MemoryKinds SmapsSplitter::finish(std::size_t files_named) const {
    MemoryKinds kinds;
    kinds.kb = kb_;
    for (const auto& [path, kb] : files_) {
        kinds.files.push_back({path, kb});
    }
    std::sort(kinds.files.begin(), kinds.files.end(), [](const MappedFile& a, const MappedFile& b) {
        // Files are ordered by most kB, and ties by path. Totals {a:10, b:30, c:10} sort as b, a,
        // c, and files_named 2 keeps b and a.
        return a.kb != b.kb ? a.kb > b.kb : a.path < b.path;
    });
    // files_named 0 keeps no file, but the kind totals are still returned.
    if (kinds.files.size() > files_named) kinds.files.resize(files_named);
    return kinds;
}

}  // namespace tessivo
