#include "probes/process_name.h"

#include <algorithm>

#include "probes/platform.h"

namespace tessivo {

std::string executable_name_of_process(int32_t process_id) {
    // Process ids are unique, so the one entry a snapshot could hold for this
    // id is looked up directly instead of walking every process.
    return platform::process_name(process_id);
}

std::string find_process_name(const std::vector<ProcessEntry>& entries, int32_t process_id) {
    // The id is compared as the same 32 bits, as a snapshot stores it unsigned.
    const auto wanted = static_cast<uint32_t>(process_id);
    for (const ProcessEntry& entry : entries) {
        if (entry.process_id == wanted) {
            return entry.executable_name;
        }
    }
    return {};
}

std::vector<int32_t> processes_named(std::vector<NamedProcess> processes, const std::string& name,
                                     int32_t own_process_id) {
    std::erase_if(processes, [&](const NamedProcess& process) {
        return process.process_id == own_process_id ||
               (process.executable_name != name && process.command_name != name);
    });
    std::sort(processes.begin(), processes.end(), [](const NamedProcess& a, const NamedProcess& b) {
        return a.start_time != b.start_time ? a.start_time < b.start_time : a.process_id < b.process_id;
    });
    std::vector<int32_t> ids;
    for (const NamedProcess& process : processes) {
        ids.push_back(process.process_id);
    }
    return ids;
}

std::vector<int32_t> find_processes_named(const std::string& name) {
    std::vector<NamedProcess> processes;
    for (const ProcessEntry& entry : platform::list_processes()) {
        const auto process_id = static_cast<int32_t>(entry.process_id);
        // The command name is read only where the executable's name does not
        // already decide: most processes are named otherwise.
        NamedProcess process{process_id, entry.executable_name, {}, 0};
        if (process.executable_name != name) {
            process.command_name = platform::process_command_name(process_id);
        }
        if (process.executable_name == name || process.command_name == name) {
            process.start_time = platform::process_start_time(process_id);
            processes.push_back(std::move(process));
        }
    }
    return processes_named(std::move(processes), name, platform::own_process_id());
}

}  // namespace tessivo
