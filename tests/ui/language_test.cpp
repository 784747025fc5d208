// The Qt window in its two languages, in this process: Qt's translator made
// from the .ts file (compiled into the program) gives every text the table
// the Win32 window uses gives, the controls speak the language installed,
// and the chart's tooltip comes when it is asked for, over a run of a real
// child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/ui/display_check.h"
#include "ui/canvas.h"
#include "ui/language.h"
#include "ui/main_window.h"

namespace tessivo {
namespace {

// Chinese again at the end of a test, whatever it installed.
struct ChineseAfterwards {
    // The restore sits in a destructor, so it also runs when a failed ASSERT returns early from
    // the test, and the next test still starts in Chinese.
    ~ChineseAfterwards() { install_window_language(WindowLanguage::chinese); }
};

TEST(QtLanguage, TheCompiledTranslationGivesTheTablesEnglish) {
    SKIP_WITHOUT_DISPLAY();
    const ChineseAfterwards chinese;
    // When the translation cannot be installed, the comparisons below would only show untranslated
    // text, so the test stops here.
    ASSERT_TRUE(install_window_language(WindowLanguage::english)) << "the .qm is not in the program's resources";
    for (const TextEntry& entry : english_table()) {
        // Each entry is checked by two paths: Qt's translator looked up by the entry's context and
        // source, and window_text, which is what the window itself calls. Both must give the
        // table's English.
        EXPECT_EQ(QCoreApplication::translate(entry.context, entry.source).toStdString(), entry.translation)
            << entry.source;
        EXPECT_EQ(window_text(entry.source), entry.translation) << entry.source;
    }
    // Once Chinese is installed again, window_text must hand back each source unchanged, which
    // shows that no English translator is still active.
    ASSERT_TRUE(install_window_language(WindowLanguage::chinese));
    for (const TextEntry& entry : english_table()) {
        EXPECT_EQ(window_text(entry.source), entry.source) << "Chinese is the text as written";
    }
}

// Runs once per language given in INSTANTIATE_TEST_SUITE_P below.
class QtWindowLanguage : public ::testing::TestWithParam<WindowLanguage> {};

TEST_P(QtWindowLanguage, ControlsPaneAndTooltipSpeakIt) {
    SKIP_WITHOUT_DISPLAY();
    const ChineseAfterwards chinese;
    const bool english = GetParam() == WindowLanguage::english;
    ASSERT_TRUE(install_window_language(GetParam()));
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    testing::ChildProcess child(testing::support_program("memory_child"), {"4"});
    ASSERT_GT(child.pid(), 0);

    MainWindow window((logs.path() + QChar('/')).toStdString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Looks the name up among labels, then check boxes, then buttons. When no control has that
    // name it returns a text that no expectation equals, so the test fails and shows the name
    // instead of dereferencing null.
    const auto text_of = [&](const char* name) -> std::string {
        if (auto* label = window.findChild<QLabel*>(QString::fromUtf8(name))) return label->text().toStdString();
        if (auto* box = window.findChild<QCheckBox*>(QString::fromUtf8(name))) return box->text().toStdString();
        if (auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name))) {
            return button->text().toStdString();
        }
        return "(no control " + std::string(name) + ")";
    };
    EXPECT_EQ(text_of("标签2"), english ? "Name:" : "进程名:");
    EXPECT_EQ(text_of("标签1"), english ? "PID:" : "进程ID:");
    EXPECT_EQ(text_of("选择框变化时抓取"), english ? "Changes only" : "仅在变化时记录");
    EXPECT_EQ(text_of("选择框置顶"), english ? "Top" : "置顶");
    EXPECT_EQ(text_of("按钮开始监控"), english ? "Start" : "开始监控");
    EXPECT_EQ(text_of("标签用时"), english ? "Elapsed: " : "监控时间：");
    // The process-name label holds the same text in both languages.
    EXPECT_EQ(text_of("标签进程名"), "Quilvane.exe") << "a name, not a text to translate";

    window.fill_and_start(std::to_string(child.pid()), "300");
    EXPECT_EQ(text_of("按钮开始监控"), english ? "Stop" : "正在监控");
    // Two ticks called directly add records to the pane without waiting for the 300 ms timer.
    window.monitor().sampling_tick();
    window.monitor().sampling_tick();
    const std::string pane =
        window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框文本显示"))->toPlainText().toStdString();
    // With no newline in the pane, rfind gives npos, and npos + 1 wraps to 0, so the whole pane
    // counts as its last line.
    const std::string last_line = pane.substr(pane.rfind('\n') + 1);
    EXPECT_EQ(last_line.rfind(english ? "Mem:" : "内存:", 0), 0u) << last_line;
    EXPECT_EQ(pane.rfind(english ? "Tessivo2.0 memory and CPU monitor" : "Tessivo2.0 内存CPU监控", 0), 0u) << pane;

    // The tooltip, asked for over the first reading.
    auto* canvas = window.findChild<Canvas*>(QStringLiteral("画板2"));
    ASSERT_NE(canvas, nullptr);
    // FRAME_WIDTH + 1 puts the pointer just inside the frame, over the first drawable column,
    // which is where the tooltip must name reading 1.
    const QPoint at(Canvas::FRAME_WIDTH + 1, 100);
    QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
    QApplication::sendEvent(canvas, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    const std::string tooltip = QToolTip::text().toStdString();
    // The shown tooltip must be exactly what chart_tooltip_at gives for the same x, so the event
    // handler and the method cannot drift apart.
    EXPECT_EQ(tooltip, window.chart_tooltip_at(at.x()));
    EXPECT_EQ(tooltip.rfind(english ? "Memory scale: " : "内存刻度：底边 ", 0), 0u) << tooltip;
    EXPECT_NE(tooltip.find(english ? "Under the pointer: reading 1, " : "指针处：第 1 条读数，"), std::string::npos)
        << tooltip;
    QToolTip::hideText();
    window.close();
}

// The name generator gives the instances readable suffixes, english and chinese, in place of
// parameter indexes.
INSTANTIATE_TEST_SUITE_P(Both, QtWindowLanguage, ::testing::Values(WindowLanguage::chinese, WindowLanguage::english),
                         [](const ::testing::TestParamInfo<WindowLanguage>& info) {
                             return info.param == WindowLanguage::english ? "english" : "chinese";
                         });

}  // namespace
}  // namespace tessivo
