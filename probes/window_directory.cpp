#include "probes/window_directory.h"

#include <algorithm>

#include "probes/platform.h"
#include "probes/process_name.h"

namespace tessivo {
namespace {

// Longest class name a record holds, in bytes.
constexpr std::size_t CLASS_NAME_LIMIT = 49;

// The first `limit` bytes, less the bytes of a character that would be cut.
std::string cut_on_character(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

WindowHandle window_under_cursor() { return platform::window_under_cursor(); }

WindowHandle root_owner_of(WindowHandle window) { return platform::root_owner_of(window); }

uint32_t process_id_of_window(WindowHandle window) { return platform::process_id_of_window(window); }

uint32_t thread_id_of_window(WindowHandle window) { return platform::thread_id_of_window(window); }

std::vector<WindowRecord> list_top_level_windows() {
    std::vector<WindowRecord> records = platform::list_top_level_windows();
    for (WindowRecord& record : records) {
        record.class_name = cut_on_character(std::move(record.class_name), CLASS_NAME_LIMIT);
    }
    return records;
}

bool left_button_up() { return platform::left_button_up(); }

bool keep_window_above(WindowHandle window, bool above) { return platform::ask_to_keep_above(window, above); }

std::string prepare_window_system() { return platform::prepare_window_system(); }

std::string no_display_message() { return platform::no_display_message(); }

bool window_lookups_work_on(std::string_view toolkit_platform) {
    return platform::window_lookups_work_on(toolkit_platform);
}

std::vector<ProcessEntry> list_processes() { return platform::list_processes(); }

// Whether the window is in the window list, and the name of its process,
// are asked of that window and that process directly: the answers of a
// window list and a process list built at that moment, without building them
// (a process id names at most one process).
std::string executable_name_of_window(WindowHandle window) {
    if (!platform::is_top_level_window(window)) return {};
    // Asked again rather than taken from a list record: the window may have
    // changed hands since.
    const uint32_t process_id = process_id_of_window(window);
    if (process_id == 0) return {};
    return executable_name_of_process(static_cast<int32_t>(process_id));
}

PointedProcess process_under_cursor() {
    const platform::PointedWindow pointed = platform::pointed_window();
    PointedProcess shown;
    shown.found = pointed.window != 0;
    shown.process_id = pointed.owner_process_id;
    if (pointed.owner_is_top_level && pointed.owner_process_id != 0) {
        shown.executable_name = executable_name_of_process(static_cast<int32_t>(pointed.owner_process_id));
    }
    return shown;
}

}  // namespace tessivo
