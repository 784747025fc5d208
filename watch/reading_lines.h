#pragma once
// Standard output, which the reading lines and a CSV to "-" share, and the
// reading lines themselves: each recorded reading's time stamp and record,
// tagged with the process's id when several share the terminal.
#include <string>

#include "watch/options.h"
#include "watch/outputs.h"

namespace tessivo::watch {

class StandardOutput {
public:
    // False when standard output cannot be written (a reader that closed the
    // pipe, a full disk); error() says why.
    bool write(const std::string& text);
    // Why standard output could not be written.
    std::string error() const;
    // The reader of standard output went away (a pipe into head): a normal end.
    bool reader_went_away() const;

private:
    int errno_ = 0;
};

class ReadingLines : public Output {
public:
    ReadingLines(const WatchOptions& options, StandardOutput& out)
        : on_(!options.quiet && options.csv_path != "-"),
          several_(options.process_ids.size() > 1 || options.all),
          out_(out) {}

    bool reading(const Target& target, const Reading& reading, const platform::LocalTime& time,
                 double elapsed_seconds) override;

private:
    bool on_;
    bool several_;
    StandardOutput& out_;
};

}  // namespace tessivo::watch
