#pragma once
// Names, files and lines of a traced process's code addresses, read with
// elfutils from the files the process mapped (kept as text, so that a process
// that has ended can still be described).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracer/allocation_trace.h"

typedef struct Dwfl Dwfl;

namespace tessivo::tracer {

class Symbols {
public:
    explicit Symbols(const std::string& maps_text);
    ~Symbols();
    Symbols(const Symbols&) = delete;
    Symbols& operator=(const Symbols&) = delete;

    // `address` is a return address: its line is that of the call before it.
    Frame describe(uint64_t address);
    // Whether the function holding `address` sets up a frame pointer, so that
    // the frame below it on the stack is its caller's; false when unknown.
    bool keeps_frame_pointer(uint64_t address);

private:
    Dwfl* dwfl_ = nullptr;
    std::vector<MappedFile> files_;
    std::unordered_map<uint64_t, bool> frame_pointer_;  // by function start
};

// Whether the ELF file defines a function of that name (in its symbol table
// or its dynamic one), rather than taking it from a library.
bool defines_function(const std::string& path, const char* name);

}  // namespace tessivo::tracer
