#pragma once
// Call stacks unwound from a sample the kernel took of a thread: its user
// registers and a copy of the top of its user stack, walked by the call frame
// information of the files the process maps (.eh_frame, .debug_frame), so
// that the walk goes through code built without frame pointers.
#include <cstdint>
#include <vector>

#include "tracer/linux/symbols.h"

typedef struct Dwfl_Thread Dwfl_Thread;

namespace tessivo::tracer {

// One frame of an unwound stack.
struct StackPoint {
    uint64_t address = 0;
    bool exact = false;  // the instruction itself (the innermost frame), not a return address
    auto operator<=>(const StackPoint&) const = default;
};

// What the kernel copied of one thread at one moment.
struct ThreadCopy {
    int32_t thread_id = 0;
    // The x86-64 general registers in DWARF order: rax rdx rcx rbx rsi rdi rbp
    // rsp r8-r15, then rip.
    uint64_t registers[17] = {};
    const unsigned char* stack = nullptr;  // starts at the stack pointer
    uint64_t stack_size = 0;
};

class Unwinder {
public:
    static constexpr std::size_t MOST_FRAMES = 128;

    explicit Unwinder(Symbols& symbols, int32_t process_id);
    Unwinder(const Unwinder&) = delete;
    Unwinder& operator=(const Unwinder&) = delete;

    bool usable() const { return attached_; }
    // The frames, innermost first. `deeper_than_copy`: the walk needed stack
    // past the end of the copy (the stack goes on, deeper than was copied).
    std::vector<StackPoint> unwind(const ThreadCopy& copy, bool& deeper_than_copy);

private:
    static bool read_memory(Dwfl* dwfl, uint64_t address, uint64_t* result, void* self);
    static int next_thread(Dwfl* dwfl, void* self, void** thread);
    static bool get_thread(Dwfl* dwfl, int thread_id, void* self, void** thread);
    static bool set_registers(Dwfl_Thread* thread, void* self);

    Symbols& symbols_;
    bool attached_ = false;
    const ThreadCopy* current_ = nullptr;
    bool read_past_copy_ = false;
};

}  // namespace tessivo::tracer
