/*
 * Writes a run's CSV either to standard output, through the shared StandardOutput, or to a file it
 * creates. An empty path makes every call succeed without writing anything. open writes the
 * header, reading adds one row per call, and discard closes the file and removes it when
 * create_output_file reported making it.
 */
#include "watch/csv_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "watch/terminal.h"

namespace tessivo::watch {

CsvOutput::~CsvOutput() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool CsvOutput::open(std::string& problem) {
    if (path_.empty()) {
        return true;
    }
    if (to_stdout_) {
        if (!out_.write(csv_header(columns_) + "\n")) {
            problem = "cannot write CSV to standard output: " + out_.error();
            return false;
        }
        return true;
    }
    std::string error;
    file_ = platform::create_output_file(path_, error, created_);
    // A header that fails to go in makes the open fail, with errno's text as the reason.
    if (file_ != nullptr && !write_file(csv_header(columns_) + "\n")) {
        error = std::strerror(errno);
    }
    if (file_ == nullptr || !error.empty()) {
        problem = "cannot write CSV file " + in_quotes(path_) + ": " + error;
        return false;
    }
    return true;
}

void CsvOutput::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // Removal rests on created_, which create_output_file sets, so a file it did not report making
    // is left in place.
    if (created_) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(std::u8string(path_.begin(), path_.end())), ignored);
        created_ = false;
    }
}

bool CsvOutput::reading(const Target& target, const Reading& reading, const platform::LocalTime& time,
                        double elapsed_seconds) {
    if (path_.empty()) {
        return true;
    }
    const ResourceSample& sample = target.resources.latest();
    const std::string row = csv_row(time, elapsed_seconds, reading.memory_kb, reading.cpu_percent,
                                    reading.process_id, columns_, sample.values, sample.kinds, target.name) +
                            "\n";
    if (to_stdout_) {
        return out_.write(row);
    }
    // After a failed write file_ is null, so later rows are dropped and the method still returns
    // true; only a failed write to standard output returns false.
    if (file_ != nullptr && !write_file(row)) {
        // Told once; the log and the terminal go on.
        say("cannot write CSV file " + in_quotes(path_) + ": " + std::strerror(errno) + "; no more rows go there");
        std::fclose(file_);
        file_ = nullptr;
    }
    return true;
}

bool CsvOutput::write_file(const std::string& text) {
    // Flushing after each row makes a failed write show up on the row that caused it.
    return std::fputs(text.c_str(), file_) != EOF && std::fflush(file_) == 0;
}

}  // namespace tessivo::watch
