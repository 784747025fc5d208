#include "monitor/record_log.h"

#include <filesystem>
#include <system_error>

#include "probes/platform.h"
#include "text/gbk.h"

namespace tessivo {

namespace {

const char* const CRLF = "\r\n";
const char* const DASH_LINE = "------------------";  // 18 dashes
const char* const DATA_SUBFOLDER = "tessivo";

std::string record_text(const std::string& memory_text, double cpu) {
    return "内存:" + memory_text + " K CPU:" + double_to_text(cpu) + " %";
}

std::string with_separator(std::string folder) {
    if (folder.empty() || folder.back() != platform::PATH_SEPARATOR) {
        folder += platform::PATH_SEPARATOR;
    }
    return folder;
}

// Makes every missing level of an absolute path, like mkdir -p.
bool make_folder_levels(const std::string& path) {
    for (std::size_t slash = path.find(platform::PATH_SEPARATOR, 1); slash != std::string::npos;
         slash = path.find(platform::PATH_SEPARATOR, slash + 1)) {
        platform::make_folder(path.substr(0, slash));  // the last level decides
    }
    return platform::make_folder(path);
}

// An executable in <prefix>/bin with <prefix>/share beside it has been
// installed (by the package or by cmake --install): that folder belongs to the
// system or the prefix, not to one user's runs, even where it can be written
// (as root it always can).
bool is_installed(const std::string& executable_folder) {
    const std::size_t slash = executable_folder.find_last_of(platform::PATH_SEPARATOR);
    if (slash == std::string::npos || executable_folder.compare(slash + 1, std::string::npos, "bin") != 0) {
        return false;
    }
    std::error_code error;
    return std::filesystem::is_directory(executable_folder.substr(0, slash + 1) + "share", error);
}

// Names tried for one run's file before giving up: the first and 99 with a suffix.
constexpr int NAME_ATTEMPTS = 100;

// "(2)" and on for the second name and later ones; nothing for the first.
std::string name_suffix(int attempt) {
    if (attempt <= 1) {
        return {};
    }
    // Appended, not a literal + a temporary, which GCC 12 at -O3 takes for an
    // overlapping copy (-Wrestrict).
    std::string suffix = "(";
    suffix += std::to_string(attempt);
    suffix += ")";
    return suffix;
}

// The entry whole, CR LF included, in one write: it is in the file or not at all.
bool write_entry(LogHandle handle, const std::string& entry, LogWriteResult& result) {
    if (platform::append_log_entry(handle, entry, result.error)) {
        return true;
    }
    result.write_failed = true;
    return false;
}

}  // namespace

std::string tick_record(int32_t memory_kb, double cpu) {
    return record_text(number_to_grouped_text(static_cast<double>(memory_kb)), cpu);
}

std::string initial_record_for_pane(int32_t memory_kb, double cpu) {
    return record_text(int_to_text(memory_kb), cpu);
}

std::string initial_record_for_log(int32_t memory_kb, double cpu) {
    return std::string("初始记录") + CRLF + initial_record_for_pane(memory_kb, cpu) + CRLF +
           DASH_LINE + CRLF;
}

std::size_t RecordPane::gbk_length() const { return tessivo::gbk_length(text()); }

// The length is counted in GBK bytes before the record goes in, so the pane
// can end up to 2 + the record's length above the limit.
void add_record_to_pane(RecordPane& pane, const std::string& record) {
    if (pane.gbk_length() > PANE_LIMIT_BYTES) {
        pane.set_text(record);
    } else {
        pane.append_at_end(CRLF + record);
    }
}

// The process-id text goes into the name as typed, except for what no file
// name on this system holds or what would garble a listing, so that such a
// text still gets a log in the log folder. A text too long for a file name is
// cut, keeping the time stamp and ".txt".
std::string log_file_path(const std::string& log_folder, const DateTime& start,
                          const std::string& process_id_text, int attempt) {
    return log_folder + platform::file_name(datetime_to_text(start) + "-ID", process_id_text,
                                            name_suffix(attempt) + ".txt");
}

namespace {

// Makes the run's file in the log folder under the first name that is free:
// path_for(1), path_for(2), ... False, with the reason in the result, when
// none could be made.
template <typename PathFor>
bool create_run_file(MonitorState& state, LogWriteResult& result, PathFor path_for) {
    state.log_file = NO_LOG_FILE;
    for (int attempt = 1; attempt <= NAME_ATTEMPTS; ++attempt) {
        result.path = path_for(attempt);
        const std::string name = result.path.substr(state.log_folder.size());
        platform::LogFileCreation created = platform::create_log_file(state.log_folder, name);
        if (created.handle >= 1) {
            state.log_file = created.handle;
            state.log_path = result.path;
            result.error.clear();
            return true;
        }
        result.error = std::move(created.error);
        if (!created.name_taken) {
            break;
        }
    }
    result.open_failed = true;
    return false;
}

// The path with the attempt's suffix before its ".txt".
std::string with_suffix(const std::string& path, int attempt) {
    const std::size_t dot = path.rfind(".txt");
    return dot == std::string::npos ? path + name_suffix(attempt)
                                    : path.substr(0, dot) + name_suffix(attempt) + path.substr(dot);
}

void count_entry(MonitorState& state, LogWriteResult& result, bool written) {
    if (written) {
        result.unwritten_before = state.unwritten_in_a_row;
        state.unwritten_in_a_row = 0;
    } else {
        ++state.unwritten_entries;
        ++state.unwritten_in_a_row;
    }
}

}  // namespace

LogWriteResult write_record_to_log(MonitorState& state, const std::string& record,
                                   const std::string& process_id_text, const Clock& now) {
    const Clock clock = now ? now : Clock(current_datetime);
    LogWriteResult result;
    if (state.log_file < 1) {
        const DateTime start = clock();
        const bool made = create_run_file(state, result, [&](int attempt) {
            return log_file_path(state.log_folder, start, process_id_text, attempt);
        });
        if (!made) {
            count_entry(state, result, false);
            return result;
        }
        result.opened_now = true;
    }
    result.path = state.log_path;
    // The file is opened for appending, so each entry lands at its current end.
    const std::string entry = utf8_to_gbk(datetime_to_text(clock()) + CRLF + record + CRLF);
    bool written = write_entry(state.log_file, entry, result);

    // Asked after the write, so that an entry that went into a deleted file
    // is written again into the new one and nothing is lost.
    if (platform::log_file_deleted(state.log_file)) {
        platform::close_log_file(state.log_file);
        const std::string deleted = state.log_path;
        result = LogWriteResult{};
        written = create_run_file(state, result, [&](int attempt) { return with_suffix(deleted, attempt); });
        if (written) {
            result.recreated = true;
            written = write_entry(state.log_file, entry, result);
        }
    }
    count_entry(state, result, written);
    return result;
}

int64_t close_log(MonitorState& state) {
    if (state.log_file >= 1) {
        platform::close_log_file(state.log_file);
    }
    const int64_t unwritten = state.unwritten_entries;
    state.unwritten_entries = 0;
    state.unwritten_in_a_row = 0;
    return unwritten;
}

namespace {

// A folder that can take the logs; a refusal (a link, another user's) is
// noted in `refused`, which keeps the first one.
bool log_folder_fits(const std::string& folder, std::string& refused) {
    const std::string refusal = platform::log_folder_refusal(folder);
    if (!refusal.empty()) {
        if (refused.empty()) {
            refused = folder + ": " + refusal;
        }
        return false;
    }
    return platform::folder_is_writable(folder);
}

}  // namespace

std::string choose_log_folder(const std::string& executable_folder,
                              const std::string& data_folder, std::string& refused) {
    refused.clear();
    const std::string beside_executable =
        with_separator(executable_folder) + LOG_FOLDER_NAME;
    if (!executable_folder.empty() && !is_installed(executable_folder) &&
        platform::make_folder(beside_executable) && log_folder_fits(beside_executable, refused)) {
        return with_separator(beside_executable);
    }
    if (!data_folder.empty()) {
        const std::string in_data =
            with_separator(data_folder) + DATA_SUBFOLDER + platform::PATH_SEPARATOR + LOG_FOLDER_NAME;
        if (make_folder_levels(in_data) && log_folder_fits(in_data, refused)) {
            return with_separator(in_data);
        }
    }
    // Neither can be written: keep the usual place; the first record of a run
    // then reports the failed open (or the refusal) with this path.
    return with_separator(beside_executable);
}

std::string choose_log_folder(const std::string& executable_folder,
                              const std::string& data_folder) {
    std::string refused;
    return choose_log_folder(executable_folder, data_folder, refused);
}

std::string prepare_log_folder(std::string& refused) {
    return choose_log_folder(platform::executable_folder(), platform::user_data_folder(), refused);
}

std::string prepare_log_folder() {
    std::string refused;
    return prepare_log_folder(refused);
}

}  // namespace tessivo
