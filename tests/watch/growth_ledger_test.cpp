// The book of a growth trace: what each stack brought in, as the events come,
// and what of it is still there at the end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tracer/growth_ledger.h"

namespace tessivo::tracer {
namespace {

// BASE is page-aligned, so BASE + n * PAGE falls on page n of a mapping.
constexpr uint64_t PAGE = GrowthLedger::PAGE;
constexpr uint64_t BASE = 0x7f0000000000;

// "kind stack amount" for each live entry, in the ledger's order.
std::vector<std::string> lines_of(const GrowthLedger& ledger, const std::set<int64_t>& open = {},
                                  const std::set<int64_t>& running = {}) {
    // open and running stand for the descriptors and threads the process still holds at the end;
    // live() weighs the entries against them.
    std::vector<std::string> lines;
    for (const GrowthLedger::Live& live : ledger.live(open, running)) {
        lines.push_back(std::string(kind_name(live.kind)) + " " + std::to_string(live.stack) + " " +
                        std::to_string(live.amount));
    }
    return lines;
}

TEST(GrowthLedger, KeepsWhatIsStillThereByTheStackThatBroughtItIn) {
    struct Case {
        const char* shows;
        void (*events)(GrowthLedger&);
        std::vector<std::string> live;
        std::set<int64_t> open = {};
        std::set<int64_t> running = {};
    };
    const std::vector<Case> cases = {
        {"a page counts once, for the stack that touched it first",
         [](GrowthLedger& l) {
             // Offsets 10 and 4000 fall in the same first page, so stack 2's touch there adds
             // nothing; BASE + PAGE is a new page for stack 2.
             l.page_touched(BASE + 10, 1);
             l.page_touched(BASE + 4000, 2);
             l.page_touched(BASE + PAGE, 2);
         },
         {"memory 1 4096", "memory 2 4096"}},
        {"unmapping takes its pages and mappings away, cutting one in two",
         [](GrowthLedger& l) {
             l.mapped(BASE, 4 * PAGE, 3);
             l.page_touched(BASE + PAGE, 3);
             l.page_touched(BASE + 3 * PAGE, 3);
             // Pages 1 and 3 were touched; unmapping page 1 leaves memory only at page 3 (4096)
             // and mappings at pages 0, 2 and 3 (3 × 4096 = 12288).
             l.unmapped(BASE + PAGE, PAGE);
         },
         {"memory 3 4096", "mappings 3 12288"}},
        {"a length not a multiple of the page is the whole page",
         [](GrowthLedger& l) { l.mapped(BASE, 100, 1); },
         {"mappings 1 4096"}},
        {"a mapping over another replaces what it covers",
         [](GrowthLedger& l) {
             l.mapped(BASE, 4 * PAGE, 1);
             // Pages 2–3 move from stack 1 to stack 2: stack 1 keeps 2 pages (8192), stack 2 holds
             // 4 (16384).
             l.mapped(BASE + 2 * PAGE, 4 * PAGE, 2);
         },
         {"mappings 1 8192", "mappings 2 16384"}},
        {"a traced mapping that moves keeps its stack and its pages",
         [](GrowthLedger& l) {
             l.mapped(BASE, 2 * PAGE, 1);
             l.page_touched(BASE, 1);
             // The mapping grows from 2 to 8 pages, all of them still stack 1's (8 × 4096 =
             // 32768); stack 2 gets nothing.
             l.remapped(BASE, 2 * PAGE, BASE + 100 * PAGE, 8 * PAGE, 2);
         },
         {"memory 1 4096", "mappings 1 32768"}},
        {"one from before the trace counts what it grew by, for the stack that grew it",
         [](GrowthLedger& l) { l.remapped(BASE, 2 * PAGE, BASE + 100 * PAGE, 5 * PAGE, 4); },
         {"mappings 4 12288"}},
        {"a descriptor still open counts; one closed, reused or closed by a range does not",
         [](GrowthLedger& l) {
             // Descriptor 4 is closed, 6 and 7 fall in the closed range 6–100, and 3 is reopened
             // by stack 2. That leaves 3 and 5 with stack 2 (a count of 2) and none with stack 1.
             l.descriptor_opened(3, 1);
             l.descriptor_opened(4, 1);
             l.descriptor_opened(5, 2);
             l.descriptor_closed(4);
             l.descriptor_opened(6, 2);
             l.descriptor_opened(7, 2);
             l.descriptors_closed(6, 100);
             l.descriptor_opened(3, 2);  // dup2 onto 3: the newer opening owns it
         },
         {"open_files 2 2"}, {3, 4, 5, 6, 7}},
        {"a descriptor the process no longer holds at the end does not count",
         [](GrowthLedger& l) { l.descriptor_opened(9, 1); },
         {}, {3}},
        {"threads still running count; ended ones and children do not",
         [](GrowthLedger& l) {
             // Running holds 101 and 102 (stack 1, a count of 2); 103 is not running, and 100 was
             // never started in the ledger.
             l.thread_started(101, 1);
             l.thread_started(102, 1);
             l.thread_started(103, 2);
         },
         {"threads 1 2"}, {}, {100, 101, 102}},
        {"a new program: what the old one held is gone",
         [](GrowthLedger& l) {
             l.page_touched(BASE, 1);
             l.mapped(BASE, PAGE, 1);
             l.descriptor_opened(3, 1);
             l.thread_started(101, 1);
             // Everything before this point is dropped, even though descriptor 3 and thread 101
             // are still held at the end; only stack 2's later touch remains.
             l.image_replaced();
             l.page_touched(BASE + PAGE, 2);
         },
         {"memory 2 4096"}, {3}, {101}},
        {"what the process no longer maps at the end is gone, its unmapping seen or not",
         [](GrowthLedger& l) {
             l.mapped(BASE, 4 * PAGE, 1);
             l.page_touched(BASE, 1);
             l.page_touched(BASE + 3 * PAGE, 1);
             l.page_touched(BASE + 10 * PAGE, 2);  // a heap given back (brk), which is not followed
             // The ranges keep pages 0 and 3 of the mapping (8192 of mappings, two touched pages
             // for 8192 of memory) and drop page 10.
             l.keep_only_within({{BASE - PAGE, BASE + PAGE}, {BASE + 3 * PAGE, BASE + 4 * PAGE}});
         },
         {"memory 1 8192", "mappings 1 8192"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        GrowthLedger ledger;
        c.events(ledger);
        // Each case gets a fresh ledger, so no state carries over from one case to the next.
        EXPECT_EQ(lines_of(ledger, c.open, c.running), c.live);
    }
}

}  // namespace
}  // namespace tessivo::tracer
