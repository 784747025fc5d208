/*
 * Draws and erases the run's single status line on standard error, and writes message lines that
 * erase it first, so a message never mixes with a half-drawn status.
 */
#include "watch/terminal.h"

#include <cstdio>

#include "probes/platform.h"
#include "text/terminal_text.h"
#include "watch/options.h"

namespace tessivo::watch {

void StatusLine::start() { on_ = platform::is_terminal(stderr); }

void StatusLine::show(const std::string& text, int64_t now) {
    // After clear sets shown_ to 0, the next show draws at once, whatever LEAST_GAP says.
    if (!on_ || (shown_ > 0 && now - drawn_at_ < LEAST_GAP)) {
        return;
    }
    // Spaces cover what a longer earlier line left: 12 bytes shown and 9 now gives 3.
    const std::size_t padding = shown_ > text.size() ? shown_ - text.size() : 0;
    platform::write_text(stderr, "\r" + text + std::string(padding, ' ') + "\r");
    std::fflush(stderr);
    shown_ = text.size();
    drawn_at_ = now;
}

void StatusLine::clear() {
    if (shown_ > 0) {
        platform::write_text(stderr, "\r" + std::string(shown_, ' ') + "\r");
        std::fflush(stderr);
        shown_ = 0;
    }
}

void StatusLine::stop() {
    clear();
    on_ = false;
}

StatusLine& status_line() {
    static StatusLine line;
    return line;
}

void say(const std::string& line) {
    status_line().clear();
    platform::write_text(stderr, std::string(PROGRAM_NAME) + ": " + line + "\n");
}

std::string in_quotes(const std::string& text) {
    std::string out(1, '\'');
    out += escape_for_terminal(text);
    out += '\'';
    return out;
}

}  // namespace tessivo::watch
