// The window directory against a real X server, once with no window manager
// and once under openbox (which puts a frame with a title bar around each
// window). The targets are real X clients (tests/support/x11_target.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "probes/platform.h"
#include "probes/window_directory.h"
#include "tests/support/x11_target_process.h"
#include "tests/support/x11_test_display.h"

namespace tessivo {
namespace {

using testing::Point;
using testing::TestDisplay;
using testing::WindowManager;
using testing::X11Target;

// Checks the window lookups against a live X display. The lookups are: the window under the
// pointer, the top-level client that owns it, that client's process id and executable name, the
// list of top-level windows with title and class, and the single-window top-level test. Each test
// runs twice through the bool parameter. False needs a display without a window manager, and true
// needs openbox running; SetUp skips the case when its mode cannot be had. Targets are X11Target
// processes whose main, child and dialog windows are compared with what the lookups return.
// find_record picks a handle out of an enumerated list, or gives null when it is absent.
const WindowRecord* find_record(const std::vector<WindowRecord>& records, WindowHandle handle) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [handle](const WindowRecord& r) { return r.handle == handle; });
    return it == records.end() ? nullptr : &*it;
}

class WindowDirectory : public ::testing::TestWithParam<bool> {
protected:
    // Three reasons to skip rather than fail: no X server, openbox asked for but not running, or
    // bare mode asked for while some window manager already runs, which would frame the targets
    // and change what lies under the pointer.
    void SetUp() override {
        if (!display_.open()) GTEST_SKIP() << "no X server answers on $DISPLAY";
        if (GetParam() && !manager_.running()) GTEST_SKIP() << "openbox could not be started";
        if (!GetParam() && display_.window_manager_runs()) GTEST_SKIP() << "a window manager already runs";
    }

    TestDisplay display_;
    // Members are built in declaration order, so display_ exists before manager_ is handed it, and
    // gtest lets GetParam() be called while the fixture is being constructed.
    WindowManager manager_{display_, GetParam()};
};

TEST_P(WindowDirectory, every_part_of_a_program_resolves_to_its_process) {
    X11Target target;
    ASSERT_TRUE(target.started());
    // Where the pointer goes, and the deepest window expected there.
    struct Row {
        const char* shows;
        Point at;
        WindowHandle deepest;
    };
    // Five pixels in from the main window's corner, in screen coordinates; the same point is
    // reused below to aim just above the client.
    const Point main_corner = display_.on_screen(target.main_window, {5, 5});
    std::vector<Row> rows = {
        {"the main window itself", main_corner, target.main_window},
        {"a child window of it", display_.centre_of(target.child_window), target.child_window},
        {"its dialog, owned through WM_TRANSIENT_FOR", display_.centre_of(target.dialog_window),
         target.dialog_window},
    };
    // Under openbox the frame's title bar lies about 12 pixels above the client's top edge; a
    // deepest of 0 marks a row whose exact window is not known, only that it is not the client's.
    if (GetParam()) {
        // Just above the client: the frame's title bar, a window of openbox.
        rows.push_back({"the title bar of its frame", {main_corner.x + 40, main_corner.y - 12}, 0});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        display_.warp_pointer(row.at);
        const WindowHandle under = window_under_cursor();
        // For the title bar the hit window belongs to openbox, so it must differ from the main
        // window and carry no process id, yet root_owner_of must still lead back to the client it
        // frames.
        if (row.deepest != 0) {
            EXPECT_EQ(under, row.deepest);
        } else {
            EXPECT_NE(under, target.main_window);
            EXPECT_EQ(process_id_of_window(under), 0u) << "the title bar is openbox's";
        }
        // Whatever part was hit, the owner resolves to the main window, and the process id and
        // executable name are taken from that owner, not from the hit window.
        const WindowHandle owner = root_owner_of(under);
        EXPECT_EQ(owner, target.main_window);
        EXPECT_EQ(process_id_of_window(owner), target.pid());
        EXPECT_EQ(executable_name_of_window(owner), "x11_target");
    }
}

TEST_P(WindowDirectory, a_client_without_net_wm_pid_is_found_through_its_connection) {
    // --no-pid leaves _NET_WM_PID unset, so the process id must be found by another route; the
    // child window resolves to the same pid.
    X11Target target({"--no-pid"});
    ASSERT_TRUE(target.started());
    EXPECT_EQ(process_id_of_window(target.main_window), target.pid());
    EXPECT_EQ(process_id_of_window(target.child_window), target.pid());
    EXPECT_EQ(executable_name_of_window(target.main_window), "x11_target");
}

TEST_P(WindowDirectory, only_application_top_level_windows_have_a_name) {
    X11Target target;
    ASSERT_TRUE(target.started());
    // A child window belongs to the process but is no top-level window.
    EXPECT_EQ(process_id_of_window(target.child_window), target.pid());
    // A child window has a pid but no executable name, because the name is given only for
    // top-level windows, and a dialog counts as one.
    EXPECT_EQ(executable_name_of_window(target.child_window), "");
    EXPECT_EQ(executable_name_of_window(target.dialog_window), "x11_target");

    // The root, and a handle of 0, give 0 or an empty name instead of failing.
    EXPECT_EQ(process_id_of_window(display_.root()), 0u);
    EXPECT_EQ(root_owner_of(0), 0u);
    EXPECT_EQ(process_id_of_window(0), 0u);
    EXPECT_EQ(executable_name_of_window(0), "");
    if (GetParam()) {
        // Under openbox the client's top-level window is the frame, which has no pid of the
        // target, but whose root owner is still the client's main window.
        const WindowHandle frame = display_.top_level_of(target.main_window);
        ASSERT_NE(frame, target.main_window);
        EXPECT_EQ(process_id_of_window(frame), 0u) << "a frame would name the window manager";
        EXPECT_EQ(root_owner_of(frame), target.main_window);
    }
}

TEST_P(WindowDirectory, lists_top_level_windows_with_title_and_class) {
    // 60 bytes of class, with a three-byte character across byte 49.
    const std::string long_class = std::string(47, 'C') + "监" + std::string(10, 'D');
    X11Target plain({"--title", "监控 target"});
    // --wm-name-only sets only WM_NAME, so this title must be read as compound text; the class
    // string is 47 'C' bytes, one three-byte character and ten 'D' bytes, 60 in all, and the
    // expected class keeps only the 47 'C', so the cut drops the whole character rather than
    // splitting it.
    X11Target compound({"--wm-name-only", "--title", "héllo 监控", "--class", long_class, "--at", "300", "60"});
    ASSERT_TRUE(plain.started());
    ASSERT_TRUE(compound.started());

    // Two enumerations in a row must give equally long lists that both hold every target window,
    // so a second call neither adds duplicates nor loses entries.
    const std::vector<WindowRecord> first = list_top_level_windows();
    const std::vector<WindowRecord> second = list_top_level_windows();
    ASSERT_EQ(first.size(), second.size()) << "a second enumeration repeats nothing";

    struct Row {
        const char* shows;
        WindowHandle handle;
        uint32_t process_id;
        std::string title;
        std::string class_name;
    };
    const Row rows[] = {
        {"a UTF-8 title from _NET_WM_NAME", plain.main_window, plain.pid(), "监控 target", "X11Target"},
        {"a dialog is a top-level window", plain.dialog_window, plain.pid(), "监控 target dialog", "X11Target"},
        {"compound text in WM_NAME; the class cut before the character at byte 49", compound.main_window,
         compound.pid(), "héllo 监控", std::string(47, 'C')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        const WindowRecord* record = find_record(first, row.handle);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->process_id, row.process_id);
        // The records are expected to carry no thread id here, so 0.
        EXPECT_EQ(record->thread_id, 0u);
        EXPECT_EQ(record->title, row.title);
        EXPECT_EQ(record->class_name, row.class_name);
        EXPECT_NE(find_record(second, row.handle), nullptr);
    }
    // Child windows, and under openbox frames too, must stay out of the list; only client
    // top-level windows belong in it.
    EXPECT_EQ(find_record(first, plain.child_window), nullptr);
    if (GetParam()) {
        EXPECT_EQ(find_record(first, display_.top_level_of(plain.main_window)), nullptr) << "no frames";
    }
}

TEST_P(WindowDirectory, a_vanished_window_gives_empty_values) {
    X11Target target;
    ASSERT_TRUE(target.started());
    // Captured while the child still exists; after stop() it serves only as a screen point.
    const Point over_child = display_.centre_of(target.child_window);
    target.stop();
    ASSERT_TRUE(display_.wait_until_gone(target.main_window));

    // Every lookup on any of the three destroyed handles gives 0 or an empty name rather than an
    // error.
    for (const WindowHandle gone : {target.main_window, target.child_window, target.dialog_window}) {
        EXPECT_EQ(root_owner_of(gone), 0u);
        EXPECT_EQ(process_id_of_window(gone), 0u);
        EXPECT_EQ(executable_name_of_window(gone), "");
    }
    // Where the window was, the pointer now finds what lay beneath it.
    display_.warp_pointer(over_child);
    // Only checks that the old child is no longer reported, since what lies beneath depends on the
    // desktop.
    EXPECT_NE(window_under_cursor(), target.child_window);
}

// The picker's one-pass lookup must give exactly what the separate lookups
// give, step by step, wherever the pointer is.
TEST_P(WindowDirectory, the_pointed_process_is_what_the_separate_lookups_give) {
    X11Target target;
    // A second client without _NET_WM_PID, placed at 200,500 clear of the first target.
    X11Target no_pid({"--no-pid", "--at", "200", "500"});
    ASSERT_TRUE(target.started());
    ASSERT_TRUE(no_pid.started());
    struct Row {
        const char* shows;
        Point at;
        uint32_t process_id;
        std::string name;
    };
    const Point main_corner = display_.on_screen(target.main_window, {5, 5});
    std::vector<Row> rows = {
        {"the main window", main_corner, target.pid(), "x11_target"},
        {"a child window", display_.centre_of(target.child_window), target.pid(), "x11_target"},
        {"a dialog", display_.centre_of(target.dialog_window), target.pid(), "x11_target"},
        {"a client without _NET_WM_PID", display_.centre_of(no_pid.child_window), no_pid.pid(), "x11_target"},
        {"the bare desktop", {1270, 1010}, 0, ""},
    };
    // The title bar counts as part of the target program: the one-pass lookup must resolve it to
    // the target's pid and name, as the separate lookups do.
    if (GetParam()) {
        rows.push_back({"the title bar of a frame", {main_corner.x + 40, main_corner.y - 12}, target.pid(),
                        "x11_target"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        display_.warp_pointer(row.at);
        // Reference answer from the separate steps: owner through root_owner_of, then pid and name
        // each on their own; process_under_cursor must match it field by field and match the row,
        // and found is expected true even on the bare desktop, where pid is 0 and the name empty.
        const WindowHandle owner = root_owner_of(window_under_cursor());
        const PointedProcess pointed = process_under_cursor();
        EXPECT_TRUE(pointed.found);
        EXPECT_EQ(pointed.process_id, process_id_of_window(owner));
        EXPECT_EQ(pointed.executable_name, executable_name_of_window(owner));
        EXPECT_EQ(pointed.process_id, row.process_id);
        EXPECT_EQ(pointed.executable_name, row.name);
    }
}

// Asked of one window, the top-level test must agree with the whole list.
TEST_P(WindowDirectory, a_window_is_top_level_exactly_when_the_list_holds_it) {
    X11Target target;
    ASSERT_TRUE(target.started());
    X11Target gone({"--at", "200", "500"});
    ASSERT_TRUE(gone.started());
    gone.stop();
    // The poll that follows gives the window list up to 500 rounds of 10 ms, five seconds, to drop
    // the destroyed window, and falls through without failing if it never does.
    ASSERT_TRUE(display_.wait_until_gone(gone.main_window));
    // A window manager drops a destroyed window from its list a moment later.
    for (int round = 0; round < 500 && find_record(list_top_level_windows(), gone.main_window); ++round) {
        ::usleep(10000);
    }

    struct Row {
        const char* shows;
        WindowHandle window;
        bool top_level;
    };
    std::vector<Row> rows = {
        {"a main window", target.main_window, true},
        {"a dialog", target.dialog_window, true},
        {"a child window", target.child_window, false},
        {"the root", display_.root(), false},
        {"no window", 0, false},
        {"a vanished window", gone.main_window, false},
    };
    // A frame appears only under openbox; neither the single-window test nor the list may count it
    // as top-level.
    if (GetParam()) rows.push_back({"a frame", display_.top_level_of(target.main_window), false});
    const std::vector<WindowRecord> listed = list_top_level_windows();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        // Both answers must equal the expected flag, so is_top_level_window and the enumerated
        // list agree on each case, including 0, the root and a vanished window.
        EXPECT_EQ(platform::is_top_level_window(row.window), row.top_level);
        EXPECT_EQ(find_record(listed, row.window) != nullptr, row.top_level);
    }
}

// Runs each test once per mode, and the name generator labels the instances under_openbox and
// without_window_manager instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(X11, WindowDirectory, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("under_openbox") : std::string("without_window_manager");
                         });

}  // namespace
}  // namespace tessivo
