#pragma once
// Which process owns a window on the screen, for the picker.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "probes/probe_types.h"

namespace tessivo {

WindowHandle window_under_cursor();
WindowHandle root_owner_of(WindowHandle window);
uint32_t process_id_of_window(WindowHandle window);
uint32_t thread_id_of_window(WindowHandle window);
std::vector<WindowRecord> list_top_level_windows();
std::vector<ProcessEntry> list_processes();
// The executable name of the process that owns `window` when it is a top-level
// window, otherwise empty text.
std::string executable_name_of_window(WindowHandle window);
// What one move of the picker shows: the process id and executable name of
// the root owner of the window under the pointer, each asked afresh (the
// name is empty unless the owner is a top-level window). found is false when
// no window is under the pointer.
struct PointedProcess {
    bool found = false;
    uint32_t process_id = 0;
    std::string executable_name;
};
PointedProcess process_under_cursor();
// True when the pointer's left button is known to be up (a drag has ended
// wherever the button came up); false while it is held or when unknown.
bool left_button_up();
// Asks the window manager to keep a shown window of this program above the
// others, or no longer; false when none runs that would (nothing was asked).
bool keep_window_above(WindowHandle window, bool above);
// What the window's start needs of the window system (see probes/platform.h).
std::string prepare_window_system();
std::string no_display_message();
bool window_lookups_work_on(std::string_view toolkit_platform);

}  // namespace tessivo
