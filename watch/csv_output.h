#pragma once
// The CSV of a run (--csv): a row for each reading that measured something,
// into a file of its own or onto standard output ("-"). A file that cannot
// be written any more is told once; the other outputs go on.
#include <cstdio>
#include <string>
#include <utility>

#include "watch/options.h"
#include "watch/outputs.h"
#include "watch/reading_lines.h"
#include "watch/run_output.h"

namespace tessivo::watch {

class CsvOutput : public Output {
public:
    CsvOutput(const WatchOptions& options, CsvColumns columns, StandardOutput& out)
        : path_(options.csv_path), to_stdout_(options.csv_path == "-"), columns_(std::move(columns)), out_(out) {}
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;
    ~CsvOutput() override;

    // Creates the CSV file and writes the header; false with the line to say in `problem`.
    bool open(std::string& problem);
    // Takes back a CSV file that open() made, for a run that did not start.
    void discard();

    bool reading(const Target& target, const Reading& reading, const platform::LocalTime& time,
                 double elapsed_seconds) override;

private:
    bool write_file(const std::string& text);

    std::string path_;  // empty: no CSV
    bool to_stdout_;
    CsvColumns columns_;
    StandardOutput& out_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
};

}  // namespace tessivo::watch
