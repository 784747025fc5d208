#pragma once
// The operating-system services that the probes, the picker and the log use.
// Each platform implements this header in its own directory (probes/linux/,
// probes/windows/); CMake compiles exactly one of them. The functions only fetch facts; the
// rules live in the platform-free steps beside this header. None of them throws.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "probes/probe_types.h"
#include "probes/resources.h"

namespace tessivo::platform {

// ---- processes (probes/linux/process_services.cpp) ----

// Online processors; 0 when unknown.
int32_t processor_count();
// 100-ns units from a fixed point; never goes back.
int64_t system_time_count();
// Kernel and user time of a process, 100-ns units. False when it cannot be read.
// A platform that only knows the sum reports it as user time and 0 kernel time.
struct ProcessTimes {
    int64_t kernel = 0;
    int64_t user = 0;
};
bool read_process_times(int32_t process_id, ProcessTimes& times);
// What tells one process from a later one with the same id (its start time);
// 0 when there is no such process.
uint64_t process_start_time(int32_t process_id);
// When the process started, on the clock of system_time_count() and in its
// units (to the system's tick, 10 ms on Linux); 0 when there is no such process.
int64_t process_started_at(int32_t process_id);
// A value that no other process, earlier or later, with the same id has: the
// cheapest such token the system offers (a pidfd's inode where the kernel
// numbers them uniquely, else the start time). 0 when there is no such process.
uint64_t process_identity(int32_t process_id);
// Whether the process can be read now, or why not.
ReadingStatus process_status(int32_t process_id);
// Resident bytes the process owns: the pages it allocated and wrote, its
// copy-on-written pages of mapped files included; no clean or shared page of a
// file, however many processes map it. 0 when no reading.
uint64_t private_resident_bytes(int32_t process_id);
// The executable's file name of one process; empty when there is no such process.
std::string process_name(int32_t process_id);
// Every process with its id and executable name.
std::vector<ProcessEntry> list_processes();
// The name the process was started under, as the system's process listings
// show it: on Linux the command name (the started file's name, links not
// followed: "python3" where the executable is python3.11; a script's own
// name), made whole from the command line where the kernel cut it; elsewhere
// the executable's file name. Empty when there is no such process.
std::string process_command_name(int32_t process_id);
// The two names a process listing (ps) shows a process by: the kernel's own
// name for it (Linux: comm, which the kernel cuts at KERNEL_NAME_LIMIT bytes;
// elsewhere the executable's file name) and the first argument of its command
// line as the process has it now (argv[0], which a process may rewrite), read
// only where the kernel's name may have been cut. Both empty when there is no
// such process. shown_process_name (process_name.h) makes one name of them.
struct ProcessNames {
    std::string kernel_name;
    std::string first_argument;
};
ProcessNames process_names(int32_t process_id);
// The bytes the kernel keeps of a process's name; 0 where it never cuts one.
extern const std::size_t KERNEL_NAME_LIMIT;
// The id of the process this program runs in.
int32_t own_process_id();
// Lets go of what is kept open to read the process again (on Linux its /proc
// files and its pidfd, on Windows its handle): it has ended, or is read no more.
void release_process(int32_t process_id);
// Raises this program's soft limit on open files to its hard limit, as servers
// do at their start, since a watch of many processes keeps files of each
// open; what is kept is then held under the new limit. Returns the limit in
// force, 0 where the system sets none that a watch could reach.
std::size_t raise_open_file_limit();
// The ids of every process now, without reading anything of them.
std::vector<int32_t> list_process_ids();
// What a search by name or by command line reads of one process.
struct ProcessFacts {
    std::string kernel_name;      // the system's own name of it (on Linux the 15-byte comm)
    std::string executable_name;  // the executable's file name; empty where it cannot be read
    std::vector<std::string> arguments;  // the command line, argv[0] first; empty where unknown
    uint64_t start_time = 0;      // as process_start_time gives it
};
// False when there is no such process (it may have ended meanwhile).
bool read_process_facts(int32_t process_id, ProcessFacts& facts);

// ---- users ----

// A user's number; NO_USER where the system does not tell whose a process is.
using UserId = int64_t;
inline constexpr UserId NO_USER = -1;
// The user a process acts as (on Linux its effective user, as ps shows it);
// NO_USER when there is no such process or the system does not tell.
UserId process_user(int32_t process_id);
// The user this program acts as; NO_USER where the system does not tell.
UserId own_user();
// The user a login name or a number names: a number is taken as it is, also
// without an account; NO_USER when neither.
UserId find_user(const std::string& name_or_number);
// A user's login name, or its number as text when it has none.
std::string user_name(UserId user);

// ---- patterns ----

// An extended regular expression (POSIX's), compiled once and matched against
// many texts.
struct CompiledPattern;
struct PatternRelease {
    void operator()(CompiledPattern* pattern) const;
};
using Pattern = std::unique_ptr<CompiledPattern, PatternRelease>;
// nullptr with the system's reason in `error` when the text is no such expression.
Pattern compile_pattern(const std::string& text, std::string& error);
// Whether the expression matches somewhere in the text.
bool pattern_matches(const CompiledPattern& pattern, const std::string& text);
// Whether an id names a process, only a thread of one (an id the system also
// resolves, but which is not a process of its own), or nothing.
enum class IdKind { none, process, thread };
IdKind id_kind(int32_t id);
// The process an id belongs to: the id itself for a process, the process of
// a thread for a thread's id, 0 when the id names nothing.
int32_t thread_group_of(int32_t id);
// Every process descended from the process (its children, theirs, ...), read
// afresh; empty when it has none or there is no such process.
std::vector<int32_t> descendant_processes(int32_t process_id);

// ---- programs this tool starts, and requests to stop it (probes/linux/program_services.cpp) ----

// The arguments the program was started with, after its own name, in UTF-8:
// argv as it is where the system passes UTF-8, else the system's own form of
// the command line, so that every name and path given survives.
std::vector<std::string> program_arguments(int argc, char** argv);
// Starts `command` (its first word looked up along the search path) with this
// program's environment, input and outputs. Returns its process id, or 0 with
// the reason in `error`; `not_found` tells a missing program from one that
// cannot be run.
int32_t start_program(const std::vector<std::string>& command, std::string& error, bool& not_found);
// True once a started program has ended. Its id keeps naming it (as an
// ended process) until wait_for_program collects it.
bool program_ended(int32_t process_id);
// Waits for a started program to end and collects it. Returns its exit status
// as a shell reports it: the program's exit code, or 128 + the number of the
// signal that ended it. `signal`, when given, tells which of the two it was:
// the signal's number, or 0 when the program exited (with any code, 130 too).
int32_t wait_for_program(int32_t process_id, int32_t* signal = nullptr);

// From this call on, the user's interrupt (Ctrl-C), a request to terminate and
// the end of the terminal's session are noted instead of ending the program
// (each unless the program was started to ignore it), and an ended started
// program wakes sleep_until. Started programs get the handling this program
// was started with.
void catch_stop_requests();
bool stop_requested();
// Passes the stop request that came in on to a started program, unless the
// system already delivered it there (Ctrl-C reaches the whole foreground job).
// Without a request, asks the program to terminate.
void pass_stop_request(int32_t process_id);
// Sleeps until system_time_count() reaches `deadline`. Returns false early
// when a stop request comes in or a started program ends.
bool sleep_until(int64_t deadline);

// The local date and time to the millisecond, with the offset from UTC.
struct LocalTime {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60 (a leap second)
    int millisecond = 0;
    int utc_offset_minutes = 0;  // east of UTC positive
};
LocalTime local_time_now();

// ---- windows (probes/linux/window_services.cpp) ----

WindowHandle window_under_cursor();
WindowHandle root_owner_of(WindowHandle window);
uint32_t process_id_of_window(WindowHandle window);
uint32_t thread_id_of_window(WindowHandle window);
std::vector<WindowRecord> list_top_level_windows();
// Whether list_top_level_windows() would hold the window, asked of it alone.
bool is_top_level_window(WindowHandle window);
// The window under the pointer with what the picker shows for it, in one
// lookup: the same answers as window_under_cursor, root_owner_of on it,
// process_id_of_window and is_top_level_window on the owner, with each fact
// asked of the window system once. Nothing is kept for the next call.
struct PointedWindow {
    WindowHandle window = 0;          // 0: no window under the pointer
    WindowHandle owner = 0;           // its root owner
    uint32_t owner_process_id = 0;    // 0: unknown
    bool owner_is_top_level = false;
};
PointedWindow pointed_window();
// True when the pointer's left button is known to be up; false while it is held
// and when no window system answers.
bool left_button_up();
// Asks the window manager to keep a shown top-level window of this program
// above the others, or to stop doing so; the window itself stays as it is.
// False when no window manager that keeps windows above runs (nothing was asked).
bool ask_to_keep_above(WindowHandle window, bool above);
// Readies this process for the window's toolkit before it starts: where the
// picker needs one platform plugin of the toolkit (X11 on Linux, also in a
// Wayland session) it is chosen, unless the user chose one. Returns the line
// to tell the user when there is no display to open; empty when there is one.
std::string prepare_window_system();
// The line to tell the user when the toolkit could not open its display.
std::string no_display_message();
// Whether the picker can look windows up under the toolkit's platform plugin
// of that name (Qt's "xcb" on Linux, "windows" on Windows).
bool window_lookups_work_on(std::string_view toolkit_platform);

// ---- text and clock (probes/linux/text_services.cpp) ----

// Converts the longest leading part of `utf8` that the system's GBK (code page
// 936) table holds and appends it to `gbk`; stops before the first character
// that is not well-formed UTF-8 or has no GBK form. Returns the bytes consumed.
// With no converter at all nothing is consumed.
std::size_t convert_utf8_to_gbk(std::string_view utf8, std::string& gbk);
// The same the other way: stops before the first byte sequence that is not a
// GBK character (0x80 is one: the euro sign).
std::size_t convert_gbk_to_utf8(std::string_view gbk, std::string& utf8);
// The local calendar time of a time_t; false when it cannot be told.
bool local_time(std::time_t time, std::tm& local);
// The languages the user asks programs to speak, most wanted first, as the
// system names them ("zh_CN.UTF-8", "en", "zh-CN"): on Linux by the rule of
// languages_of_locale_settings over the environment, on Windows the user's
// interface language. Empty when the settings ask for none (the C locale).
std::vector<std::string> user_interface_languages();

// ---- files (probes/linux/file_services.cpp) ----

// The folder that holds the running executable, without a trailing separator.
std::string executable_folder();
// The user's data folder (XDG: $XDG_DATA_HOME, else ~/.local/share; on
// Windows the local application data folder), no trailing separator.
std::string user_data_folder();
// The separator of folder levels in the paths that this system gives and takes.
extern const char PATH_SEPARATOR;
// The longest name of one folder entry, in the units the file system counts
// (bytes on Linux, UTF-16 code units on Windows).
extern const std::size_t FILE_NAME_LIMIT;
// A folder entry's name head + part + tail: the characters of `part` that no
// name on this system may hold (or that would garble a listing) become "_",
// `part` is cut on a character boundary so that the name fits
// FILE_NAME_LIMIT, and a name the system reserves for a device is avoided.
// head and tail are the program's own texts and are kept as they are.
std::string file_name(std::string_view head, std::string_view part, std::string_view tail);
// Writes UTF-8 text to a stream (standard output, standard error, a file):
// where the stream is a terminal that shows text in another encoding, in the
// characters it shows; elsewhere (a pipe, a file, a UTF-8 terminal) as the
// bytes themselves. False when it could not be written.
bool write_text(std::FILE* stream, const std::string& text);
// Whether the stream is a terminal (a console) a person reads, rather than a
// pipe or a file.
bool is_terminal(std::FILE* stream);
// Opens a file by its UTF-8 path, with the modes of std::fopen ("rb", "wb",
// "w", ...), whatever characters the path holds; nullptr with errno set when
// it cannot be opened.
std::FILE* open_file(const std::string& path, const char* mode);
// Makes one folder level; true when the folder exists afterwards.
bool make_folder(const std::string& path);
// True when a file can be created in the folder (it is checked by creating
// one); else false, with the system's reason in `reason` when one is given.
bool folder_is_writable(const std::string& path, std::string* reason = nullptr);
// True when the path names a folder (following symbolic links).
bool is_folder(const std::string& path);
// Replaces the file's content at once: the bytes go into a fresh file in the
// same folder, which is then renamed over `path`, so that a reader sees the
// old content or the new, never a part. The file is readable by all (another
// user's service may serve it). False, with the reason in `error`, when it failed,
// when the folder fails output_folder_refusal, and when the name is there but
// not a regular file: a symbolic link would be replaced rather than written
// through, a folder, device or pipe cannot be.
bool replace_file(const std::string& path, const std::string& bytes, std::string& error);
// Removes what replace_file of the same `path` left behind in a run that was
// killed between making its fresh file and renaming it: the fresh files of
// its own naming beside `path` that are this user's regular files of one name
// and that no replace_file is writing now. Nothing is followed through a
// link, and nothing else is touched. Returns how many were removed.
int remove_replace_leftovers(const std::string& path);
// Opens `path` to be written from its start, as the CSV and the pictures are:
// a new file is made; a file already there is taken only when it is a regular
// file of this user's with no other name (no hard link), and is emptied. It
// never goes through a symbolic link (the file's name or the folder's own),
// and the folder must pass output_folder_refusal. nullptr with the reason in
// `error`; `created` tells a new file from an emptied one.
std::FILE* create_output_file(const std::string& path, std::string& error, bool& created);
// Why replace_file would refuse the name as it stands (a symbolic link, a
// folder, a device or a pipe), or empty when nothing or a regular file is there.
std::string not_replaceable(const std::string& path);

// Makes the folder with every missing level and checks that a file can be
// created in it. False with the reason in `error` when either fails.
bool make_writable_folder(const std::string& path, std::string& error);
// Why a folder may not hold log files, or empty when it may: it must be a
// folder of its own name (not a symbolic link to one) that belongs to the
// user the program runs as (or, on Linux, to root, as /tmp does), since
// whoever else owns it can swap what is in it.
std::string log_folder_refusal(const std::string& folder);
// The same rule for the folder of any other file the programs write (a CSV,
// a metrics file, a picture), said of "its folder".
std::string output_folder_refusal(const std::string& folder);
// A log file's handle: pointer-sized, so that any system's file handle fits; 0 = none.
using LogHandle = std::intptr_t;
struct LogFileCreation {
    LogHandle handle = 0;     // 1 or more when the file was made
    bool name_taken = false;  // something (a file, a link, a folder) already has the name
    std::string error;        // why not, when handle is 0
};
// Makes `name` in `folder` as a new, empty file for writing at its end. It
// never opens a file that exists and never goes through a symbolic link (the
// file's name or the folder's own), and the folder must pass
// log_folder_refusal; other programs may read the file meanwhile.
LogFileCreation create_log_file(const std::string& folder, const std::string& name);
// Adds the bytes at the end in one write, whole or not at all: after a write
// that took only part of them, the file is cut back to where they began.
// False, with the reason in `error`, when they are not in the file.
bool append_log_entry(LogHandle handle, const std::string& bytes, std::string& error);
void close_log_file(LogHandle handle);
// True when the open file has no name left in any folder: it was deleted while
// open, and what is written to it is lost when it closes.
bool log_file_deleted(LogHandle handle);

// ---- what a process holds besides its memory (probes/linux/resource_services.cpp) ----

// The resources this system reads, in the order its outputs show them.
std::vector<Resource> readable_resources();
// Reads the resources whose read costs the same whatever the process holds
// into `values` (the others stay as they are). False when the process could
// not be read.
bool read_quick_resources(int32_t process_id, ResourceValues& values);
// Reads those whose read grows with what the process holds (its descriptors,
// one by one). False when there are none here or the process could not be read.
bool read_slow_resources(int32_t process_id, ResourceValues& values);
// Whether this system can split the private figure by kind of mapping.
bool memory_kinds_readable();
// The private figure split by kind of mapping, with the `files_named` files
// that hold the most of it. False when it cannot be read.
bool read_memory_kinds(int32_t process_id, MemoryKinds& kinds, std::size_t files_named);
// What the process may reach, as far as the system tells; read when asked.
ResourceLimits read_resource_limits(int32_t process_id);

}  // namespace tessivo::platform
