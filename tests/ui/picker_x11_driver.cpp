/*
 * Implements the driver over a TestDisplay connection kept in Parts, together with a WindowManager
 * built on that same display. Pointer and key input is injected with XTest, and every action ends
 * with XSync, so the server has handled it before the test starts polling Qt. The queries read the
 * root's stacking order and window properties over the same connection. A second connection,
 * opened on first need, acts as another client for grabbing the pointer and unmapping windows. The
 * destructor releases a button the driver still holds and closes that second connection.
 */
#include "tests/ui/picker_x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/x11_test_display.h"
#include "tests/ui/display_check.h"

namespace tessivo::testing {

// The display is declared before the manager, so it is built first and the manager receives a live
// display.
struct X11Driver::Parts {
    explicit Parts(bool with_window_manager) : manager(display, with_window_manager) {}
    TestDisplay display;
    WindowManager manager;
    // A second client that competes for the pointer.
    Display* other = nullptr;
};

X11Driver::X11Driver(bool with_window_manager) : parts_(std::make_unique<Parts>(with_window_manager)) {}

// Releases only a button this driver pressed, tracked in left_down_.
X11Driver::~X11Driver() {
    // A button left down would turn the next test's press into nothing.
    if (left_down_) release_left();
    if (parts_->other != nullptr) XCloseDisplay(parts_->other);
}

// Opens the display named by $DISPLAY; a null return means there is no display or no server
// answering there.
bool x_server_answers() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

bool X11Driver::open() const { return parts_->display.open(); }

// Both windows are first lifted to their top-levels, which are the root's children. If either one
// is missing, or XQueryTree fails, the result is false.
bool X11Driver::stacked_above(uint64_t window, uint64_t other) {
    TestDisplay& display = parts_->display;
    const Window top = display.top_level_of(window);
    const Window other_top = display.top_level_of(other);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display.display(), display.root(), &root, &parent, &children, &count) == 0) return false;
    // Bottom first: the later of the two is above.
    int top_at = -1;
    int other_at = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == top) top_at = static_cast<int>(i);
        if (children[i] == other_top) other_at = static_cast<int>(i);
    }
    // With no children the list can be null, hence the check before XFree.
    if (children != nullptr) XFree(children);
    return top_at >= 0 && other_at >= 0 && top_at > other_at;
}

void X11Driver::activate(uint64_t window) {
    Display* d = parts_->display.display();
    // An EWMH source indication of 2 stands for a pager, and window managers honour such requests
    // without a focus-stealing check.
    constexpr long FROM_PAGER = 2;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = FROM_PAGER;
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, which is where the window manager listens for
    // client messages.
    XSendEvent(d, parts_->display.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
}

bool X11Driver::marked_above(uint64_t window) {
    Display* d = parts_->display.display();
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for up to 64 atoms from offset 0. A missing property leaves data null, and the result
    // is then false.
    XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                       &format, &items, &after, &data);
    bool found = false;
    for (unsigned long i = 0; data != nullptr && i < items; ++i) {
        // Xlib returns format-32 data as an array of long, whatever the size of long.
        found = found || reinterpret_cast<const unsigned long*>(data)[i] == above;
    }
    if (data != nullptr) XFree(data);
    return found;
}

bool X11Driver::window_manager_running() const { return parts_->manager.running(); }

void X11Driver::move_pointer(ScreenPoint to) {
    // A screen of -1 means the current screen.
    XTestFakeMotionEvent(parts_->display.display(), -1, to.x, to.y, CurrentTime);
    XSync(parts_->display.display(), False);
}

void X11Driver::press_left() {
    // Button 1 is the left button. left_down_ records the press so the destructor can undo it.
    XTestFakeButtonEvent(parts_->display.display(), 1, True, CurrentTime);
    left_down_ = true;
    XSync(parts_->display.display(), False);
}

void X11Driver::release_left() {
    XTestFakeButtonEvent(parts_->display.display(), 1, False, CurrentTime);
    left_down_ = false;
    XSync(parts_->display.display(), False);
}

void X11Driver::press_escape() {
    Display* d = parts_->display.display();
    const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, escape, True, CurrentTime);
    XTestFakeKeyEvent(d, escape, False, CurrentTime);
    XSync(d, False);
}

// The second connection is opened once and reused. The grab is on that client's root and asks only
// for button events.
bool X11Driver::grab_pointer_from_another_client() {
    if (parts_->other == nullptr) parts_->other = XOpenDisplay(nullptr);
    if (parts_->other == nullptr) return false;
    Display* d = parts_->other;
    const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask | ButtonReleaseMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XSync(d, False);
    return status == GrabSuccess;
}

void X11Driver::release_other_grab() {
    if (parts_->other == nullptr) return;
    XUngrabPointer(parts_->other, CurrentTime);
    XSync(parts_->other, False);
}

void X11Driver::unmap_and_map(uint64_t window) {
    // The unmap must come from a connection other than the tool's, so it arrives as another
    // client's act.
    if (parts_->other == nullptr) parts_->other = XOpenDisplay(nullptr);
    if (parts_->other == nullptr) return;
    XUnmapWindow(parts_->other, window);
    XSync(parts_->other, False);
    XMapWindow(parts_->other, window);
    XSync(parts_->other, False);
}

void X11Driver::set_window_process_id(uint64_t window, uint32_t process_id) {
    Display* d = parts_->display.display();
    // Format-32 properties are passed to Xlib as long, so the pid is widened first.
    const long value = process_id;
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(d, False);
}

void X11Driver::set_transient_for(uint64_t window, uint64_t owner) {
    Display* d = parts_->display.display();
    XSetTransientForHint(d, window, owner);
    XSync(d, False);
}

ScreenPoint X11Driver::centre_of(uint64_t window) {
    const Point centre = parts_->display.centre_of(window);
    return {centre.x, centre.y};
}

bool X11Driver::exists(uint64_t window) { return parts_->display.exists(window); }

}  // namespace tessivo::testing
