#pragma once
// What the watcher says on standard error: one-line messages after the
// program's name, and, on a terminal, the status line kept in place under them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessivo::watch {

// One line on standard error kept up to date in place while the run goes on,
// when standard error is a terminal: written over with a carriage return and
// spaces (no control sequence that a console might not know), and taken away
// before anything else is written to the terminal.
class StatusLine {
public:
    // Redrawn at most this often, unless it was taken away for other lines.
    static constexpr int64_t LEAST_GAP = 2'500'000;  // 0.25 s in 100-ns counts

    void start();
    bool on() const { return on_; }
    void show(const std::string& text, int64_t now);
    void clear();
    void stop();

private:
    bool on_ = false;
    std::size_t shown_ = 0;  // bytes of the line now on the terminal; 0: none
    int64_t drawn_at_ = 0;
};

// The one status line of the run: every message takes it away first.
StatusLine& status_line();

// One line on standard error, after the program's name.
void say(const std::string& line);

// A text a target or a user controls, escaped for the terminal, in single quotes.
std::string in_quotes(const std::string& text);

}  // namespace tessivo::watch
