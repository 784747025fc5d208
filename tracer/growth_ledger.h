#pragma once
// The book of a growth trace: what each call stack brought into a process
// (pages, descriptors, threads, mappings) as the events of the trace come in,
// and what of it is still there at the end. Platform-free: the trace feeds it
// the facts the kernel gave, in the order they happened in each thread.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tracer/allocation_trace.h"

namespace tessivo::tracer {

class GrowthLedger {
public:
    using StackId = uint32_t;

    // The first touch of a page (any address in it) during the trace.
    void page_touched(uint64_t address, StackId stack);
    // A descriptor that a call returned (open, socket, dup, pipe, ...): it
    // replaces whatever had that number.
    void descriptor_opened(int64_t descriptor, StackId stack);
    void descriptor_closed(int64_t descriptor);
    void descriptors_closed(int64_t first, int64_t last);  // both included
    void thread_started(int64_t thread_id, StackId stack);
    // An anonymous mapping; one over older ones replaces what it covers.
    void mapped(uint64_t start, uint64_t length, StackId stack);
    // Unmapped: the mappings and the pages in the range are gone.
    void unmapped(uint64_t start, uint64_t length);
    // A mapping moved or resized: what was traced keeps its stack; a mapping
    // from before the trace counts only what it grew by, to `stack`.
    void remapped(uint64_t old_start, uint64_t old_length, uint64_t new_start, uint64_t new_length, StackId stack);
    // The process ran a new program: what the old one held is gone.
    void image_replaced();
    // Pages and mappings outside these [start, end) ranges (what the process
    // maps at the end, sorted) are gone, whether or not their unmapping was seen.
    void keep_only_within(const std::vector<std::pair<uint64_t, uint64_t>>& mapped);

    struct Live {
        GrowthKind kind;
        StackId stack;
        uint64_t amount;  // bytes or a count
    };
    // What is still there, by kind and stack, given the descriptors still open
    // and the threads still running at the end.
    std::vector<Live> live(const std::set<int64_t>& open_descriptors, const std::set<int64_t>& running_threads) const;

    static constexpr uint64_t PAGE = 4096;

private:
    struct Mapping {
        uint64_t end;
        StackId stack;
    };
    // Takes the range [start, end) out of the mappings, cutting those it overlaps.
    void cut_mappings(uint64_t start, uint64_t end);

    std::map<uint64_t, StackId> pages_;  // by page address
    std::map<int64_t, StackId> descriptors_;
    std::map<int64_t, StackId> threads_;
    std::map<uint64_t, Mapping> mappings_;  // by start
};

}  // namespace tessivo::tracer
