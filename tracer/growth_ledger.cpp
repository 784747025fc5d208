/*
 * Records, for each page, descriptor, thread and anonymous mapping, the stack that brought it in,
 * applying each event to the ledger as it arrives, then sums by kind and stack what is left. Pages
 * are keyed by page start; descriptors and threads by number; mappings are non-overlapping [start,
 * end) ranges keyed by start, kept that way because every change to them goes through cut_mappings
 * first. live() counts a descriptor or thread only if the caller's end-of-trace sets still hold
 * it.
 */
#include "tracer/growth_ledger.h"

#include <algorithm>
#include <utility>

namespace tessivo::tracer {

namespace {

// Rounds the end up to a page boundary: start 0x1000, length 1 gives 0x2000. A wrapping sum gives
// the top page start, which callers drop when it is not past start.
uint64_t page_end(uint64_t start, uint64_t length) {
    const uint64_t end = start + length;
    if (end < start) {
        return UINT64_MAX - (GrowthLedger::PAGE - 1);  // a length that wraps: to the top
    }
    return (end + GrowthLedger::PAGE - 1) & ~(GrowthLedger::PAGE - 1);
}

}  // namespace

void GrowthLedger::page_touched(uint64_t address, StackId stack) {
    // emplace leaves an existing entry alone, so the earliest stack stays; 0x12345 files under
    // 0x12000.
    pages_.emplace(address & ~(PAGE - 1), stack);  // the first touch keeps the page
}

void GrowthLedger::descriptor_opened(int64_t descriptor, StackId stack) {
    // Negative values are failed calls; a reused number overwrites the old owner.
    if (descriptor >= 0) {
        descriptors_[descriptor] = stack;
    }
}

void GrowthLedger::descriptor_closed(int64_t descriptor) { descriptors_.erase(descriptor); }

void GrowthLedger::descriptors_closed(int64_t first, int64_t last) {
    if (first <= last) {
        // Inclusive on both ends; a reversed pair erases nothing.
        descriptors_.erase(descriptors_.lower_bound(first), descriptors_.upper_bound(last));
    }
}

void GrowthLedger::thread_started(int64_t thread_id, StackId stack) {
    if (thread_id > 0) {
        threads_[thread_id] = stack;
    }
}

void GrowthLedger::cut_mappings(uint64_t start, uint64_t end) {
    auto at = mappings_.lower_bound(start);
    if (at != mappings_.begin()) {
        // Keys are starts, so only the entry just before start can overlap from the left.
        --at;  // one that begins before the range may reach into it
    }
    while (at != mappings_.end() && at->first < end) {
        const uint64_t first = at->first;
        const Mapping mapping = at->second;
        if (mapping.end <= start) {
            ++at;
            continue;
        }
        // The overlapped mapping is replaced by its parts outside the range: [0x1000,0x5000) cut
        // by [0x2000,0x3000) leaves [0x1000,0x2000) and [0x3000,0x5000).
        at = mappings_.erase(at);
        if (first < start) {
            mappings_.emplace(first, Mapping{start, mapping.stack});
        }
        if (mapping.end > end) {
            at = mappings_.emplace(end, Mapping{mapping.end, mapping.stack}).first;
            // Steps past the right part, which starts at end and so ends the loop.
            ++at;
        }
    }
}

void GrowthLedger::mapped(uint64_t start, uint64_t length, StackId stack) {
    const uint64_t end = page_end(start, length);
    // Zero lengths and ranges wrapped to the top are ignored.
    if (length == 0 || end <= start) {
        return;
    }
    cut_mappings(start, end);
    mappings_.emplace(start, Mapping{end, stack});
}

void GrowthLedger::unmapped(uint64_t start, uint64_t length) {
    const uint64_t end = page_end(start, length);
    if (end <= start) {
        return;
    }
    cut_mappings(start, end);
    // lower_bound(end) keeps the page starting at end.
    pages_.erase(pages_.lower_bound(start), pages_.lower_bound(end));
}

void GrowthLedger::remapped(uint64_t old_start, uint64_t old_length, uint64_t new_start, uint64_t new_length,
                            StackId stack) {
    // What of the old range was traced, and by which stack (the first that covers it).
    uint64_t traced = 0;
    // old_stack becomes the stack of the lowest-starting traced mapping overlapping the old range.
    StackId old_stack = stack;
    const uint64_t old_end = page_end(old_start, old_length);
    for (auto at = mappings_.begin(); at != mappings_.end(); ++at) {
        const uint64_t from = std::max(at->first, old_start);
        const uint64_t to = std::min(at->second.end, old_end);
        if (from < to) {
            if (traced == 0) {
                old_stack = at->second.stack;
            }
            traced += to - from;
        }
    }
    // The pages move with the mapping: those traced are kept, at their new place.
    std::vector<std::pair<uint64_t, StackId>> moved;
    for (auto at = pages_.lower_bound(old_start); at != pages_.end() && at->first < old_end;) {
        // Pages beyond the new length are dropped with the shrink.
        if (at->first - old_start < new_length) {
            moved.emplace_back(new_start + (at->first - old_start), at->second);
        }
        at = pages_.erase(at);
    }
    cut_mappings(old_start, old_end);
    // Any traced part charges the whole new range to old_stack; otherwise only the growth goes to
    // `stack`, e.g. 8 KiB grown to 12 KiB charges 4 KiB at new_start + 8192.
    if (traced > 0) {
        mapped(new_start, new_length, old_stack);
    } else if (new_length > old_length) {
        mapped(new_start + old_length, new_length - old_length, stack);
    }
    for (const auto& [page, page_stack] : moved) {
        pages_.emplace(page, page_stack);
    }
}

void GrowthLedger::image_replaced() {
    pages_.clear();
    descriptors_.clear();
    threads_.clear();
    mappings_.clear();
}

void GrowthLedger::keep_only_within(const std::vector<std::pair<uint64_t, uint64_t>>& mapped) {
    uint64_t from = 0;  // the start of the gap before each range
    for (const auto& [start, end] : mapped) {
        if (start > from) {
            unmapped(from, start - from);
        }
        // max() keeps overlapping or nested ranges from reopening a gap.
        from = std::max(from, end);
    }
    // Clears from the last range's end up to the top page start.
    if (from < UINT64_MAX - (PAGE - 1)) {
        unmapped(from, UINT64_MAX - (PAGE - 1) - from);
    }
}

std::vector<GrowthLedger::Live> GrowthLedger::live(const std::set<int64_t>& open_descriptors,
                                                   const std::set<int64_t>& running_threads) const {
    // std::map yields results ordered by kind, then stack; pages count PAGE bytes each, mappings
    // their length.
    std::map<std::pair<GrowthKind, StackId>, uint64_t> sums;
    for (const auto& [page, stack] : pages_) {
        sums[{GrowthKind::memory, stack}] += PAGE;
    }
    for (const auto& [descriptor, stack] : descriptors_) {
        if (open_descriptors.contains(descriptor)) {
            sums[{GrowthKind::open_files, stack}] += 1;
        }
    }
    for (const auto& [thread_id, stack] : threads_) {
        if (running_threads.contains(thread_id)) {
            sums[{GrowthKind::threads, stack}] += 1;
        }
    }
    for (const auto& [start, mapping] : mappings_) {
        sums[{GrowthKind::mappings, mapping.stack}] += mapping.end - start;
    }
    std::vector<Live> all;
    for (const auto& [key, amount] : sums) {
        all.push_back({key.first, key.second, amount});
    }
    return all;
}

}  // namespace tessivo::tracer
