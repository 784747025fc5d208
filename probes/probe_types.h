#pragma once
#include <cstdint>
#include <string>

namespace tessivo {

// One process of a snapshot.
struct ProcessEntry {
    uint32_t process_id = 0;
    std::string executable_name;  // file name only, UTF-8
};

// What a reading of a process met: a figure, or why there is none.
enum class ReadingStatus {
    measured,         // the process runs and can be read
    no_such_process,  // no process has the id (never had, or it is gone and reaped)
    access_denied,    // the process runs but may not be read by this user
    ended,            // the process has exited (a zombie, or gone since it was last read)
    replaced,         // the process has ended and its id names another process now
};

// A window of the window system; 0 names no window.
using WindowHandle = uint64_t;

// One application top-level window.
struct WindowRecord {
    WindowHandle handle = 0;
    uint32_t process_id = 0;
    uint32_t thread_id = 0;
    std::string title;
    std::string class_name;  // at most 49 bytes
};

}  // namespace tessivo
