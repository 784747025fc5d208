// Window services on X11, through Xlib and the X-Resource extension.
//
// The tool keeps one connection of its own to the X server, opened on first
// use and kept for the life of the process. Without an X server every lookup
// gives its empty value (window 0, process id 0, an empty list).
//
// Windows of other clients can vanish between any two requests; Xlib's
// default error handler would end the tool on the BadWindow that follows.
// Every lookup therefore runs with an error handler of its own installed,
// which swallows the errors of this connection: a request on a vanished
// window then simply fails, and the lookup gives its empty value.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "probes/platform.h"

namespace tessivo::platform {
namespace {

struct Connection {
    Display* display = nullptr;
    Atom wm_state = 0;
    Atom net_wm_pid = 0;
    Atom net_wm_name = 0;
    Atom utf8_string = 0;
    Atom net_client_list = 0;
    bool has_xres = false;
};

// Opened on the first lookup; a failed open is not retried, so a tool started
// without an X server pays for the attempt once.
const Connection& connection() {
    static const Connection opened = [] {
        Connection c;
        c.display = XOpenDisplay(nullptr);
        if (c.display == nullptr) return c;
        c.wm_state = XInternAtom(c.display, "WM_STATE", False);
        c.net_wm_pid = XInternAtom(c.display, "_NET_WM_PID", False);
        c.net_wm_name = XInternAtom(c.display, "_NET_WM_NAME", False);
        c.utf8_string = XInternAtom(c.display, "UTF8_STRING", False);
        c.net_client_list = XInternAtom(c.display, "_NET_CLIENT_LIST", False);
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // Client ids (and with them process ids) arrived in X-Resource 1.2.
        c.has_xres = XResQueryExtension(c.display, &event_base, &error_base) &&
                     XResQueryVersion(c.display, &major, &minor) &&
                     (major > 1 || (major == 1 && minor >= 2));
        return c;
    }();
    return opened;
}

// One lookup: the connection, and the answers the server gave during it.
// A window's parent, children and WM_STATE are asked once per lookup: the
// steps of one lookup (the descent, the owner, the frame test, the top-level
// test) ask about the same few windows again and again, and each question is
// a round trip. Every public function starts a lookup of its own, so nothing
// is kept from one call to the next.
struct Lookup : Connection {
    explicit Lookup(const Connection& opened) : Connection(opened) {}

    struct Tree {
        bool answered = false;
        Window parent = None;
        std::vector<Window> children;
    };
    std::unordered_map<Window, Tree> trees;
    std::unordered_map<Window, bool> clients;
    std::unordered_map<Window, Window> clients_below;
};

Display* trapped_display = nullptr;
XErrorHandler outer_handler = nullptr;

int note_error(Display* display, XErrorEvent* event) {
    if (display == trapped_display) {
        return 0;
    }
    // Another Xlib connection of the process (a toolkit's): its own rules hold.
    return outer_handler != nullptr ? outer_handler(display, event) : 0;
}

// Installs the handler for the life of one lookup. Every request made here
// waits for its reply, so its errors arrive before the lookup returns.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) {
        trapped_display = display;
        outer_handler = XSetErrorHandler(note_error);
    }
    ~ErrorTrap() {
        XSetErrorHandler(outer_handler);
        trapped_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
};

// The raw bytes of a property, with its type and format; empty when the
// window lacks the property or has vanished.
struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
    unsigned long items = 0;
};

Property read_property(Lookup& c, Window window, Atom name, Atom type) {
    Property result;
    unsigned char* data = nullptr;
    unsigned long bytes_after = 0;
    // 64 KiB of 32-bit units is far beyond any title or pid.
    if (XGetWindowProperty(c.display, window, name, 0, 16384, False, type, &result.type,
                           &result.format, &result.items, &bytes_after, &data) != Success) {
        return {};
    }
    if (data != nullptr) {
        // Xlib hands 32-bit items over as longs.
        const std::size_t unit = result.format == 32   ? sizeof(long)
                                 : result.format == 16 ? sizeof(short)
                                                       : 1;
        result.bytes.assign(reinterpret_cast<const char*>(data), result.items * unit);
        XFree(data);
    }
    return result;
}

bool has_property(Lookup& c, Window window, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(c.display, window, name, 0, 0, False, AnyPropertyType,
                                          &type, &format, &items, &bytes_after, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

// A window manager marks each window it manages (the application's own
// top-level window, never its frame) with WM_STATE.
bool is_client(Lookup& c, Window window) {
    const auto known = c.clients.find(window);
    if (known != c.clients.end()) return known->second;
    return c.clients[window] = has_property(c, window, c.wm_state);
}

// The pointer as seen from a window: the child of that window that holds it,
// and the buttons held.
struct Pointer {
    bool answered = false;
    Window child = None;
    unsigned int buttons = 0;
};

Pointer query_pointer(Lookup& c, Window window) {
    Pointer pointer;
    Window root = None;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    pointer.answered = XQueryPointer(c.display, window, &root, &pointer.child, &root_x, &root_y, &x, &y,
                                     &pointer.buttons) != 0;
    return pointer;
}

// Children bottom to top of the stacking order, and the parent; false when
// the window has vanished.
bool query_tree(Lookup& c, Window window, std::vector<Window>& children, Window& parent) {
    auto known = c.trees.find(window);
    if (known == c.trees.end()) {
        Lookup::Tree tree;
        Window root = None;
        Window* list = nullptr;
        unsigned int count = 0;
        tree.answered = XQueryTree(c.display, window, &root, &tree.parent, &list, &count) != 0;
        if (list != nullptr) {
            tree.children.assign(list, list + count);
            XFree(list);
        }
        known = c.trees.emplace(window, std::move(tree)).first;
    }
    children = known->second.children;
    parent = known->second.parent;
    return known->second.answered;
}

// The managed window at or below `top`, breadth first: below a window
// manager's frame sits exactly one. None when there is none.
Window search_client_below(Lookup& c, Window top) {
    std::deque<Window> queue{top};
    std::vector<Window> children;
    Window parent = None;
    while (!queue.empty()) {
        const Window window = queue.front();
        queue.pop_front();
        if (is_client(c, window)) return window;
        if (query_tree(c, window, children, parent)) {
            queue.insert(queue.end(), children.begin(), children.end());
        }
    }
    return None;
}

Window client_below(Lookup& c, Window top) {
    const auto known = c.clients_below.find(top);
    if (known != c.clients_below.end()) return known->second;
    return c.clients_below[top] = search_client_below(c, top);
}

// The path from `window` up to the root's child that holds it, `window`
// first. Empty when a window on the way has vanished.
std::vector<Window> path_to_top(Lookup& c, Window window) {
    const Window root = DefaultRootWindow(c.display);
    std::vector<Window> path;
    std::vector<Window> children;
    Window parent = None;
    for (Window current = window; current != root; current = parent) {
        if (!query_tree(c, current, children, parent) || parent == None) return {};
        path.push_back(current);
    }
    return path;
}

bool is_root(Lookup& c, Window window) {
    for (int screen = 0; screen < ScreenCount(c.display); ++screen) {
        if (window == RootWindow(c.display, screen)) return true;
    }
    return false;
}

// A window manager is whoever holds substructure redirection on the root.
bool window_manager_runs(Lookup& c) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(c.display, DefaultRootWindow(c.display), &attributes) == 0) {
        return false;
    }
    return (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

uint32_t net_wm_pid(Lookup& c, Window window) {
    const Property pid = read_property(c, window, c.net_wm_pid, XA_CARDINAL);
    if (pid.format != 32 || pid.items < 1) return 0;
    long value = 0;
    std::memcpy(&value, pid.bytes.data(), sizeof value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// The process of the X client that created the window, as the server knows
// it; 0 for a client on another machine or a server without X-Resource 1.2.
uint32_t client_pid(Lookup& c, Window window) {
    if (!c.has_xres) return 0;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(c.display, 1, &spec, &count, &values) != Success) return 0;
    uint32_t pid = 0;
    for (long i = 0; i < count && pid == 0; ++i) {
        const pid_t found = XResGetClientPid(&values[i]);
        if (found > 0) pid = static_cast<uint32_t>(found);
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

// A window of a window manager's frame: not inside a managed window, but
// with one below its top-level. The client-id route would name the window
// manager for it.
bool part_of_frame(Lookup& c, const std::vector<Window>& path) {
    if (path.empty()) return false;
    for (const Window w : path) {
        if (is_client(c, w)) return false;
    }
    return client_below(c, path.back()) != None;
}

// The process of a window that is known to be an application's own. Some
// clients (xlogo, a few toolkits) never set _NET_WM_PID.
uint32_t application_process(Lookup& c, Window window) {
    const uint32_t pid = net_wm_pid(c, window);
    return pid != 0 ? pid : client_pid(c, window);
}

uint32_t process_of(Lookup& c, Window window) {
    if (window == None || is_root(c, window)) return 0;
    // A vanished window's id can already belong to another client, whose
    // process the X-Resource route would then name.
    const std::vector<Window> path = path_to_top(c, window);
    if (path.empty() || part_of_frame(c, path)) return 0;
    return application_process(c, window);
}

std::string latin1_to_utf8(const std::string& latin1) {
    std::string utf8;
    for (const unsigned char ch : latin1) {
        if (ch < 0x80) {
            utf8 += static_cast<char>(ch);
        } else {
            utf8 += static_cast<char>(0xC0 | (ch >> 6));
            utf8 += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return utf8;
}

// _NET_WM_NAME is UTF-8; WM_NAME is Latin-1 (STRING) or, as Qt writes it,
// compound text.
std::string title_of(Lookup& c, Window window) {
    const Property net_name = read_property(c, window, c.net_wm_name, c.utf8_string);
    if (net_name.type == c.utf8_string && net_name.format == 8) return net_name.bytes;

    XTextProperty text{};
    if (XGetWMName(c.display, window, &text) == 0 || text.value == nullptr) return {};
    std::string title;
    if (text.encoding == XA_STRING) {
        title = latin1_to_utf8(std::string(reinterpret_cast<const char*>(text.value), text.nitems));
    } else {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(c.display, &text, &list, &count) >= Success && list != nullptr) {
            for (int i = 0; i < count; ++i) title += list[i];
            XFreeStringList(list);
        }
    }
    XFree(text.value);
    return title;
}

// The class part of WM_CLASS (the instance name comes first in the property).
std::string class_of(Lookup& c, Window window) {
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(c.display, window, &hint) == 0) return {};
    std::string name = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

// The root's _NET_CLIENT_LIST, which most window managers keep: one request
// for every managed window. False when there is no such list.
bool listed_clients(Lookup& c, std::vector<Window>& clients) {
    const Property listed = read_property(c, DefaultRootWindow(c.display), c.net_client_list, XA_WINDOW);
    if (listed.format != 32 || listed.items == 0) return false;
    clients.resize(listed.items);
    std::memcpy(clients.data(), listed.bytes.data(), listed.items * sizeof(Window));
    return true;
}

// The windows that a window manager manages: those it lists, or without a
// list the one client in every frame's subtree.
std::vector<Window> managed_windows(Lookup& c, const std::vector<Window>& tops) {
    std::vector<Window> managed;
    if (listed_clients(c, managed)) return managed;
    for (const Window top : tops) {
        const Window client = client_below(c, top);
        if (client != None) managed.push_back(client);
    }
    return managed;
}

// Whether managed_windows() holds `window`, asked of that window alone.
bool is_managed(Lookup& c, Window window) {
    std::vector<Window> listed;
    if (listed_clients(c, listed)) return std::find(listed.begin(), listed.end(), window) != listed.end();
    if (!is_client(c, window)) return false;
    const std::vector<Window> path = path_to_top(c, window);
    return !path.empty() && client_below(c, path.back()) == window;
}

// A mapped child of the root that no window manager frames.
bool is_unframed_top(Lookup& c, Window window, bool manager_runs) {
    std::vector<Window> children;
    Window parent = None;
    if (!query_tree(c, window, children, parent) || parent != DefaultRootWindow(c.display)) return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(c.display, window, &attributes) == 0) return false;  // vanished
    return attributes.map_state == IsViewable && (!manager_runs || attributes.override_redirect);
}

// Every application top-level window: those a window manager manages, and
// the mapped root children that no window manager frames (override-redirect
// menus and popups; every window when no window manager runs).
std::vector<Window> application_windows(Lookup& c) {
    std::vector<Window> tops;
    Window parent = None;
    if (!query_tree(c, DefaultRootWindow(c.display), tops, parent)) return {};
    const bool manager_runs = window_manager_runs(c);
    std::vector<Window> windows;
    if (manager_runs) windows = managed_windows(c, tops);
    for (const Window top : tops) {
        if (is_unframed_top(c, top, manager_runs)) windows.push_back(top);
    }
    return windows;
}

// Whether application_windows() holds `window`, asked of that window alone
// instead of listing every window.
bool is_application_window(Lookup& c, Window window) {
    if (window == None) return false;
    const bool manager_runs = window_manager_runs(c);
    return (manager_runs && is_managed(c, window)) || is_unframed_top(c, window, manager_runs);
}

// The deepest window that holds the pointer, child by child from the root.
Window deepest_under_pointer(Lookup& c) {
    Window above = None;
    Window found = DefaultRootWindow(c.display);
    for (;;) {
        const Pointer pointer = query_pointer(c, found);
        // Fails when the pointer is on another screen, or when `found`
        // vanished since its parent named it: the parent is then the answer.
        if (!pointer.answered) return above;
        if (pointer.child == None) return found;
        above = found;
        found = pointer.child;
    }
}

Window root_owner(Lookup& c, Window window) {
    if (window == None) return None;
    // The bare desktop is its own owner (and belongs to no process).
    if (is_root(c, window)) return window;

    const std::vector<Window> path = path_to_top(c, window);
    if (path.empty()) return None;
    // The application's window is the managed one on the path; over a frame
    // or its title bar it lies below the top-level instead.
    Window owner = None;
    for (auto it = path.rbegin(); it != path.rend() && owner == None; ++it) {
        if (is_client(c, *it)) owner = *it;
    }
    if (owner == None) owner = client_below(c, path.back());
    if (owner == None) owner = path.back();

    // Dialogs name their owner in WM_TRANSIENT_FOR; the chain ends at the
    // window that names none. The bound guards against a cycle.
    for (int step = 0; step < 64; ++step) {
        Window next = None;
        if (XGetTransientForHint(c.display, owner, &next) == 0) break;
        if (next == None || next == owner || is_root(c, next)) break;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(c.display, next, &attributes) == 0) break;  // owner vanished
        owner = next;
    }
    return owner;
}

// One lookup of its own, with the error trap; `empty` without an X server.
template <class Result, class Steps>
Result look_up(Result empty, Steps steps) {
    const Connection& opened = connection();
    if (opened.display == nullptr) return empty;
    Lookup c(opened);
    ErrorTrap trap(c.display);
    return steps(c);
}

}  // namespace

WindowHandle window_under_cursor() {
    return look_up<WindowHandle>(0, [](Lookup& c) { return deepest_under_pointer(c); });
}

WindowHandle root_owner_of(WindowHandle window) {
    return look_up<WindowHandle>(0, [window](Lookup& c) { return root_owner(c, window); });
}

uint32_t process_id_of_window(WindowHandle window) {
    return look_up<uint32_t>(0, [window](Lookup& c) { return process_of(c, window); });
}

bool is_top_level_window(WindowHandle window) {
    return look_up(false, [window](Lookup& c) { return is_application_window(c, window); });
}

PointedWindow pointed_window() {
    return look_up(PointedWindow{}, [](Lookup& c) {
        PointedWindow pointed;
        pointed.window = deepest_under_pointer(c);
        if (pointed.window == None) return pointed;
        pointed.owner = root_owner(c, pointed.window);
        pointed.owner_process_id = process_of(c, pointed.owner);
        pointed.owner_is_top_level = is_application_window(c, pointed.owner);
        return pointed;
    });
}

// X11 knows which client (connection) made a window, not which thread, and
// one thread may serve many connections: the thread id is always 0, "unknown".
uint32_t thread_id_of_window(WindowHandle) { return 0; }

bool left_button_up() {
    return look_up(false, [](Lookup& c) {
        return (query_pointer(c, DefaultRootWindow(c.display)).buttons & Button1Mask) == 0;
    });
}

std::vector<WindowRecord> list_top_level_windows() {
    return look_up(std::vector<WindowRecord>{}, [](Lookup& c) {
        std::vector<WindowRecord> records;
        for (const Window window : application_windows(c)) {
            WindowRecord record;
            record.handle = window;
            record.process_id = application_process(c, window);
            record.thread_id = thread_id_of_window(window);
            record.title = title_of(c, window);
            record.class_name = class_of(c, window);
            records.push_back(std::move(record));
        }
        return records;
    });
}

namespace {

// A window manager that follows the extended window manager hints names a
// window of its own on the root (_NET_SUPPORTING_WM_CHECK) that names itself
// again; a stale name left by one that has ended fails the second test.
bool window_manager_keeps_above(Lookup& c, Atom above) {
    const Window root = DefaultRootWindow(c.display);
    const Atom check = XInternAtom(c.display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto first_window = [&](Window window) {
        const Property property = read_property(c, window, check, XA_WINDOW);
        return property.items > 0 ? reinterpret_cast<const unsigned long*>(property.bytes.data())[0] : None;
    };
    const Window named = first_window(root);
    if (named == None || first_window(named) != named) return false;
    const Property supported = read_property(c, root, XInternAtom(c.display, "_NET_SUPPORTED", False), XA_ATOM);
    const auto* atoms = reinterpret_cast<const unsigned long*>(supported.bytes.data());
    return std::find(atoms, atoms + supported.items, above) != atoms + supported.items;
}

}  // namespace

// The request goes to the root as a client message, as the window manager
// expects it for a mapped window; changing the window's own flags instead
// would make the toolkit build the window anew.
bool ask_to_keep_above(WindowHandle window, bool above) {
    return look_up(false, [window, above](Lookup& c) {
        constexpr long REMOVE = 0;
        constexpr long ADD = 1;
        constexpr long FROM_APPLICATION = 1;
        const Atom state_above = XInternAtom(c.display, "_NET_WM_STATE_ABOVE", False);
        if (window == 0 || !window_manager_keeps_above(c, state_above)) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(c.display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = above ? ADD : REMOVE;
        event.xclient.data.l[1] = static_cast<long>(state_above);
        event.xclient.data.l[2] = 0;
        event.xclient.data.l[3] = FROM_APPLICATION;
        XSendEvent(c.display, DefaultRootWindow(c.display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(c.display, False);
        return true;
    });
}

// The picker reads other programs' X11 windows, so Qt runs on xcb: under a
// Wayland session that is XWayland. A platform the user chose stays.
std::string prepare_window_system() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || chosen[0] == '\0') {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    const bool on_xcb = std::strncmp(std::getenv("QT_QPA_PLATFORM"), "xcb", 3) == 0;
    const char* display = std::getenv("DISPLAY");
    return on_xcb && (display == nullptr || display[0] == '\0') ? no_display_message() : std::string();
}

std::string no_display_message() {
    return "tessivo: no X display to open. Start it inside a desktop session "
           "(X11, or Wayland with XWayland), where DISPLAY is set.\n";
}

bool window_lookups_work_on(std::string_view toolkit_platform) { return toolkit_platform == "xcb"; }

}  // namespace tessivo::platform
