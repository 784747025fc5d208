#pragma once
// Pure readers of /proc text. They take the text as the kernel wrote it and
// allocate nothing, so the probes can feed them a stack buffer and the tests
// canned text. (process_id_list returns its ids in a vector.)
#include <cstdint>
#include <string_view>
#include <map>
#include <string>
#include <vector>

#include "probes/resources.h"

namespace tessivo {

// The Anonymous line of a /proc/PID/smaps_rollup text, in kB (the unit the
// kernel prints): the resident pages the process allocated and wrote, its
// copy-on-written pages of private file mappings included, and no page of a
// file's cache however many processes map it. 0 when the line is not there (an
// empty rollup, as a kernel thread or a zombie gives) or cannot be read.
uint64_t smaps_anonymous_kb(std::string_view text);

// The private pages of a /proc/PID/statm line ("size resident shared text lib
// data dirty", in pages): resident minus shared, which is the kernel's running
// count of the same anonymous pages that smaps_rollup's Anonymous line sums by
// walking the page tables. 0 when the line is malformed or shared exceeds
// resident (no such count can be read from it).
uint64_t statm_private_pages(std::string_view line);

// The kernel's short name of a process (comm) from a /proc/PID/stat line: the
// text between the first "(" and the LAST ")", since the name itself may hold
// spaces, "(" and ") ". Empty when the line has no such pair.
std::string_view stat_process_name(std::string_view line);

// Field 22 of a /proc/PID/stat line: the start time after boot, in clock
// ticks. Fields are counted past the last ")", so a name holding spaces does
// not shift them. 0 when the line is cut short or the field is not a number.
uint64_t stat_start_time(std::string_view line);

// Field 3 of a /proc/PID/stat line: the state letter ('R', 'S', 'Z', ...),
// read past the last ")". '\0' when the line has none.
char stat_state(std::string_view line);

// Field 4 of a /proc/PID/stat line: the parent's process id; 0 when it cannot be read.
int32_t stat_parent_id(std::string_view line);

// The Tgid line of a /proc/ID/status text: the process a thread belongs to
// (the id itself for a process's first thread). 0 when the line is not there.
int32_t status_thread_group(std::string_view text);

// The ids of a /proc/PID/task/TID/children text: decimal ids separated by
// spaces (and a line end). Words that are not an id are left out.
std::vector<int32_t> process_id_list(std::string_view text);

// The last component of a path, without a trailing " (deleted)" that the
// kernel appends to the target of /proc/PID/exe once the file is removed.
std::string_view path_file_name(std::string_view path);

// The first argument (argv[0]) of a /proc/PID/cmdline text, whose arguments
// are separated by NUL bytes.
std::string_view cmdline_first_word(std::string_view cmdline);

// The name a process listing shows, from its kernel name `comm` and its
// `cmdline` text: shown_process_name (process_name.h) of comm and argv[0].
std::string_view fallback_process_name(std::string_view comm, std::string_view cmdline);

// The longest name the kernel keeps as comm; longer names are cut to it.
inline constexpr size_t COMM_LIMIT = 15;

// The arguments of a /proc/PID/cmdline text, argv[0] first: the words between
// NUL bytes, the last one also when the text was cut before its NUL. A text
// with no NUL at all is a title the process wrote over its arguments
// (setproctitle) and is one word, spaces and all.
std::vector<std::string> cmdline_arguments(std::string_view cmdline);

// The effective user id on the Uid line of a /proc/PID/status text ("Uid:
// real effective saved file"), the user the process acts as; -1 when the line
// is not there or cannot be read.
int64_t status_effective_user(std::string_view text);


// The Threads, VmSwap and RssShmem lines of a /proc/PID/status text (count,
// kB, kB); -1 for a line that is not there or cannot be read.
struct StatusResources {
    int64_t threads = -1;
    int64_t swap_kb = -1;
    int64_t shared_kb = -1;
};
StatusResources status_resources(std::string_view text);

// The soft limit of one line of a /proc/PID/limits text ("Max open files",
// "Max processes"); -1 when it is unlimited, or the line is not there.
int64_t limits_soft_value(std::string_view text, std::string_view name);

// A memory cgroup's limit (the text of memory.max, in bytes): -1 for "max"
// or text that is no number.
int64_t cgroup_memory_max(std::string_view text);

// The path of the process's cgroup in a /proc/PID/cgroup text: the "0::"
// line of the unified hierarchy. Empty when there is none.
std::string_view unified_cgroup_path(std::string_view text);

// The MemAvailable line of /proc/meminfo, in kB; -1 when it is not there.
int64_t meminfo_available_kb(std::string_view text);

// Splits the private figure of a /proc/PID/smaps text by the kind of
// mapping that holds its pages (each mapping's Anonymous line), fed one line
// at a time (without the line end), so that a map of many thousand mappings
// never has to be held whole.
class SmapsSplitter {
public:
    void line(std::string_view line);
    // The kinds, and the `files_named` files that hold the most written pages.
    MemoryKinds finish(std::size_t files_named) const;

private:
    std::array<int64_t, MEMORY_KIND_COUNT> kb_{};
    std::map<std::string, int64_t, std::less<>> files_;
    int kind_ = -1;  // of the mapping under way; -1 before the first
    bool private_ = false;
    std::string path_;
};

}  // namespace tessivo
