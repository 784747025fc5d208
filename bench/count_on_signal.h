#pragma once
// A count that a bench target writes as a line on standard output when it gets
// SIGUSR1, at once, so that a bench can ask for it at both ends of a window.
#include <signal.h>
#include <unistd.h>

namespace tessivo::bench {

inline volatile unsigned long signalled_count = 0;  // a 64-bit load or store is one instruction here

// write() is safe in a handler; printf is not.
inline void write_signalled_count(int) {
    char text[32];
    int at = sizeof text;
    text[--at] = '\n';
    unsigned long value = signalled_count;
    do {
        text[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text + at, sizeof text - at);
}

inline void write_count_on_sigusr1() {
    struct sigaction action{};
    action.sa_handler = write_signalled_count;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace tessivo::bench
