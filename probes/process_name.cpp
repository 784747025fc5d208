#include "probes/process_name.h"

#include <algorithm>

#include "probes/platform.h"

namespace tessivo {

std::string executable_name_of_process(int32_t process_id) {
    // Process ids are unique, so the one entry a snapshot could hold for this
    // id is looked up directly instead of walking every process.
    return platform::process_name(process_id);
}

std::string_view shown_process_name(std::string_view kernel_name, std::string_view first_argument,
                                    std::size_t kernel_name_limit) {
    if (kernel_name_limit == 0 || kernel_name.size() < kernel_name_limit) {
        return kernel_name;
    }
    // The whole first argument is a path ("/usr/libexec/gnome-shell-calendar-server");
    // a rewritten one may go on after a blank ("long-server-name --port 1"),
    // and what follows the blank may hold a slash of its own.
    for (const std::string_view word : {first_argument, first_argument.substr(0, first_argument.find(' '))}) {
        const std::size_t slash = word.rfind('/');
        const std::string_view file = slash == std::string_view::npos ? word : word.substr(slash + 1);
        if (file.starts_with(kernel_name)) {
            return file.substr(0, file.find(' ', kernel_name.size()));
        }
    }
    return kernel_name;
}

std::string shown_name_of_process(int32_t process_id) {
    const platform::ProcessNames names = platform::process_names(process_id);
    return std::string(shown_process_name(names.kernel_name, names.first_argument, platform::KERNEL_NAME_LIMIT));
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
