#include "tracer/linux/unwinder.h"

#include <elfutils/libdwfl.h>

#include <cstring>

namespace tessivo::tracer {

namespace {

// How far past the copy an address still looks like the same stack: reads
// there mean the stack was deeper than the copy, not that a frame was bad.
constexpr uint64_t STACK_REACH = 8u << 20;

struct FrameWalk {
    std::vector<StackPoint>* points;
};

int take_frame(Dwfl_Frame* frame, void* argument) {
    auto* walk = static_cast<FrameWalk*>(argument);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation) || pc == 0) {
        return DWARF_CB_ABORT;
    }
    walk->points->push_back({pc, activation});
    return walk->points->size() < Unwinder::MOST_FRAMES ? DWARF_CB_OK : DWARF_CB_ABORT;
}

}  // namespace

bool Unwinder::read_memory(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* self) {
    auto* unwinder = static_cast<Unwinder*>(self);
    const ThreadCopy* copy = unwinder->current_;
    const uint64_t bottom = copy->registers[7];  // rsp
    if (address >= bottom && copy->stack_size >= sizeof(Dwarf_Word) &&
        address - bottom <= copy->stack_size - sizeof(Dwarf_Word)) {
        std::memcpy(result, copy->stack + (address - bottom), sizeof(Dwarf_Word));
        return true;
    }
    if (address >= bottom + copy->stack_size && address - bottom < STACK_REACH) {
        unwinder->read_past_copy_ = true;
    }
    return false;
}

pid_t Unwinder::next_thread(Dwfl*, void* self, void** thread) {
    // One thread: the one of the sample being unwound.
    if (*thread != nullptr) {
        return 0;
    }
    *thread = self;
    return static_cast<Unwinder*>(self)->current_->thread_id;
}

bool Unwinder::get_thread(Dwfl*, pid_t thread_id, void* self, void** thread) {
    *thread = self;
    return static_cast<Unwinder*>(self)->current_->thread_id == thread_id;
}

bool Unwinder::set_registers(Dwfl_Thread* thread, void* self) {
    const ThreadCopy* copy = static_cast<Unwinder*>(self)->current_;
    Dwarf_Word registers[17];
    std::memcpy(registers, copy->registers, sizeof registers);
    if (!dwfl_thread_state_registers(thread, 0, 17, registers)) {
        return false;
    }
    dwfl_thread_state_register_pc(thread, copy->registers[16]);
    return true;
}

Unwinder::Unwinder(Symbols& symbols, int32_t process_id) : symbols_(symbols) {
    static const Dwfl_Thread_Callbacks CALLBACKS = {
        next_thread, get_thread, read_memory, set_registers, nullptr, nullptr,
    };
    attached_ = symbols_.dwfl() != nullptr && dwfl_attach_state(symbols_.dwfl(), nullptr, process_id, &CALLBACKS, this);
}

std::vector<StackPoint> Unwinder::unwind(const ThreadCopy& copy, bool& deeper_than_copy) {
    std::vector<StackPoint> points;
    deeper_than_copy = false;
    if (!attached_) {
        points.push_back({copy.registers[16], true});
        return points;
    }
    current_ = &copy;
    read_past_copy_ = false;
    FrameWalk walk{&points};
    dwfl_getthread_frames(symbols_.dwfl(), copy.thread_id, take_frame, &walk);
    // A system call's wrapper may have no call frame information where the
    // call returns (the C library ends it before a clone, whose child would
    // otherwise be unwound wrongly). Such a wrapper pushes nothing: its
    // return address is on top of the stack.
    if (points.size() == 1 && copy.stack_size >= 16) {
        ThreadCopy caller = copy;
        std::memcpy(&caller.registers[16], copy.stack, sizeof(uint64_t));
        caller.registers[7] = copy.registers[7] + 8;
        caller.stack = copy.stack + 8;
        caller.stack_size = copy.stack_size - 8;
        current_ = &caller;
        std::vector<StackPoint> rest;
        FrameWalk outer{&rest};
        dwfl_getthread_frames(symbols_.dwfl(), caller.thread_id, take_frame, &outer);
        if (rest.size() > 1) {
            rest.front().exact = false;  // a return address
            points.insert(points.end(), rest.begin(), rest.end());
        }
    }
    current_ = nullptr;
    deeper_than_copy = read_past_copy_;
    if (points.empty()) {
        points.push_back({copy.registers[16], true});
    }
    return points;
}

}  // namespace tessivo::tracer
