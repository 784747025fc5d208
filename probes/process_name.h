#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "probes/probe_types.h"

namespace tessivo {

// The executable's file name of a process; empty when no process has that id.
std::string executable_name_of_process(int32_t process_id);
// A process as a search by name sees it.
struct NamedProcess {
    int32_t process_id = 0;
    std::string executable_name;  // the executable's file name: "python3.11"
    std::string command_name;     // the name it was started under: "python3"
    uint64_t start_time = 0;      // in the system's ticks; later processes have larger ones
};
// The ids of the processes that `name` names, the oldest first (the earliest
// start, then the lowest id): those whose executable's file name or command
// name is `name`, exactly. `own_process_id` (the searcher's own) is left out.
std::vector<int32_t> processes_named(std::vector<NamedProcess> processes, const std::string& name,
                                     int32_t own_process_id);
// The same over the system's processes, read now.
std::vector<int32_t> find_processes_named(const std::string& name);

// The name a process listing (ps) shows: the kernel's name, or, where the
// kernel cut that name at `kernel_name_limit` bytes (0: it never does), the
// file name of the command line's first word that the cut name begins
// ("gnome-shell-calendar-server" for "gnome-shell-cal"). The executable's own
// file may be named otherwise (redis-server is a link to redis-check-rdb), and
// a process that rewrote its first argument as a title ("sshd: root@pts/0")
// keeps the kernel's name. A view into one of the two arguments.
std::string_view shown_process_name(std::string_view kernel_name, std::string_view first_argument,
                                    std::size_t kernel_name_limit);
// The same of a process, read now: a process that execs another program takes
// its name. Empty when there is no such process.
std::string shown_name_of_process(int32_t process_id);

// The first entry with that id, in list order; empty text when there is none.
std::string find_process_name(const std::vector<ProcessEntry>& entries, int32_t process_id);

}  // namespace tessivo
