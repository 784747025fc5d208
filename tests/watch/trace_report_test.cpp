// The platform-free steps of the allocation trace: which files of a process
// are probed, the order of the stacks, and the reports, where every name a
// target's files control stays one harmless piece of its line or string.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "tracer/allocation_trace.h"

namespace tessivo::tracer {
namespace {

// Lines as /proc/PID/maps gives them.
std::string maps_of(const std::vector<std::string>& paths) {
    // The text begins with an unnamed heap line and ends with a vdso line, and neither counts as a
    // file. Each path in between gets a read-only mapping at file offset 0 and an executable one
    // at offset 0x1000, with 64 KB between paths, so one path parses to two entries.
    std::string text = "55d0c0a00000-55d0c0a21000 rw-p 00000000 00:00 0                          [heap]\n";
    uint64_t start = 0x7f0000000000;
    for (const std::string& path : paths) {
        char line[512];
        std::snprintf(line, sizeof line, "%lx-%lx r--p 00000000 08:01 1234   %s\n%lx-%lx r-xp 00001000 08:01 1234   %s\n",
                      static_cast<unsigned long>(start), static_cast<unsigned long>(start + 0x1000), path.c_str(),
                      static_cast<unsigned long>(start + 0x1000), static_cast<unsigned long>(start + 0x5000),
                      path.c_str());
        text += line;
        start += 0x10000;
    }
    return text + "7ffd1c9e5000-7ffd1c9e7000 r-xp 00000000 00:00 0                          [vdso]\n";
}

// choose_probe_sites takes the parsed mappings, the program's path and whether the program has its
// own malloc. For C it picks the C library, adding libstdc++ for operator new in C++. A mapped
// jemalloc, or another allocator library named after its file, replaces both. The program itself
// is used when no C library is mapped or it has its own malloc, with libstdc++ still probed; a
// path with spaces is kept whole.
TEST(AllocationTrace, ProbesThePreloadedAllocatorOrTheProgramsOwnElseTheCLibraryAndOperatorNew) {
    const std::string libc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    const std::string cxx = "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30";
    const std::string jemalloc = "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2";
    const std::string program = "/opt/app/server";
    struct Case {
        const char* shows;
        std::vector<std::string> mapped;
        std::vector<std::string> probed;  // "allocator path"
        bool program_has_malloc = false;
    };
    const std::vector<Case> cases = {
        {"a C program: the C library", {program, libc}, {"glibc " + libc}},
        {"a C++ program: operator new too", {program, libc, cxx}, {"glibc " + libc, "libstdc++ " + cxx}},
        {"a preloaded jemalloc alone", {program, jemalloc, libc, cxx}, {"jemalloc " + jemalloc}},
        {"another preloaded allocator, by its name", {program, "/usr/lib/libmimalloc.so.2.0", libc},
         {"libmimalloc /usr/lib/libmimalloc.so.2.0"}},
        {"a static program: its own malloc", {program}, {"the program " + program}},
        {"a program with a malloc of its own", {program, libc, cxx}, {"the program " + program, "libstdc++ " + cxx},
         true},
        {"a path with spaces", {program, "/opt/my libs/libc.so.6"}, {"glibc /opt/my libs/libc.so.6"}},
        {"a deleted library is not probed", {program, libc + " (deleted)"}, {"the program " + program}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        std::vector<std::string> probed;
        for (const ProbeSite& site :
             choose_probe_sites(parse_mapped_files(maps_of(c.mapped)), program, c.program_has_malloc)) {
            probed.push_back(site.allocator + " " + site.path);
        }
        EXPECT_EQ(probed, c.probed);
    }
    // With neither the program nor a known library mapped, nothing is probed.
    EXPECT_TRUE(choose_probe_sites(parse_mapped_files(maps_of({"/bin/other"})), program, false).empty());
    // One path gives two entries. The second starts 0x1000 in, at file offset 0x1000, and is
    // executable (r-xp); the first (r--p) is not.
    const std::vector<MappedFile> files = parse_mapped_files(maps_of({libc}));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].start, 0x7f0000001000u);
    EXPECT_EQ(files[1].offset, 0x1000u);
    EXPECT_TRUE(files[1].executable);
    EXPECT_FALSE(files[0].executable);
}

// Builds a stack with one allocated block and one live block, or no live block when live is 0, so
// the ranking tests control only the two byte counts.
StackUsage stack(uint64_t live, uint64_t allocated, std::vector<Frame> frames) {
    StackUsage usage;
    usage.live_bytes = live;
    usage.live_blocks = live == 0 ? 0 : 1;
    usage.allocated_bytes = allocated;
    usage.allocated_blocks = 1;
    usage.frames = std::move(frames);
    return usage;
}

// rank_stacks drops the stack whose blocks were all freed (0 live of 500) and sorts the rest by
// live bytes, largest first. The two stacks with 10 live bytes are then ordered by allocated
// bytes, 90 before 10.
TEST(AllocationTrace, RanksLargestLiveFirstAndLeavesOutWhatWasFreed) {
    std::vector<StackUsage> stacks = {stack(10, 10, {}), stack(0, 500, {}), stack(300, 300, {}),
                                      stack(10, 90, {})};
    rank_stacks(stacks);
    ASSERT_EQ(stacks.size(), 3u);
    EXPECT_EQ(stacks[0].live_bytes, 300u);
    EXPECT_EQ(stacks[1].allocated_bytes, 90u);  // equal live: more allocated first
    EXPECT_EQ(stacks[2].allocated_bytes, 10u);
}

TEST(AllocationTrace, NamesFromTheTargetCannotBreakALineOrTheJson) {
    TraceResult result;
    result.allocator = "glibc (/tmp/evil\nlib/libc.so.6)";
    result.seconds = 2;
    Frame forged;
    forged.function = "leak\n#2  999 GB live\x1b[2J";
    forged.file = "/src/a\"b\\.c";
    forged.line = 7;
    forged.module = "/tmp/m\nx";
    Frame bare;
    bare.module = "/usr/lib/libz.so.1";
    bare.offset = 0x1a2;
    Frame unknown;
    unknown.address = 0xdead;
    StackUsage usage = stack(2048, 4096, {forged, bare, unknown});
    usage.cut_after = "leak\nagain";
    result.stacks.push_back(usage);
    result.counts.lost_blocks = 3;
    result.counts.unknown_frees = 5;
    result.kernel_bytes = 3 * 1024 * 1024;

    // In the text, control characters become \x escapes and a backslash is doubled, while a double
    // quote stays as it is. A frame with only a module and offset prints the module's file name
    // plus the hex offset, and one with only an address prints that address. 2,048 live bytes over
    // 2 s give 2.0 KB and +1.0 KB/s, and 3 × 1,024 × 1,024 kernel bytes print as 3.0 MB.
    const std::string text = report_text(result, 42, 0);
    EXPECT_NE(text.find("leak\\x0a#2  999 GB live\\x1b[2J (/src/a\"b\\\\.c:7)"), std::string::npos) << text;
    EXPECT_NE(text.find("    libz.so.1+0x1a2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    0xdead\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3 allocations were not followed"), std::string::npos) << text;
    EXPECT_NE(text.find("frees of blocks from before the trace, not counted: 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("kernel memory the trace held: 3.0 MB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2.0 KB live in 1 block, +1.0 KB/s"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    // Each line is one the report wrote: none begins with the forged "#2".
    EXPECT_EQ(text.find("\n#2"), std::string::npos) << text;

    const std::string json = report_json(result, 42);
    EXPECT_EQ(json.find('\n'), json.size() - 1) << json;
    EXPECT_NE(json.find("\"function\":\"leak\\u000a#2  999 GB live\\u001b[2J\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"file\":\"/src/a\\\"b\\\\.c\",\"line\":7"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"function\":null,\"file\":null,\"line\":null,\"module\":\"/usr/lib/libz.so.1\",\"offset\":418"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"live_bytes\":2048,\"live_blocks\":1,\"allocated_bytes\":4096"), std::string::npos);
    EXPECT_NE(json.find("\"lost_blocks\":3"), std::string::npos);
}

// The growth report: a section per kind that grew, each figure in its unit,
// and the same in JSON with each stack's kind; names stay harmless.
TEST(GrowthReport, ShowsASectionPerKindInItsUnitAndTheSameInJson) {
    TraceResult result;
    result.mode = TraceMode::growth;
    result.allocator = "its page faults and system calls";
    result.seconds = 2;
    result.growth.samples = 12;
    result.growth.stack_copy_bytes = 16384;
    result.growth.lost_samples = 4;
    Frame forged;
    forged.function = "open_log\n#1  9 descriptors";
    forged.file = "/src/log.c";
    forged.line = 3;
    // Sets live_bytes for kinds counted in bytes and live_count for the others; every stack
    // carries the same frame, whose name holds a line feed.
    auto usage = [&forged](GrowthKind kind, uint64_t amount) {
        StackUsage stack;
        stack.kind = kind;
        (counted_in_bytes(kind) ? stack.live_bytes : stack.live_count) = amount;
        stack.frames = {forged};
        return stack;
    };
    result.stacks = {usage(GrowthKind::threads, 2), usage(GrowthKind::open_files, 1), usage(GrowthKind::open_files, 5),
                     usage(GrowthKind::memory, 8192), usage(GrowthKind::mappings, 65536), usage(GrowthKind::memory, 0)};
    // Index 3 is the 8,192-byte memory stack. Its note gives stack_copy_bytes, 16,384, as 16.0 KB.
    result.stacks[3].deeper_than_copy = true;
    rank_stacks(result.stacks);
    // Ranking drops the memory stack with nothing live, leaving five.
    ASSERT_EQ(result.stacks.size(), 5u);  // nothing left of the last
    const std::string text = report_text(result, 42, 0);
    // Summary lines total each kind over its stacks (open files 1 + 5 = 6, from 2 stacks) and use
    // singular forms for one. Then come the dropped samples, then a section per kind, each ranked
    // largest first. The memory rate is 8,192 bytes over 2 s, which gives +4.0 KB/s.
    const std::vector<std::string> in_order = {
        "growth of process 42 traced for 2.0 s through its page faults and system calls\n",
        "memory: 8.0 KB first touched and still mapped, from 1 call stack\n",
        "open files: 6 descriptors opened and still open, from 2 call stacks\n",
        "threads: 2 threads started and still running, from 1 call stack\n",
        "the kernel dropped 4 samples",
        "\nmemory: pages first touched",
        "#1  8.0 KB, +4.0 KB/s\n    open_log\\x0a#1  9 descriptors (/src/log.c:3)\n",
        "    ... the stack goes deeper than the 16.0 KB the kernel copied\n",
        "\nmappings: anonymous mappings",
        "#1  64.0 KB",
        "\nopen files: descriptors opened",
        "#1  5 descriptors\n",
        "#2  1 descriptor\n",
        "\nthreads: started during",
        "#1  2 threads\n",
    };
    // Each piece is searched for from the end of the last match, so the pieces must appear in this
    // order, with other text allowed between them.
    std::size_t at = 0;
    for (const std::string& part : in_order) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << text;
        at = found + part.size();
    }
    // The line feed in the function name is escaped, so no line starts with the #1  9 that follows
    // it.
    EXPECT_EQ(text.find("\n#1  9"), std::string::npos) << text;

    const std::string json = report_json(result, 42);
    EXPECT_EQ(json.find('\n'), json.size() - 1) << json;
    // In JSON each stack names its kind in snake case and uses live_bytes or live_count, matching
    // whether the text counts bytes or items.
    for (const char* part : {"{\"mode\":\"growth\",\"process_id\":42,", "\"lost_samples\":4",
                             "{\"kind\":\"memory\",\"live_bytes\":8192,", "{\"kind\":\"open_files\",\"live_count\":5,",
                             "{\"kind\":\"threads\",\"live_count\":2,", "\"function\":\"open_log\\u000a#1  9 descriptors\""}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
}

// A stop that came while the frames were named: the rest are bare addresses, and both reports say so.
TEST(TraceReport, SaysWhenAStopCutTheNamingShort) {
    // In both modes naming_stopped alone decides the note line and the JSON flag, and the bare
    // address is printed either way.
    for (const TraceMode mode : {TraceMode::growth, TraceMode::allocations}) {
        SCOPED_TRACE(mode == TraceMode::growth ? "growth" : "allocations");
        TraceResult result;
        result.mode = mode;
        StackUsage stack;
        stack.live_bytes = 4096;
        stack.live_blocks = 1;
        Frame bare;
        bare.address = 0x5599a95cd5d8;
        stack.frames = {bare};
        result.stacks = {stack};
        for (const bool stopped : {false, true}) {
            result.naming_stopped = stopped;
            const std::string text = report_text(result, 7, 0);
            EXPECT_EQ(text.find("note: stopped while naming the frames: the rest are bare addresses\n") !=
                          std::string::npos,
                      stopped) << text;
            EXPECT_NE(text.find("    0x5599a95cd5d8\n"), std::string::npos) << text;
            EXPECT_NE(report_json(result, 7).find(stopped ? "\"naming_stopped\":true" : "\"naming_stopped\":false"),
                      std::string::npos);
        }
    }
}

// What the kernel refused, said for what it depends on: the error, who runs
// the tracer, whose the process is, and how strict the kernel is set.
TEST(TraceReport, SaysExactlyWhatTheKernelRefusedAndWhy) {
    // SamplingAccess starts with the error number. The expected texts show its fourth field as the
    // perf_event_paranoid value, its fifth as the tracer's user and its sixth as the process's
    // owner. Another user's process draws advice to run as root, and a setting of 3 is named. An
    // unreadable process of one's own points to a changed user or undumpable state. EPERM names a
    // security module, ESRCH an ended process and ENOENT a missing event.
    struct Case {
        const char* shows;
        SamplingAccess access;
        const char* what;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"another user's process",
         {EACCES, false, false, 2, 1000, 0},
         "read the mapped files",
         {"the kernel refused to read the mapped files of process 42: Permission denied: it runs as user 0 and this "
          "as user 1000; a user may trace only their own processes (run it as root)"}},
        {"a kernel set stricter than its default",
         {EACCES, false, true, 3, 1000, 1000},
         "sample the page faults",
         {"the kernel refused to sample the page faults of process 42: /proc/sys/kernel/perf_event_paranoid is 3, "
          "which lets only root sample a process (2 or less lets a user sample their own; or run it as root)"}},
        {"one's own process that does not let itself be read",
         {EACCES, false, false, 2, 1000, 1000},
         "read the mapped files",
         {"Permission denied: it is this user's own, but changed its user or made itself undumpable"}},
        {"refused at the default setting: the setting and another cause are said",
         {EPERM, false, true, 2, 1000, 1000},
         "sample the page faults",
         {"Operation not permitted (/proc/sys/kernel/perf_event_paranoid is 2; a security module may forbid it"}},
        {"root refused", {EPERM, true, true, 2, 0, 1000}, "sample the system calls",
         {"the kernel refused to sample the system calls of process 42: Operation not permitted (a security module"}},
        {"a process that ended", {ESRCH, false, true, 2, 1000, 1000}, "sample the page faults",
         {"process 42 ended before the trace began"}},
        {"a kernel without the event", {ENOENT, true, true, 2, 0, 0}, "sample the page faults",
         {"this kernel cannot sample the page faults: No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::string text = refusal_text(c.access, c.what, 42);
        // Each refusal is a single line, with no line feed.
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        for (const std::string& part : c.said) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        }
    }
}

}  // namespace
}  // namespace tessivo::tracer
