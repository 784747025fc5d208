// The on-top box under a window manager: the window is kept above others or
// let go, and it stays the same X window throughout (a tool that holds its id
// keeps it, nothing flickers).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "tests/support/x11_target_process.h"
#include "tests/ui/display_check.h"
#include "tests/ui/picker_x11_driver.h"
#include "ui/main_window.h"

namespace tessivo {
namespace {

using testing::X11Driver;
using testing::X11Target;

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Event processing until the effect shows; the bound only keeps a broken
// build from hanging, it is not a measurement.
bool settle_until(const std::function<bool()>& effect) {
    for (int round = 0; round < 400; ++round) {
        if (effect()) return true;
        QTest::qWait(10);
    }
    return effect();
}

class OnTop : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        if (QGuiApplication::platformName() != q("xcb")) GTEST_SKIP() << "Qt does not run on X11 here";
        if (!driver_.open()) GTEST_SKIP() << "no X server answers on $DISPLAY";
        if (!driver_.window_manager_running()) GTEST_SKIP() << "openbox could not be started";
        ASSERT_TRUE(log_dir_.isValid());
        window_ = std::make_unique<MainWindow>(log_dir_.path().toStdString() + "/");
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override { window_.reset(); }

    X11Driver driver_{true};
    QTemporaryDir log_dir_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(OnTop, TogglingKeepsTheSameWindowAndPutsItAboveAnotherOrNot) {
    X11Target other;
    ASSERT_TRUE(other.started());
    auto* box = window_->findChild<QCheckBox*>(q("选择框置顶"));
    ASSERT_NE(box, nullptr);
    const uint64_t id = window_->winId();
    struct Step {
        const char* shows;
        bool click;
        bool above;
    };
    const Step steps[] = {
        {"on from the start", false, true},
        {"taken out of the top layer", true, false},
        {"put back", true, true},
        {"out again", true, false},
        {"back again", true, true},
    };
    for (const Step& step : steps) {
        if (step.click) QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_EQ(box->isChecked(), step.above) << step.shows;
        EXPECT_EQ(window_->winId(), id) << step.shows << ": the window was made anew";
        EXPECT_TRUE(window_->isVisible()) << step.shows;
        EXPECT_EQ(static_cast<bool>(window_->windowFlags() & Qt::WindowStaysOnTopHint), step.above) << step.shows;
        EXPECT_TRUE(settle_until([&] { return driver_.marked_above(id) == step.above; })) << step.shows;
        // Only a window kept above stays over another one that is activated.
        driver_.activate(other.main_window);
        EXPECT_TRUE(settle_until([&] { return driver_.stacked_above(id, other.main_window) == step.above; }))
            << step.shows;
    }
}

}  // namespace
}  // namespace tessivo
