// The Windows window services against a window that a child process shows:
// found by enumeration, resolved to its process and thread, found under the
// cursor. Creating a window needs a display; without one the tests skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "probes/platform.h"
#include "probes/window_directory.h"
#include "tests/support/windows_child.h"

namespace tessivo {
namespace {

using testing::WindowsChild;

// A child showing a window titled uniquely for this test.
class WindowChild : public ::testing::Test {
protected:
    void SetUp() override {
        title_ = "tessivo target " + std::to_string(GetCurrentProcessId()) + " " +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The title is widened byte by byte, so it has to stay ASCII for the child's window to
        // carry exactly the text that find_by_title compares.
        child_.emplace(L"windows_child.exe",
                       std::vector<std::wstring>{L"window", std::wstring(title_.begin(), title_.end())});
        ASSERT_TRUE(child_->started());
        // The popup is made last: once it is listed, so are the others.
        for (int i = 0; i < 200 && !popup_; ++i) {
            // A child that has ended cannot show its window; the test skips at once instead of
            // waiting out the remaining polls.
            if (!child_->running()) {
                GTEST_SKIP() << "no window can be made here (no display; the child ended with status "
                             << child_->exit_code() << ")";
            }
            // At most 200 tries 50 ms apart, about ten seconds in all.
            popup_ = find_by_title(title_ + " popup");
            if (!popup_) Sleep(50);
        }
        // A fatal failure in SetUp stops it, and gtest then does not run the test body.
        ASSERT_TRUE(popup_) << "the child's windows never showed";
        top_ = find_by_title(title_);
        ASSERT_TRUE(top_);
    }

    // Each call takes a fresh enumeration and returns the first record whose title matches
    // exactly.
    static std::optional<WindowRecord> find_by_title(const std::string& title) {
        for (const WindowRecord& record : list_top_level_windows()) {
            if (record.title == title) return record;
        }
        return std::nullopt;
    }

    // WindowHandle holds the HWND as an integer; both casts pass through uintptr_t, so the two
    // helpers undo each other.
    static WindowHandle handle_of(HWND window) {
        return static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window));
    }
    static HWND window_of(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }

    std::string title_;
    std::optional<WindowsChild> child_;
    std::optional<WindowRecord> top_;
    std::optional<WindowRecord> popup_;
};

TEST_F(WindowChild, EnumerationFindsItWithItsProcessThreadAndClass) {
    EXPECT_EQ(top_->process_id, static_cast<uint32_t>(child_->pid()));
    EXPECT_EQ(top_->thread_id, child_->main_thread_id());
    EXPECT_EQ(top_->class_name, "TessivoTestTarget");
    EXPECT_EQ(process_id_of_window(top_->handle), static_cast<uint32_t>(child_->pid()));
    EXPECT_EQ(thread_id_of_window(top_->handle), child_->main_thread_id());
    EXPECT_EQ(executable_name_of_window(top_->handle), "windows_child.exe");
    // The owned popup is a top-level window too; its root owner is the main one.
    EXPECT_EQ(popup_->process_id, static_cast<uint32_t>(child_->pid()));
    EXPECT_EQ(root_owner_of(popup_->handle), top_->handle);
}

TEST_F(WindowChild, AChildWindowResolvesThroughItsRootOwner) {
    // With a null child-after argument this finds the first STATIC child of the main window, the
    // control that covers its client area.
    const HWND inner = FindWindowExW(window_of(top_->handle), nullptr, L"STATIC", nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(executable_name_of_window(handle_of(inner)), "") << "not a top-level window";
    EXPECT_EQ(root_owner_of(handle_of(inner)), top_->handle);
    EXPECT_EQ(process_id_of_window(handle_of(inner)), static_cast<uint32_t>(child_->pid()));
}

TEST_F(WindowChild, TheWindowUnderTheCursorIsFound) {
    RECT area{};
    ASSERT_TRUE(GetWindowRect(window_of(top_->handle), &area));
    // Over the child control, which covers the middle of the client area.
    if (!SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2)) {
        GTEST_SKIP() << "the cursor cannot be moved here";
    }
    // This may be the STATIC control instead of the frame, so the check goes through its root
    // owner.
    const WindowHandle under = window_under_cursor();
    ASSERT_NE(under, 0u);
    EXPECT_EQ(root_owner_of(under), top_->handle);
    EXPECT_EQ(process_id_of_window(root_owner_of(under)), static_cast<uint32_t>(child_->pid()));
}

TEST_F(WindowChild, TopLevelWindowsAreToldWithoutAList) {
    const HWND inner = FindWindowExW(window_of(top_->handle), nullptr, L"STATIC", nullptr);
    ASSERT_NE(inner, nullptr);
    // Answered for one handle without calling list_top_level_windows.
    EXPECT_TRUE(platform::is_top_level_window(top_->handle));
    EXPECT_TRUE(platform::is_top_level_window(popup_->handle));
    EXPECT_FALSE(platform::is_top_level_window(handle_of(inner)));
    // Handle 0 is the empty value, and it counts as not top-level.
    EXPECT_FALSE(platform::is_top_level_window(0));
}

TEST_F(WindowChild, ThePointedWindowComesWithItsOwnerAndProcess) {
    RECT area{};
    ASSERT_TRUE(GetWindowRect(window_of(top_->handle), &area));
    if (!SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2)) {
        GTEST_SKIP() << "the cursor cannot be moved here";
    }
    const platform::PointedWindow pointed = platform::pointed_window();
    EXPECT_NE(pointed.window, 0u);
    EXPECT_EQ(pointed.owner, top_->handle);
    EXPECT_EQ(pointed.owner_process_id, static_cast<uint32_t>(child_->pid()));
    EXPECT_TRUE(pointed.owner_is_top_level);
    const PointedProcess shown = process_under_cursor();
    EXPECT_TRUE(shown.found);
    EXPECT_EQ(shown.process_id, static_cast<uint32_t>(child_->pid()));
    EXPECT_EQ(shown.executable_name, "windows_child.exe");
}

TEST_F(WindowChild, AClosedWindowHasNoProcess) {
    // The handle is copied first, so the same number can still be asked about after release; each
    // query must then answer as it does for no window.
    const WindowHandle handle = top_->handle;
    child_->release();
    EXPECT_EQ(process_id_of_window(handle), 0u);
    EXPECT_EQ(thread_id_of_window(handle), 0u);
    EXPECT_EQ(executable_name_of_window(handle), "");
    EXPECT_FALSE(find_by_title(title_));
}

// The program's own shown window, as the window of the tool is.
TEST(Windows, OwnWindowIsKeptAboveAndLetGo) {
    // A visible STATIC window, 200 by 100 at (50, 50), owned by the test process itself.
    const HWND window = CreateWindowExW(0, L"STATIC", L"tessivo keep above", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                        200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) GTEST_SKIP() << "no window can be made here (no display; error " << GetLastError() << ")";
    // Reads WS_EX_TOPMOST directly from the window, so each check does not rest on the return
    // value of keep_window_above.
    const auto topmost = [&] { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    const WindowHandle handle = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window));
    EXPECT_FALSE(topmost());
    EXPECT_TRUE(keep_window_above(handle, true));
    EXPECT_TRUE(topmost());
    EXPECT_TRUE(keep_window_above(handle, false));
    EXPECT_FALSE(topmost());
    // Set again, so that the call after DestroyWindow would have a change to make; its false then
    // comes from the window being gone.
    EXPECT_TRUE(keep_window_above(handle, true));
    EXPECT_TRUE(topmost());
    DestroyWindow(window);
    EXPECT_FALSE(keep_window_above(handle, false)) << "a window that is gone: nothing is asked";
    EXPECT_FALSE(keep_window_above(0, true)) << "no window: nothing is asked";
}

// Handle 0 yields the zero or empty answer from every query.
TEST(Windows, HandleZeroIsNoWindow) {
    EXPECT_EQ(process_id_of_window(0), 0u);
    EXPECT_EQ(thread_id_of_window(0), 0u);
    EXPECT_EQ(root_owner_of(0), 0u);
    EXPECT_EQ(executable_name_of_window(0), "");
}

// Requires two back-to-back enumerations to list the same handles in the same order.
TEST(Windows, TwoEnumerationsInARowAgree) {
    const std::vector<WindowRecord> first = list_top_level_windows();
    const std::vector<WindowRecord> second = list_top_level_windows();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].handle, second[i].handle);
}

}  // namespace
}  // namespace tessivo
