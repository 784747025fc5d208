#include "watch/reading_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/number_text.h"

namespace tessivo::watch {

bool StandardOutput::write(const std::string& text) {
    errno = 0;
    if (platform::write_text(stdout, text) && std::fflush(stdout) == 0) {
        return true;
    }
    errno_ = errno != 0 ? errno : EIO;
    return false;
}

std::string StandardOutput::error() const { return std::strerror(errno_); }

bool StandardOutput::reader_went_away() const { return errno_ == EPIPE; }

bool ReadingLines::reading(const Target&, const Reading& reading, const platform::LocalTime& time, double) {
    // A reading with no record (its memory not read) has no line.
    if (!on_ || !reading.recorded) {
        return true;
    }
    const DateTime stamp{time.year, time.month, time.day, time.hour, time.minute, time.second};
    // "[1234] " between the time stamp and the record when several processes share the terminal.
    const std::string tag = several_ ? "[" + std::to_string(reading.process_id) + "] " : std::string();
    return out_.write(datetime_to_text(stamp) + " " + tag + reading.record + "\n");
}

}  // namespace tessivo::watch
