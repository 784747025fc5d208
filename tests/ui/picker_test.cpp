// The picker in the real window under a real X server, driven by the real
// pointer (XTest), once without a window manager and once under openbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "probes/window_directory.h"
#include "tests/support/x11_target_process.h"
#include "tests/ui/display_check.h"
#include "tests/ui/picker_x11_driver.h"
#include "ui/main_window.h"

namespace tessivo {
namespace {

using testing::ScreenPoint;
using testing::X11Driver;
using testing::X11Target;

// Widget object names are UTF-8 literals, and fromUtf8 turns them into the QString that findChild
// compares against.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Rounds of event processing before a test gives up on an effect; a bound
// against hanging, not a measurement.
constexpr int ROUNDS = 400;

// Checks before each 10 ms wait and once more after the last one, so an effect that arrives during
// the final wait still counts; the worst case is about 400 × 10 ms = 4 s.
bool settle_until(const std::function<bool()>& effect) {
    for (int round = 0; round < ROUNDS; ++round) {
        if (effect()) return true;
        QTest::qWait(10);
    }
    return effect();
}

// readlink does not null-terminate, so only the returned length is used. On failure the length is
// -1 and the string is empty; rfind then gives npos, npos + 1 wraps to 0, and the result is empty
// rather than a crash.
std::string own_executable_name() {
    char path[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string full(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return full.substr(full.rfind('/') + 1);
}

// The parameter selects openbox (true) or no window manager (false). Without a display, off xcb,
// with no X server, or (only when the parameter is true) without openbox, the test skips instead
// of failing.
class Picker : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        if (QGuiApplication::platformName() != q("xcb")) GTEST_SKIP() << "Qt does not run on X11 here";
        if (!driver_.open()) GTEST_SKIP() << "no X server answers on $DISPLAY";
        if (GetParam() && !driver_.window_manager_running()) GTEST_SKIP() << "openbox could not be started";
        ASSERT_TRUE(log_dir_.isValid());
        // The main window writes its logs under the temporary directory; the path must end in a
        // slash because the window appends file names to it.
        window_ = std::make_unique<MainWindow>(log_dir_.path().toStdString() + "/");
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The widgets are found by object name, and the ASSERT in SetUp ends the test before any
        // of them is used as null.
        box_ = window_->findChild<QLabel*>(q("图片框1"));
        id_box_ = window_->findChild<QLineEdit*>(q("编辑框进程ID"));
        name_label_ = window_->findChild<QLabel*>(q("标签进程名"));
        ASSERT_TRUE(box_ != nullptr && id_box_ != nullptr && name_label_ != nullptr);
    }
    void TearDown() override {
        // Releases the button while the window still exists, so the window sees the drag end. The
        // driver's own destructor also releases, but driver_ is destroyed after window_.
        if (window_ && window_->monitor().state().picker_dragging != 0) driver_.release_left();
        window_.reset();
    }

    // XTest works in root coordinates, so widget-local points are mapped to global ones first.
    ScreenPoint on_screen(QWidget* widget, QPoint inside) {
        const QPoint global = widget->mapToGlobal(inside);
        return {global.x(), global.y()};
    }
    ScreenPoint finder_centre() { return on_screen(box_, box_->rect().center()); }
    bool dragging() { return window_->monitor().state().picker_dragging != 0; }

    // The 20 ms wait lets the move arrive before the press, so the press lands on the finder and
    // not wherever the pointer was before.
    void press_on_finder() {
        driver_.move_pointer(finder_centre());
        QTest::qWait(20);
        driver_.press_left();
        ASSERT_TRUE(settle_until([this] { return dragging(); }));
    }
    // Moves onto the point until the boxes show the expected process; the
    // pointer nudges by a pixel each round, since only moves look anything up.
    bool drag_until(ScreenPoint to, const std::function<bool()>& effect) {
        // Round 0 moves to to.x, round 1 to to.x + 1, and so on, so every round is a real motion
        // even when the pointer is already there. Unlike settle_until, no final check follows the
        // last round.
        for (int round = 0; round < ROUNDS; ++round) {
            driver_.move_pointer({to.x + round % 2, to.y});
            QTest::qWait(10);
            if (effect()) return true;
        }
        return false;
    }
    // Both widgets must match. The bare desktop, for example, is id 0 and name "", which means the
    // id box shows "0" and the label is empty.
    bool shows(uint32_t process_id, const std::string& name) {
        return id_box_->text() == QString::number(process_id) && name_label_->text() == QString::fromStdString(name);
    }
    // Idle means all five at once: no drag, the finder image back in its box, no widget grabbing
    // the mouse, no override cursor, and no cursor set on the box.
    bool idle_again() {
        return !dragging() && !box_->pixmap().isNull() && QWidget::mouseGrabber() == nullptr &&
               QGuiApplication::overrideCursor() == nullptr && !box_->testAttribute(Qt::WA_SetCursor);
    }

    // The fixture is built per test, so openbox is only asked for in the under_openbox instance.
    X11Driver driver_{GetParam()};
    QTemporaryDir log_dir_;
    std::unique_ptr<MainWindow> window_;
    QLabel* box_ = nullptr;
    QLineEdit* id_box_ = nullptr;
    QLabel* name_label_ = nullptr;
};

// A real X client that sets no _NET_WM_PID, killed when the test ends.
class Xlogo {
public:
    // The start result is not checked here; a failed start leaves processId() at 0, which the test
    // asserts against.
    Xlogo() {
        process_.start(q("xlogo"), {q("-geometry"), q("160x160+60+40")});
        process_.waitForStarted();
    }
    ~Xlogo() {
        process_.kill();
        process_.waitForFinished();
    }
    uint32_t pid() const { return static_cast<uint32_t>(process_.processId()); }

private:
    QProcess process_;
};

TEST_P(Picker, a_drag_shows_the_process_of_each_window_it_passes) {
    // Clear of the tool's window, which stays on top in the screen's centre.
    X11Target target({"--at", "900", "40"});
    ASSERT_TRUE(target.started());
    Xlogo xlogo;
    ASSERT_NE(xlogo.pid(), 0u);

    struct Row {
        const char* shows;
        ScreenPoint at;
        uint32_t process_id;
        std::string name;
    };
    // The tool's own window must stay the last row: the expectation after the release relies on
    // the last move having written it.
    const Row rows[] = {
        {"a child window of another program", driver_.centre_of(target.child_window), target.pid(), "x11_target"},
        {"a dialog of that program", driver_.centre_of(target.dialog_window), target.pid(), "x11_target"},
        {"a client without _NET_WM_PID", {140, 120}, xlogo.pid(), "xlogo"},
        {"the tool's own window", on_screen(window_.get(), {60, 320}),
         static_cast<uint32_t>(QCoreApplication::applicationPid()), own_executable_name()},
    };
    // One press serves every row, so the rows are passes of a single drag.
    press_on_finder();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        EXPECT_TRUE(drag_until(row.at, [&] { return shows(row.process_id, row.name); }))
            << "box " << id_box_->text().toStdString() << ", label " << name_label_->text().toStdString();
        EXPECT_TRUE(dragging());
        // While dragging, the finder image is carried as the cursor, so the box is empty.
        EXPECT_TRUE(box_->pixmap().isNull()) << "the finder is lifted out of its box";
    }
    driver_.release_left();
    EXPECT_TRUE(settle_until([this] { return idle_again(); }));
    // The release itself writes nothing; the id and name remain those of the last row.
    EXPECT_TRUE(shows(static_cast<uint32_t>(QCoreApplication::applicationPid()), own_executable_name()))
        << "a release keeps what the last move wrote";
}

TEST_P(Picker, moves_without_a_press_change_nothing) {
    X11Target target({"--at", "900", "40"});
    ASSERT_TRUE(target.started());
    const QString id_before = id_box_->text();
    const QString name_before = name_label_->text();
    // Finder, target window, then finder again, with no button down; 50 ms each gives any wrongly
    // triggered lookup time to show.
    for (const ScreenPoint at : {finder_centre(), driver_.centre_of(target.main_window), finder_centre()}) {
        driver_.move_pointer(at);
        QTest::qWait(50);
    }
    EXPECT_EQ(id_box_->text(), id_before);
    EXPECT_EQ(name_label_->text(), name_before);
    EXPECT_TRUE(idle_again());
}

TEST_P(Picker, the_finder_and_pointer_are_lifted_for_a_drag_and_put_back_after) {
    ASSERT_TRUE(idle_again());
    press_on_finder();
    EXPECT_TRUE(box_->pixmap().isNull());
    EXPECT_EQ(QWidget::mouseGrabber(), box_);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    // During the drag the cursor is a 32×32 bitmap with hot spot (3, 2), and the same 32×32 image
    // returns to the box afterwards.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(3, 2));
    EXPECT_EQ(QGuiApplication::overrideCursor()->pixmap().size(), QSize(32, 32));
    driver_.release_left();
    EXPECT_TRUE(settle_until([this] { return idle_again(); }));
    EXPECT_EQ(box_->pixmap().size(), QSize(32, 32));
}

TEST_P(Picker, a_drag_whose_release_never_arrives_ends_all_the_same) {
    X11Target target({"--at", "900", "40"});
    ASSERT_TRUE(target.started());
    struct Row {
        const char* shows;
        std::function<void()> end_the_grab;
    };
    const Row rows[] = {
        {"Escape during the drag", [this] { driver_.press_escape(); }},
        // The server ends a grab whose window is unmapped; the release then
        // lands on the other program.
        {"the grab taken away, the button let go elsewhere",
         [this] {
             // Unmapping from another client ends the grab the window held, so the release that
             // follows reaches the window under the pointer and not the tool.
             driver_.unmap_and_map(window_->winId());
             driver_.release_left();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        press_on_finder();
        // The drag must have reached the target before the grab is ended, so that the next check
        // can tell the result was kept.
        ASSERT_TRUE(drag_until(driver_.centre_of(target.main_window), [&] { return shows(target.pid(), "x11_target"); }));
        row.end_the_grab();
        EXPECT_TRUE(settle_until([this] { return idle_again(); }));
        EXPECT_TRUE(shows(target.pid(), "x11_target"));
        // After Escape the button is still down at the server; releasing it keeps the next row's
        // press a real press.
        driver_.release_left();
        // The second row unmapped the window, so it must be exposed again before the next press on
        // the finder.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
}

TEST_P(Picker, a_running_monitor_follows_the_process_the_finder_is_dropped_on) {
    X11Target target({"--at", "900", "40"});
    ASSERT_TRUE(target.started());
    QProcess first;
    first.start(q("/bin/sleep"), {q("1000")});
    ASSERT_TRUE(first.waitForStarted());
    auto* start = window_->findChild<QPushButton*>(q("按钮开始监控"));
    auto* interval = window_->findChild<QLineEdit*>(q("编辑框速度"));
    auto* records = window_->findChild<QPlainTextEdit*>(q("编辑框文本显示"));
    ASSERT_TRUE(start != nullptr && interval != nullptr && records != nullptr);
    // Each reading adds one marker to the records, so the count grows by one per reading.
    const auto record_count = [records] { return records->toPlainText().count(q("内存:")); };

    interval->setText(q("100"));
    id_box_->setText(QString::number(first.processId()));
    start->click();
    // Two readings show the run is following the first process before the drag begins.
    ASSERT_TRUE(settle_until([&] { return record_count() >= 2; }));

    press_on_finder();
    ASSERT_TRUE(drag_until(driver_.centre_of(target.main_window), [&] { return shows(target.pid(), "x11_target"); }));
    const QString switched = q("已改为监控进程") + QString::number(target.pid());
    // Passing over a window only updates the boxes; the switch message names the new pid and
    // appears only on release.
    EXPECT_FALSE(records->toPlainText().contains(switched)) << "a window passed over is not followed";
    driver_.release_left();
    ASSERT_TRUE(settle_until([this] { return idle_again(); }));
    EXPECT_TRUE(records->toPlainText().contains(switched)) << "the drop moves the run";

    // The first process gone, readings still come: they are the picked one's.
    first.kill();
    first.waitForFinished();
    const auto before = record_count();
    // Three more readings after the first process is killed can only come from the picked process.
    EXPECT_TRUE(settle_until([&] { return record_count() >= before + 3; }));
    start->click();
}

// Windows come, go and change hands under a pointer that stays put: every
// move shows what a fresh lookup of the window directory gives at that moment,
// and that is the process the screen holds there.
TEST_P(Picker, a_drag_shows_a_fresh_lookup_while_windows_come_go_and_change_hands) {
    QProcess sleeper;
    sleeper.start(q("/bin/sleep"), {q("1000")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const auto sleeper_pid = static_cast<uint32_t>(sleeper.processId());
    X11Target elsewhere({"--at", "900", "40"});
    ASSERT_TRUE(elsewhere.started());
    // Clear of the tool's window; inside the main window of `under`, once it exists.
    const ScreenPoint spot{200, 680};
    std::unique_ptr<X11Target> under;

    struct Row {
        const char* shows;
        std::function<void()> change;
        std::function<uint32_t()> process_id;  // what the screen holds at the spot
        std::string name;
    };
    // The rows run in order on one drag and each builds on the last; under exists from the second
    // row on, which the later lambdas rely on.
    const Row rows[] = {
        {"the bare desktop", [] {}, [] { return 0u; }, ""},
        {"a window appears under the pointer",
         [&] { under = std::make_unique<X11Target>(std::vector<std::string>{"--at", "60", "560"}); },
         [&] { return under->pid(); }, "x11_target"},
        {"its _NET_WM_PID names another process",
         [&] { driver_.set_window_process_id(under->main_window, sleeper_pid); }, [&] { return sleeper_pid; },
         "sleep"},
        {"it becomes the dialog of another program's window",
         [&] { driver_.set_transient_for(under->main_window, elsewhere.main_window); },
         [&] { return elsewhere.pid(); }, "x11_target"},
        {"it vanishes", [&] { under->stop(); }, [] { return 0u; }, ""},
    };
    press_on_finder();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shows);
        // Each change is made while the button is still down, so the drag must pick it up on a
        // later move.
        row.change();
        uint32_t fresh_id = 0;
        std::string fresh_name;
        const bool shown = drag_until(spot, [&] {
            // The lookup is repeated every round, so the expected row and what the screen holds
            // are both checked at the same moment as the boxes.
            const WindowHandle owner = root_owner_of(window_under_cursor());
            fresh_id = process_id_of_window(owner);
            fresh_name = executable_name_of_window(owner);
            return fresh_id == row.process_id() && fresh_name == row.name && shows(fresh_id, fresh_name);
        });
        EXPECT_TRUE(shown) << "box " << id_box_->text().toStdString() << ", label "
                           << name_label_->text().toStdString() << "; fresh lookup " << fresh_id << ", "
                           << fresh_name;
    }
    driver_.release_left();
    EXPECT_TRUE(settle_until([this] { return idle_again(); }));
    sleeper.kill();
    sleeper.waitForFinished();
}

// The names produce suite instances such as X11/Picker.name/without_window_manager and
// X11/Picker.name/under_openbox.
INSTANTIATE_TEST_SUITE_P(X11, Picker, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("under_openbox") : std::string("without_window_manager");
                         });

}  // namespace
}  // namespace tessivo
