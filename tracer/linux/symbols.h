#pragma once
// Names, files and lines of a traced process's code addresses, read with
// elfutils from the very files the process maps: through
// /proc/PID/map_files/, else through its root (another mount namespace),
// checked to be the same file, so that a binary deleted or replaced on disk
// is still named right. The files are opened while the process runs and kept
// open, so that a process that has ended can still be described. Nothing is
// opened that could block or is not a regular file of a sane size.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracer/allocation_trace.h"

typedef struct Dwfl Dwfl;

namespace tessivo::tracer {

class Symbols {
public:
    Symbols(const std::string& maps_text, int32_t process_id);
    ~Symbols();
    Symbols(const Symbols&) = delete;
    Symbols& operator=(const Symbols&) = delete;

    // The process maps other files now (a library loaded): they are added.
    void update(const std::string& maps_text);

    // `address` is a return address (its line is that of the call before it)
    // unless `exact`: the address of the instruction itself.
    Frame describe(uint64_t address, bool exact = false);
    // Whether the function holding the return address has its frame pointer
    // set up there, by its call frame information, so that the frame below it
    // on the stack is its caller's; false when unknown.
    bool keeps_frame_pointer(uint64_t address);

    Dwfl* dwfl() const { return dwfl_; }

private:
    void report(const std::string& maps_text);

    Dwfl* dwfl_ = nullptr;
    int32_t process_id_ = 0;
    std::string maps_text_;
    std::vector<MappedFile> files_;
    std::unordered_map<uint64_t, bool> frame_pointer_;  // by return address
    std::unordered_map<uint64_t, Frame> described_;     // by address * 2 + exact
};

// Opens a file for reading only if it is a regular file of at most
// `most_bytes`, without waiting on it (a FIFO or a device planted in its
// place opens at once and is refused). -1 when refused or absent.
int open_regular_file(const std::string& path, int64_t most_bytes);

// Whether a stop (Ctrl-C, SIGTERM, a hangup) came in that has not been taken
// yet: caught stop requests wait blocked outside the trace's waits.
bool stop_pending();
// Takes the stop requests already waiting: those that ended the trace (one
// may come twice, from a program that signals both the tracer and its group),
// so that only a later one stops the naming of its stacks.
void take_pending_stops();

// Whether the ELF file defines a function of that name (in its symbol table
// or its dynamic one), rather than taking it from a library.
bool defines_function(const std::string& path, const char* name);

}  // namespace tessivo::tracer
