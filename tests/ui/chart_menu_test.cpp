// The chart's right-click menu on the real window: the run's verdict from its
// log, the log folder opened, the run's picture written beside the log.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "monitor/chart.h"
#include "monitor/log_reader.h"
#include "tests/support/child_process.h"
#include "trend/plot.h"
#include "ui/canvas.h"
#include "ui/main_window.h"
#include "ui/run_verdict.h"

namespace tessivo {
namespace {

class ChartMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("DISPLAY").isEmpty()) {
            GTEST_SKIP() << "no display (DISPLAY is not set): the window needs an X server";
        }
        ASSERT_TRUE(log_dir_.isValid());
        open_window();
    }
    // A window whose runs are stamped with `clock` (none: the local time).
    void open_window(Clock clock = {}) {
        if (window_) window_->close();
        window_ = std::make_unique<MainWindow>((log_dir_.path() + QChar('/')).toStdString(), std::move(clock));
        window_->set_opener([this](const std::string& path) {
            opened_.push_back(path);
            return true;
        });
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        if (window_) {
            window_->close();
            window_.reset();
        }
    }

    // Right-clicks the visible canvas and returns the menu that pops up.
    QMenu* right_click_chart() {
        // A menu closed before is deleted later: let that happen first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* canvas = window_->findChild<Canvas*>(QStringLiteral("画板2"));
        EXPECT_NE(canvas, nullptr);
        const QPoint at(100, 50);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &event);
        QMenu* menu = window_->findChild<QMenu*>(QStringLiteral("图表菜单"));
        if (menu != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        }
        return menu;
    }

    static std::vector<QAction*> items(QMenu* menu) {
        std::vector<QAction*> found;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) found.push_back(action);
        }
        return found;
    }

    QTemporaryDir log_dir_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> opened_;
};

TEST_F(ChartMenuTest, BeforeAnyRunThereIsNoVerdictAndNothingToPlot) {
    QMenu* menu = right_click_chart();
    ASSERT_NE(menu, nullptr);
    const std::vector<QAction*> actions = items(menu);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]->text().toStdString(), "内存趋势：尚无监控记录");
    EXPECT_EQ(actions[1]->text().toStdString(), OPEN_LOG_FOLDER_TEXT);
    EXPECT_EQ(actions[2]->text().toStdString(), PLOT_RUN_TEXT);
    EXPECT_FALSE(actions[2]->isEnabled());
    actions[1]->trigger();
    EXPECT_EQ(opened_, std::vector<std::string>{(log_dir_.path() + QChar('/')).toStdString()});
    menu->close();
}

TEST_F(ChartMenuTest, DuringARunItTellsTheVerdictSoFarAndPlotsTheRunBesideItsLog) {
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")});
    ASSERT_TRUE(child.waitForStarted());
    window_->fill_and_start(std::to_string(child.processId()), "100000");  // ticks only by hand
    for (int i = 0; i < 3; ++i) window_->monitor().sampling_tick();
    const std::string log_path = window_->monitor().state().log_path;
    ASSERT_FALSE(log_path.empty());

    QMenu* menu = right_click_chart();
    ASSERT_NE(menu, nullptr);
    std::vector<QAction*> actions = items(menu);
    ASSERT_GE(actions.size(), 4u);
    // Four entries within a second or two: too few to tell, for memory and
    // for what the process holds beside it (read once: 2 s must pass between reads).
    EXPECT_EQ(actions[0]->text().toStdString(), "内存趋势：时间太短（仅 4 条读数，至少需要 10 条）");
    EXPECT_EQ(actions[1]->text().toStdString(), "线程数：时间太短，当前 1");
    for (std::size_t at = 1; at + 2 < actions.size(); ++at) {
        EXPECT_NE(actions[at]->text().toStdString().find("：时间太短，当前 "), std::string::npos)
            << actions[at]->text().toStdString();
    }
    EXPECT_EQ(actions[actions.size() - 2]->text().toStdString(), OPEN_LOG_FOLDER_TEXT);
    ASSERT_TRUE(actions.back()->isEnabled());
    actions.back()->trigger();
    menu->close();

    const std::string picture = picture_path_for(log_path);
    EXPECT_EQ(opened_, std::vector<std::string>{picture});
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture), "PNG"));
    EXPECT_EQ(image.size(), QSize(1200, 600));
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));  // the chart's black
    bool memory_drawn = false;
    const Rgb memory = plot_colours(true).memory;  // the picture's memory on black
    for (int y = 0; y < image.height() && !memory_drawn; ++y) {
        for (int x = 0; x < image.width() && !memory_drawn; ++x) {
            memory_drawn = image.pixel(x, y) == qRgb(memory.red, memory.green, memory.blue);
        }
    }
    EXPECT_TRUE(memory_drawn);

    // Stopped, the menu still speaks of the last run.
    window_->findChild<QPushButton*>(QStringLiteral("按钮开始监控"))->click();
    menu = right_click_chart();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(items(menu).back()->isEnabled());
    EXPECT_EQ(items(menu)[0]->text().toStdString(), "内存趋势：时间太短（仅 4 条读数，至少需要 10 条）");
    EXPECT_EQ(items(menu).size(), actions.size());
    menu->close();
    child.kill();
    child.waitForFinished();
}

// The window reads what its process holds beside each reading: a child that
// starts a thread every 5 ms is told growing in threads, under the memory
// verdict, and no other resource is.
TEST_F(ChartMenuTest, ItTellsTheVerdictsOfWhatTheRunsProcessHolds) {
    testing::ChildProcess child(testing::support_program("resource_leak_child"), {"threads", "5"});
    ASSERT_GT(child.pid(), 0);
    // Two minutes of readings 3 s apart on the clock the run is stamped
    // with, taken in a second or two.
    double now_s = clock_seconds({2026, 12, 13, 9, 0, 0});
    open_window([&now_s] { return clock_time(now_s); });
    window_->fill_and_start(std::to_string(child.pid()), "100000");  // ticks only by hand
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(20);
        now_s += 3;
        window_->monitor().sampling_tick();
    }
    window_->findChild<QPushButton*>(QStringLiteral("按钮开始监控"))->click();  // stopped: still of this run

    QMenu* menu = right_click_chart();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (QAction* action : items(menu)) texts.push_back(action->text().toStdString());
    menu->close();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0].rfind("内存趋势：", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("线程数：增长 +", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find("/小时（95% 区间 +"), std::string::npos) << texts[1];
    const std::vector<std::string> resources(texts.begin() + 2, texts.end() - 2);
    for (const std::string& text : resources) {
        const bool other_resource_grows = text.find("：增长") != std::string::npos &&
                                          text.rfind("匿名映射", 0) != 0 && text.rfind("堆", 0) != 0;
        EXPECT_FALSE(other_resource_grows) << text;  // the threads' stacks may grow the memory kinds
    }
    EXPECT_EQ(texts[texts.size() - 2], OPEN_LOG_FOLDER_TEXT);
}

}  // namespace
}  // namespace tessivo
