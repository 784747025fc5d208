// The real window under a real X server, bound to the real monitor and probes,
// watching real child processes.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/ui/display_check.h"
#include "text/gbk.h"
#include "ui/canvas.h"

namespace tessivo {
namespace {

// Makes a QString from UTF-8 bytes. Every Chinese object name and expected text below goes through
// it.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Processes events until the condition holds; false when it never did. The
// limit only keeps a broken build from hanging, it is not a measurement.
bool wait_until(const std::function<bool()>& condition, int limit_ms = 20000) {
    // The limit only bounds the wait. Each qWait(5) also processes events, so the window's timers
    // and repaints run between checks.
    QDeadlineTimer deadline(limit_ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// Scans the top-level widgets for message boxes that are visible. A modal box the window has
// opened is found here while its event loop runs.
std::vector<QMessageBox*> open_message_boxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// A real target: /bin/sleep, killed when the test ends.
class ChildProcess {
public:
    // Waits for the start, so id_text gives the real process id; QProcess reports 0 for a process
    // that is not running.
    ChildProcess() {
        process_.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")});
        process_.waitForStarted();
    }
    ~ChildProcess() {
        // Kills the child and then collects it, so no process is left over for the next test.
        process_.kill();
        process_.waitForFinished();
    }
    QString id_text() const { return QString::number(process_.processId()); }

private:
    QProcess process_;
};

// Each test gets a fresh window whose logs go to a temporary folder of its own. SetUp skips
// without a display, and then window_ stays null, which TearDown allows for.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(log_dir_.isValid());
        // The window is given the folder path with a trailing '/'.
        window_ = std::make_unique<MainWindow>(log_folder());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        if (window_) window_->close();
        window_.reset();
    }

    std::string log_folder() const { return (log_dir_.path() + QChar('/')).toStdString(); }

    template <class Control>
    Control* control(const char* name) {
        // A missing control is reported with its name but null is still returned. Callers that
        // dereference the result ASSERT on it first where they can.
        auto* found = window_->findChild<Control*>(q(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QLineEdit* process_id_box() { return control<QLineEdit>("编辑框进程ID"); }
    QLineEdit* interval_box() { return control<QLineEdit>("编辑框速度"); }
    QPushButton* start_button() { return control<QPushButton>("按钮开始监控"); }
    QPlainTextEdit* record_box() { return control<QPlainTextEdit>("编辑框文本显示"); }
    QLabel* label(const char* name) { return control<QLabel>(name); }

    // Starts a run on the child with the given interval text.
    void start_run(const ChildProcess& child, const char* interval) {
        process_id_box()->setText(child.id_text());
        interval_box()->setText(q(interval));
        start_button()->click();
        // The button reads 正在监控 only once the run has actually started.
        ASSERT_EQ(start_button()->text(), q("正在监控"));
    }

    QStringList log_files() const {
        // The window's logs are the .txt files in the folder; the tests count them and read the
        // first one.
        return QDir(log_dir_.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    }

    QTemporaryDir log_dir_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, EveryControlSitsAtItsPlaceWithItsSize) {
    struct Place {
        const char* name;
        QRect geometry;
    };
    const Place places[] = {
        {"图片框1", {273, 38, 35, 35}},       {"画板2", {1, 105, 480, 207}},
        {"标签用时", {3, 338, 325, 25}},      {"选择框变化时抓取", {171, 75, 117, 26}},
        {"选择框置顶", {346, 340, 48, 24}},   {"标签初始cpu", {183, 312, 181, 25}},
        {"标签初始内存", {3, 312, 181, 25}},  {"按钮开始监控", {401, 331, 80, 32}},
        {"编辑框速度", {58, 74, 62, 25}},     {"标签进程名", {58, 5, 254, 32}},
        {"标签2", {3, 12, 48, 25}},           {"编辑框进程ID", {58, 43, 160, 25}},
        {"标签1", {3, 43, 48, 25}},           {"标签4", {3, 74, 165, 25}},
        {"编辑框文本显示", {312, 4, 167, 98}}, {"画板1", {1, 105, 480, 207}},
    };
    // The window is expected to place every control at fixed pixel geometry, and each entry is
    // checked against it.
    for (const Place& place : places) {
        auto* widget = control<QWidget>(place.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
        // 画板1 has the same geometry as 画板2 but stays hidden: it is the canvas drawn into, and 画板2
        // is the one shown.
        EXPECT_EQ(widget->isVisible(), std::string_view(place.name) != "画板1") << place.name;
    }
    EXPECT_EQ(window_->size(), QSize(CLIENT_WIDTH, CLIENT_HEIGHT));
}

TEST_F(MainWindowTest, StartsWithTheLayoutsTextsChecksColoursAndFonts) {
    struct Text {
        const char* name;
        const char* text;
    };
    const Text texts[] = {
        {"标签用时", "监控时间："},       {"标签初始cpu", "初始cpu："},
        {"标签初始内存", "初始内存："},   {"标签进程名", "Quilvane.exe"},
        {"标签2", "进程名:"},             {"标签1", "进程ID:"},
        {"标签4", "速度:             毫秒"},
    };
    for (const Text& text : texts) {
        EXPECT_EQ(label(text.name)->text(), q(text.text)) << text.name;
    }
    EXPECT_EQ(process_id_box()->text(), q("00000"));
    EXPECT_EQ(interval_box()->text(), q("300"));
    EXPECT_EQ(start_button()->text(), q("开始监控"));
    EXPECT_EQ(control<QCheckBox>("选择框变化时抓取")->text(), q("仅在变化时记录"));
    EXPECT_FALSE(control<QCheckBox>("选择框变化时抓取")->isChecked());
    EXPECT_EQ(control<QCheckBox>("选择框置顶")->text(), q("置顶"));
    EXPECT_TRUE(control<QCheckBox>("选择框置顶")->isChecked());
    EXPECT_TRUE(record_box()->toPlainText().endsWith(
        q("\n\n本软件主要用于监控目标程序内存溢出，一些程序运行越久越大，有了本工具就能较为方便的对程序进行监控记录！")));
    EXPECT_TRUE(record_box()->toPlainText().contains(QString::fromStdString(log_folder())))
        << "the note names the log folder";

    const QColor red(255, 0, 0);
    EXPECT_EQ(process_id_box()->palette().color(QPalette::Text), red);
    EXPECT_EQ(label("标签进程名")->palette().color(QPalette::WindowText), red);
    EXPECT_NE(interval_box()->palette().color(QPalette::Text), red);
    EXPECT_NE(label("标签1")->palette().color(QPalette::WindowText), red);

    struct Height {
        const char* name;
        // 0 means the control keeps the application font, which is then compared whole rather than
        // by pixel size.
        int pixels;  // 0: the default GUI font
    };
    const Height heights[] = {
        {"编辑框文本显示", 12}, {"标签用时", 14},     {"标签初始cpu", 14},
        {"标签初始内存", 14},   {"标签2", 14},        {"标签1", 14},
        {"标签4", 14},          {"编辑框进程ID", 14}, {"标签进程名", 16},
        {"编辑框速度", 16},     {"选择框变化时抓取", 0}, {"选择框置顶", 0},
        {"按钮开始监控", 0},
    };
    for (const Height& height : heights) {
        const QFont font = control<QWidget>(height.name)->font();
        if (height.pixels == 0) {
            // A font left at the default must equal QApplication::font(), not just match its size.
            EXPECT_EQ(font, QApplication::font()) << height.name;
        } else {
            EXPECT_EQ(font.pixelSize(), height.pixels) << height.name;
        }
    }
}

TEST_F(MainWindowTest, IsAFixedOnTopWindowWithoutMaximiseCentredWithTimersStopped) {
    EXPECT_EQ(window_->windowTitle(), q("Tessivo2.0"));
    const Qt::WindowFlags flags = window_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // A minimum size equal to the maximum size makes the window fixed-size.
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());

    const QRect screen = window_->screen()->geometry();
    // The 40-pixel tolerance absorbs the window manager's frame and placement.
    EXPECT_NEAR(window_->frameGeometry().center().x(), screen.center().x(), 40);
    EXPECT_NEAR(window_->frameGeometry().center().y(), screen.center().y(), 40);

    // Both timers must stay idle until a run starts.
    for (const char* name : {"时钟1", "时钟计时"}) {
        auto* timer = control<QTimer>(name);
        ASSERT_NE(timer, nullptr);
        EXPECT_FALSE(timer->isActive()) << name;
    }
}

TEST_F(MainWindowTest, TheOnTopBoxTakesTheWindowOutOfTheTopLayerAndBack) {
    auto* on_top = control<QCheckBox>("选择框置顶");
    QTest::mouseClick(on_top, Qt::LeftButton);
    // Changing window flags hides a Qt widget, so the window must also be shown again; isVisible
    // checks that after each click.
    EXPECT_FALSE(on_top->isChecked());
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window_->isVisible());
    QTest::mouseClick(on_top, Qt::LeftButton);
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(MainWindowTest, TheVisibleCanvasShowsTheGridInsideItsFrame) {
    // Canvas pixel = drawable pixel + the 2-pixel frame.
    const QImage shown = control<QWidget>("画板2")->grab().toImage();
    const QColor dark_green(0, 128, 0);
    const QColor black(0, 0, 0);
    struct Pixel {
        const char* what;
        QPoint at;
        QColor colour;
    };
    const Pixel pixels[] = {
        {"vertical grid line x=10", {12, 7}, dark_green},
        {"horizontal grid line y=100", {7, 102}, dark_green},
        {"crossing at 200,200", {202, 202}, dark_green},
        {"between lines", {7, 7}, black},
        {"between lines, last drawable pixel", {477, 204}, black},
        {"frame below the drawable area", {100, 205}, QColor()},
    };
    for (const Pixel& pixel : pixels) {
        if (pixel.colour.isValid()) {
            EXPECT_EQ(shown.pixelColor(pixel.at), pixel.colour) << pixel.what;
        } else {
            // An invalid colour in the table means only "not the black background", because the
            // frame's colour comes from the style.
            EXPECT_NE(shown.pixelColor(pixel.at), black) << pixel.what;
        }
    }
}

TEST_F(MainWindowTest, DrawingReachesTheVisibleCanvasOnlyThroughPresent) {
    // The chart is 480×207, the canvas size, although it draws into the hidden 画板1.
    ChartSurface& chart = window_->chart();
    EXPECT_EQ(chart.width(), 480);
    EXPECT_EQ(chart.height(), 207);
    auto* visible = static_cast<Canvas*>(control<QWidget>("画板2"));
    auto* drawing = static_cast<Canvas*>(control<QWidget>("画板1"));
    // This picture is taken before any drawing, so the comparison after the lines shows the
    // visible canvas did not change.
    const QImage before = visible->image();

    chart.clear();
    chart.set_pen_colour(CPU_COLOUR);
    chart.draw_line(0, 5, 475, 5);
    chart.draw_line(-100000, 50, 2000000000, 50);  // clipped, never an error
    chart.draw_line(3, -40, 3, 300);
    EXPECT_EQ(visible->image(), before);
    EXPECT_EQ(drawing->image().pixelColor(100, 5), QColor(255, 0, 0));
    EXPECT_EQ(drawing->image().pixelColor(100, 50), QColor(255, 0, 0));
    // The upright line from y=-40 to 300 is clipped, so its first pixel sits at row 0.
    EXPECT_EQ(drawing->image().pixelColor(3, 0), QColor(255, 0, 0));
    EXPECT_EQ(drawing->image().pixelColor(100, 6), QColor(0, 0, 0)) << "one pixel wide";

    chart.present();
    // present copies the drawing into the visible canvas, and only then do the two images match.
    EXPECT_EQ(visible->image(), drawing->image());
    const QImage shown = visible->grab().toImage();
    EXPECT_EQ(shown.pixelColor(102, 7), QColor(255, 0, 0));
    // The grab includes the frame. Drawable (100,5) lands at (102,7), and column 0 is frame.
    EXPECT_NE(shown.pixelColor(0, 7), QColor(255, 0, 0)) << "the frame is not drawn over";
}

// Level and upright lines are written into the image by hand; they must give
// the pixels the painter gives, ends, clipping and far coordinates included.
TEST_F(MainWindowTest, LevelAndUprightLinesHaveThePaintersPixels) {
    ChartSurface& chart = window_->chart();
    auto* drawing = static_cast<Canvas*>(control<QWidget>("画板1"));
    const int32_t far = 2000000000;
    // Ends lie at, just inside and just outside the image edges, and at the 32-bit extremes. This
    // makes the hand-written clipping and overflow paths meet QPainter's results.
    const int32_t ends[] = {INT32_MIN, -far, -100000, -1, 0, 1, 9, 202, 203, 207, 475, 476, 480, far, INT32_MAX};
    const int32_t rows[] = {INT32_MIN, -1, 0, 100, 202, 203, INT32_MAX};
    struct Line {
        int32_t x1, y1, x2, y2;
    };
    // 7 rows × 15 × 15 end pairs × 2 directions gives 3150 lines, each drawn on a cleared chart.
    std::vector<Line> lines;
    for (const int32_t row : rows) {
        for (const int32_t a : ends) {
            for (const int32_t b : ends) {
                lines.push_back({a, row, b, row});  // level
                lines.push_back({row, a, row, b});  // upright
            }
        }
    }
    for (const Line& line : lines) {
        chart.clear();
        chart.set_pen_colour(GRID_COLOUR);
        chart.draw_line(line.x1, line.y1, line.x2, line.y2);

        // The reference uses a 1-pixel cosmetic pen with no antialiasing and Source composition,
        // so each touched pixel is exactly the pen colour, as the chart's own lines must be.
        QImage expected(drawing->image().size(), QImage::Format_RGB32);
        expected.fill(QColor(0, 0, 0));
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        QPen pen(QColor(0, 128, 0));
        pen.setWidth(1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawLine(line.x1, line.y1, line.x2, line.y2);
        painter.end();
        // An ASSERT stops at the first line that differs and prints its ends, instead of flooding
        // 3150 failures.
        ASSERT_EQ(drawing->image(), expected)
            << line.x1 << "," << line.y1 << " to " << line.x2 << "," << line.y2;
    }
}

// The tick's order: the grid is presented alone, the curves go on top, then
// all is presented; the visible canvas keeps each picture until the next.
TEST_F(MainWindowTest, EachPresentKeepsItsPictureWhileTheDrawingGoesOn) {
    ChartSurface& chart = window_->chart();
    auto* visible = static_cast<Canvas*>(control<QWidget>("画板2"));
    auto* drawing = static_cast<Canvas*>(control<QWidget>("画板1"));
    for (int tick = 0; tick < 3; ++tick) {
        chart.clear();
        chart.set_pen_colour(GRID_COLOUR);
        chart.draw_line(0, 10 + tick, 475, 10 + tick);
        chart.present();
        // copy() takes a deep copy, so the picture kept here stays as it was at the present while
        // drawing goes on.
        const QImage grid_only = drawing->image().copy();
        EXPECT_EQ(visible->image(), grid_only);

        chart.set_pen_colour(CPU_COLOUR);
        chart.draw_line(0, 0, 100, 150);  // slanted: drawn by the painter
        chart.draw_line(5, 60, 5, 70);
        // Curves drawn after a present must not reach the visible canvas until the next present.
        EXPECT_EQ(visible->image(), grid_only) << "tick " << tick;
        EXPECT_EQ(drawing->image().pixelColor(5, 65), QColor(255, 0, 0));
        EXPECT_EQ(drawing->image().pixelColor(0, 0), QColor(255, 0, 0));

        chart.present();
        const QImage whole = drawing->image().copy();
        EXPECT_EQ(visible->image(), whole);
        chart.clear();
        // clear empties only the drawing; the visible canvas still shows the last present.
        EXPECT_EQ(visible->image(), whole) << "tick " << tick;
        EXPECT_EQ(drawing->image().pixelColor(5, 65), QColor(0, 0, 0));
    }
}

// Ticks that draw the same grid each time, with other curves on it: the grid
// alone is shown after the first present, whatever the ticks before drew,
// and the whole picture after the second. Rows change the grid's colour or
// lines between ticks, so that a picture kept from an earlier tick must not
// stand in for the new one.
TEST_F(MainWindowTest, ARepeatedGridIsShownAsDrawnWhileTheCurvesChange) {
    ChartSurface& chart = window_->chart();
    auto* visible = static_cast<Canvas*>(control<QWidget>("画板2"));
    auto* drawing = static_cast<Canvas*>(control<QWidget>("画板1"));
    struct Row {
        const char* grid;
        Rgb colour;
        int32_t row;  // y of the grid's one level line
    };
    // The first three rows repeat the same grid, so a kept grid picture may be reused. The red row
    // and the lower row differ from the kept grid and must be drawn anew, and the last row returns
    // to the first grid after those changes.
    const Row rows[] = {
        {"the grid", GRID_COLOUR, 10},      {"the same grid", GRID_COLOUR, 10},
        {"the same grid again", GRID_COLOUR, 10}, {"the grid in red", CPU_COLOUR, 10},
        {"the grid one row lower", GRID_COLOUR, 11}, {"the first grid once more", GRID_COLOUR, 10},
    };
    int tick = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.grid);
        const QImage before = visible->image().copy();
        chart.clear();
        chart.set_pen_colour(row.colour);
        chart.draw_line(0, row.row, 475, row.row);
        chart.draw_line(7, 0, 7, 200);
        EXPECT_EQ(visible->image(), before) << "nothing shows before a present";
        chart.present();
        const QImage grid_only = drawing->image().copy();
        EXPECT_EQ(visible->image(), grid_only);
        // The grid line must show in this row's colour, which catches a kept picture in the wrong
        // colour.
        EXPECT_EQ(grid_only.pixelColor(100, row.row), QColor(row.colour.red, row.colour.green, row.colour.blue));
        // Row 30+tick is where this tick's level curve will go after the first present, so it must
        // still be black here.
        EXPECT_EQ(grid_only.pixelColor(100, 30 + tick), QColor(0, 0, 0)) << "no curve of an earlier tick";

        chart.set_pen_colour(MEMORY_COLOUR);
        chart.draw_line(0, 30 + tick, 475, 30 + tick);
        chart.draw_line(0, 0, 100, 150 + tick);  // slanted: drawn by the painter
        EXPECT_EQ(visible->image(), grid_only) << "the curves wait for the next present";
        chart.present();
        const QImage whole = drawing->image().copy();
        EXPECT_EQ(visible->image(), whole);
        // The second present must add the curves; an unchanged picture would mean they were lost.
        EXPECT_NE(whole, grid_only);
        ++tick;
    }
}

// A clear() may make the drawing a kept grid picture and only record the grid
// lines that follow; whoever reads the drawing or the shown picture must
// still find the background and exactly the lines drawn since the clear:
// after part of the grid, when the grid parts from the kept one, after two
// clears, with curves of earlier ticks in the buffers.
TEST_F(MainWindowTest, TheDrawingIsTheBackgroundAndTheLinesSinceTheClear) {
    ChartSurface& chart = window_->chart();
    auto* visible = static_cast<Canvas*>(control<QWidget>("画板2"));
    auto* drawing = static_cast<Canvas*>(control<QWidget>("画板1"));
    struct Line {
        Rgb colour;
        int32_t x1, y1, x2, y2;
    };
    std::vector<Line> drawn;  // since the last clear
    // Rebuilds from scratch the picture that the lines drawn since the last clear should give,
    // with the same pen settings QPainter uses in the test above.
    const auto expected = [&] {
        QImage picture(drawing->image().size(), QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 0));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const Line& line : drawn) {
            QPen pen(QColor(line.colour.red, line.colour.green, line.colour.blue));
            pen.setWidth(1);
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.drawLine(line.x1, line.y1, line.x2, line.y2);
        }
        return picture;
    };
    const auto clear = [&] {
        chart.clear();
        drawn.clear();
    };
    // Each line is both drawn on the chart and recorded, so expected() always knows what the
    // drawing should hold.
    const auto draw = [&](Rgb colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        chart.set_pen_colour(colour);
        chart.draw_line(x1, y1, x2, y2);
        drawn.push_back({colour, x1, y1, x2, y2});
    };
    std::vector<Line> grid;
    // 48 upright lines (x=10…480) and 20 level lines (y=10…200) make 68 grid lines, so the halfway
    // split below is at 34.
    for (int32_t x = 10; x <= 480; x += 10) grid.push_back({GRID_COLOUR, x, 0, x, 207});
    for (int32_t y = 10; y <= 200; y += 10) grid.push_back({GRID_COLOUR, 0, y, 480, y});
    const auto draw_grid = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) draw(grid[k].colour, grid[k].x1, grid[k].y1, grid[k].x2, grid[k].y2);
    };
    const auto curves = [&](int32_t shift) {
        draw(MEMORY_COLOUR, 0, 100 + shift, 475, 100 + shift);
        draw(MEMORY_COLOUR, 0, 150, 100 + shift, 20 + shift);  // slanted: drawn by the painter
        draw(CPU_COLOUR, 3 * shift, 195, 3 * shift + 30, 195);
    };
    struct Tick {
        const char* what;
        std::function<void()> before_present;
    };
    const Tick ticks[] = {
        {"the first tick", [&] { draw_grid(0, grid.size()); }},
        {"the same grid", [&] { draw_grid(0, grid.size()); }},
        {"the drawing read halfway through the grid", [&] {
             draw_grid(0, grid.size() / 2);
             EXPECT_EQ(drawing->image(), expected());
             draw_grid(grid.size() / 2, grid.size());
         }},
        {"the drawing read before any line", [&] {
             EXPECT_EQ(drawing->image(), expected());
             draw_grid(0, grid.size());
         }},
        {"a grid that parts from the kept one", [&] {
             draw_grid(0, 10);
             // A red line between grid lines makes this tick's grid differ from the kept one
             // partway through.
             draw(CPU_COLOUR, 0, 55, 480, 55);
             draw_grid(10, grid.size());
         }},
        {"two clears", [&] {
             // A second clear inside the tick; the loop has already cleared once.
             clear();
             draw_grid(0, grid.size());
         }},
        {"the same grid once more", [&] { draw_grid(0, grid.size()); }},
        {"presented before the grid is whole", [&] { draw_grid(0, 5); }},
    };
    int32_t shift = 0;
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.what);
        clear();
        tick.before_present();
        chart.present();
        EXPECT_EQ(visible->image(), expected()) << "first present";
        EXPECT_EQ(drawing->image(), expected());
        // The shift grows each tick, so the curves always differ from the previous tick's and
        // cannot be taken from an earlier buffer.
        curves(++shift);
        EXPECT_EQ(drawing->image(), expected());
        chart.present();
        EXPECT_EQ(visible->image(), expected()) << "second present";
    }
}

// What the X server shows of a control, cut from the window's picture.
QImage shown_on_screen(QWidget& window, const QRect& area) {
    // grabWindow reads back the X server's pixels, unlike QWidget::grab, which paints afresh. So
    // it shows what a held repaint actually delivered.
    const QImage whole = window.screen()->grabWindow(window.winId()).toImage();
    return whole.copy(area).convertToFormat(QImage::Format_RGB32);
}

// Within a tick, presents repaint only the pixels that changed since the
// last picture asked for; the screen must still show the whole picture each
// time, whatever changed: a corner, nothing, all, a change undone.
TEST_F(MainWindowTest, HeldRepaintsShowTheWholePictureOnTheScreen) {
    // hold_repaints and repaint_changes belong to ChartCanvases, not to the ChartSurface
    // interface, hence the cast.
    auto& chart = static_cast<ChartCanvases&>(window_->chart());
    auto* visible = static_cast<Canvas*>(control<QWidget>("画板2"));
    // contentsRect leaves out the frame, and translating by the canvas position gives window
    // coordinates for the grab.
    const QRect on_window = visible->contentsRect().translated(visible->pos());
    struct Step {
        const char* change;
        std::function<void()> draw;
    };
    const auto grid = [&] {
        chart.clear();
        chart.set_pen_colour(GRID_COLOUR);
        for (int32_t x = 10; x < 480; x += 10) chart.draw_line(x, 0, x, 207);
        chart.present();
    };
    const Step steps[] = {
        {"the first tick", [&] { grid(); }},
        {"a dot near a corner", [&] { grid(); chart.set_pen_colour(CPU_COLOUR); chart.draw_line(470, 201, 471, 201); chart.present(); }},
        {"nothing", [&] { grid(); chart.set_pen_colour(CPU_COLOUR); chart.draw_line(470, 201, 471, 201); chart.present(); }},
        {"the dot gone, a slanted line", [&] { grid(); chart.set_pen_colour(MEMORY_COLOUR); chart.draw_line(0, 151, 60, 21); chart.present(); }},
        {"every pixel", [&] { chart.clear(); chart.set_pen_colour(CPU_COLOUR); for (int32_t y = 0; y < 207; ++y) chart.draw_line(0, y, 479, y); chart.present(); }},
        {"back to the grid", [&] { grid(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // The steps run in a tick's order: hold repaints, draw and present, repaint the changes,
        // then wait 20 ms so the X server has drawn them before the read-back.
        chart.hold_repaints();
        step.draw();
        chart.repaint_changes();
        QTest::qWait(20);
        EXPECT_EQ(shown_on_screen(*window_, on_window), visible->image().convertToFormat(QImage::Format_RGB32));
    }
}

// At an interval below a second, a new elapsed time waits for the next tick's
// repaint; it must reach the screen then.
TEST_F(MainWindowTest, TheElapsedTimeReachesTheScreenWithTheNextTick) {
    ChildProcess child;
    start_run(child, "20");
    auto* elapsed_timer = control<QTimer>("时钟计时");
    // A 30 ms elapsed timer reaches "3秒" after about three events instead of three seconds.
    elapsed_timer->setInterval(30);
    QLabel* elapsed = label("标签用时");
    ASSERT_TRUE(wait_until([&] { return elapsed->text() == q("监控时间：3秒"); }));
    // With the elapsed timer stopped, the label text stays fixed while sampling ticks continue
    // every 20 ms.
    elapsed_timer->stop();  // the text stays while the ticks go on
    const int records = record_box()->toPlainText().count(q("内存:"));
    // Two more records mean at least one tick, with its repaint, has run since the label last
    // changed.
    ASSERT_TRUE(wait_until([&] { return record_box()->toPlainText().count(q("内存:")) >= records + 2; }));
    QTest::qWait(20);
    const QRect on_window(elapsed->pos(), elapsed->size());
    EXPECT_EQ(shown_on_screen(*window_, on_window), elapsed->grab().toImage().convertToFormat(QImage::Format_RGB32));
    // A second click stops the run.
    start_button()->click();
}

// A record is laid out on its own; the line before it keeps its layout and
// is not repainted. What the X server shows of the pane must be what the
// pane paints with every line laid out afresh, whatever the records were.
TEST_F(MainWindowTest, RecordsReachTheScreenAsThePaneLaidOutAfreshShowsThem) {
    RecordPane& pane = window_->pane();
    QPlainTextEdit* box = record_box();
    const QRect on_window(box->pos(), box->size());
    const int flash_time = QApplication::cursorFlashTime();
    // With a flash time of 0 the caret never blinks, so two grabs cannot differ by blink phase.
    QApplication::setCursorFlashTime(0);  // a caret, when shown, stays on
    struct Step {
        const char* what;
        bool focused;
        std::function<void()> change;
    };
    // 60 letters plus a record are wider than the 167-pixel pane, so this record wraps onto
    // several lines.
    const std::string wraps = "\r\n" + std::string(60, 'w') + " 内存:123456789 K CPU:99.99 %";
    const Step steps[] = {
        {"a record after the note", false, [&] { pane.append_at_end("\r\n内存:1 K CPU:0 %"); }},
        {"a record that wraps", false, [&] { pane.append_at_end(wraps); }},
        {"a short record after it", false, [&] { pane.append_at_end("\r\n内存:2 K CPU:0 %"); }},
        {"two lines at once", false, [&] { pane.append_at_end("\r\na\r\nb"); }},
        {"an empty line", false, [&] { pane.append_at_end("\r\n"); }},
        {"a record after it", false, [&] { pane.append_at_end("\r\n内存:3 K CPU:0 %"); }},
        {"text with no break before it", false, [&] { pane.append_at_end(" 续"); }},
        {"the pane set anew", false, [&] { pane.set_text("一"); }},
        {"a record in a pane of one line", false, [&] { pane.append_at_end("\r\n内存:4 K CPU:0 %"); }},
        {"a record while the pane has the caret", true, [&] { pane.append_at_end("\r\n内存:5 K CPU:0 %"); }},
        {"another one", true, [&] { pane.append_at_end(wraps); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.focused) {
            window_->activateWindow();
            // The caret shows only in a focused pane, and focus needs an active window, so the
            // test waits until the pane has it.
            box->setFocus();
            ASSERT_TRUE(wait_until([&] { return box->hasFocus(); }));
        } else {
            // Focus is moved to another box so the pane draws no caret.
            process_id_box()->setFocus();
        }
        QTest::qWait(20);
        step.change();
        QTest::qWait(20);
        const QImage shown = shown_on_screen(*window_, on_window);
        // Marking the whole document dirty forces every line to be laid out again, so the grab
        // below is the fresh layout the screen must equal.
        box->document()->markContentsDirty(0, box->document()->characterCount());
        EXPECT_EQ(shown, box->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
    QApplication::setCursorFlashTime(flash_time);
}

// The pane keeps the GBK length of its text; it must be the length of text().
TEST_F(MainWindowTest, RecordPaneKnowsTheGbkLengthOfItsText) {
    RecordPane& pane = window_->pane();
    struct Step {
        const char* what;
        bool set;  // set_text, else append_at_end
        std::string text;
    };
    // The steps mix CR LF, lone CR and LF, Unicode separators, a no-break space, a byte that is
    // not UTF-8 and characters outside GBK. Each of these could make the counted length and the
    // text's length disagree.
    const Step steps[] = {
        {"a record", true, "内存:12345 K CPU:-2 %"},
        {"CR LF and a record", false, "\r\n内存:12,346 K CPU:0.52 %"},
        {"a lone LF", false, "a\nb"},
        {"a lone CR", false, "c\rd"},
        {"a no-break space", false, "e\u00A0f"},
        {"line and paragraph separators", false, "g\u2028h\u2029i"},
        {"a byte that is not UTF-8", false, "j\xFFk"},
        {"outside GBK", false, "\U0001F600 ü"},
        {"set again", true, "一\r\ntwo"},
        {"a tab", false, "\t3"},
        {"a record", false, "\r\n内存:1 K CPU:0 %"},
    };
    for (const Step& step : steps) {
        if (step.set) {
            pane.set_text(step.text);
        } else {
            pane.append_at_end(step.text);
        }
        // The kept length is compared after every step, so a miscount shows at the step that
        // caused it.
        EXPECT_EQ(pane.gbk_length(), gbk_length(pane.text())) << step.what;
    }
    // appendPlainText goes around the pane. The kept length must still match afterwards, and again
    // after the pane's next append.
    record_box()->appendPlainText(q("某人"));  // a change the pane did not make
    EXPECT_EQ(pane.gbk_length(), gbk_length(pane.text()));
    pane.append_at_end("\r\nz");
    EXPECT_EQ(pane.gbk_length(), gbk_length(pane.text()));
}

TEST_F(MainWindowTest, RecordPaneSpeaksCrLfAndIsReadOnlyButCopyable) {
    RecordPane& pane = window_->pane();
    pane.set_text("一\r\ntwo");
    // The pane returns CR LF line breaks, although the widget stores the text as separate blocks.
    EXPECT_EQ(pane.text(), "一\r\ntwo");
    pane.append_at_end("\r\n内存:1 K CPU:0 %");
    EXPECT_EQ(pane.text(), "一\r\ntwo\r\n内存:1 K CPU:0 %");
    EXPECT_EQ(record_box()->blockCount(), 3);
    // characterCount includes the final paragraph separator, so the end of the text is at count −
    // 1.
    EXPECT_EQ(record_box()->textCursor().position(), record_box()->document()->characterCount() - 1)
        << "caret at the end";
    // Appended records leave nothing on the undo stack.
    EXPECT_FALSE(record_box()->document()->isUndoAvailable());

    record_box()->setFocus();
    QTest::keyClicks(record_box(), "typed");
    QTest::keyClick(record_box(), Qt::Key_Backspace);
    // Typing and Backspace leave the text unchanged, because the pane is read-only.
    EXPECT_EQ(pane.text(), "一\r\ntwo\r\n内存:1 K CPU:0 %");

    record_box()->selectAll();
    record_box()->copy();
    // What the widget copies has LF breaks, not the CR LF the pane returns.
    EXPECT_EQ(QApplication::clipboard()->text(), q("一\ntwo\n内存:1 K CPU:0 %"));
    EXPECT_EQ(record_box()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(record_box()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Wherever the user left the caret, a record puts it after the new text,
// with nothing selected and the new line in view.
TEST_F(MainWindowTest, ARecordPutsTheCaretAtTheEndInView) {
    RecordPane& pane = window_->pane();
    struct Row {
        const char* caret;
        std::function<void(QTextCursor&)> place;
    };
    const Row rows[] = {
        {"at the start", [](QTextCursor& c) { c.movePosition(QTextCursor::Start); }},
        {"a selection", [](QTextCursor& c) {
             c.movePosition(QTextCursor::Start);
             c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
         }},
        {"at the end", [](QTextCursor& c) { c.movePosition(QTextCursor::End); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caret);
        std::string lines = "first";
        // 31 lines are more than the 98-pixel pane can show, so the end lies out of view until the
        // pane scrolls.
        for (int k = 0; k < 30; ++k) lines += "\r\nline " + std::to_string(k);
        pane.set_text(lines);
        QTextCursor caret = record_box()->textCursor();
        row.place(caret);
        // Setting the cursor on the widget is what puts the user's caret or selection in place
        // before the records arrive.
        record_box()->setTextCursor(caret);
        for (const char* record : {"\r\n内存:1 K CPU:0 %", "\r\n内存:2 K CPU:0 %"}) {
            pane.append_at_end(record);
            EXPECT_EQ(record_box()->textCursor().position(), record_box()->document()->characterCount() - 1);
            EXPECT_FALSE(record_box()->textCursor().hasSelection());
            // The caret's rectangle inside the viewport means the new line has been scrolled into
            // view.
            EXPECT_TRUE(record_box()->viewport()->rect().contains(record_box()->cursorRect()));
        }
    }
}

TEST_F(MainWindowTest, ARunThroughTheButtonRecordsAChildIntoThePaneAndItsLog) {
    ChildProcess child;
    start_run(child, "20");
    // Both the sampling timer and the elapsed timer start with a run.
    EXPECT_TRUE(control<QTimer>("时钟1")->isActive());
    EXPECT_TRUE(control<QTimer>("时钟计时")->isActive());
    EXPECT_EQ(label("标签进程名")->text(), q("sleep"));
    const QString initial_memory = label("标签初始内存")->text();
    EXPECT_TRUE(initial_memory.startsWith(q("初始内存：")) && initial_memory.endsWith(QChar('K')))
        << initial_memory.toStdString();
    // A 0K initial value would mean the child's memory was not read.
    EXPECT_NE(initial_memory, q("初始内存：0K")) << "the child has private memory";
    EXPECT_TRUE(label("标签初始cpu")->text().startsWith(q("初始cpu：")));
    EXPECT_TRUE(label("标签初始cpu")->text().endsWith(QChar('%')));

    // The initial record and then tick records, one per line.
    EXPECT_TRUE(wait_until([&] { return record_box()->toPlainText().count(q("内存:")) >= 4; }));
    ASSERT_EQ(log_files().size(), 1);
    // The log file name ends with the watched id, as -ID<pid>.txt.
    EXPECT_TRUE(log_files().front().endsWith(q("-ID") + child.id_text() + q(".txt")));

    start_button()->click();
    EXPECT_EQ(start_button()->text(), q("开始监控"));
    EXPECT_FALSE(control<QTimer>("时钟1")->isActive());
    EXPECT_FALSE(control<QTimer>("时钟计时")->isActive());
    // A stop closes the log file.
    EXPECT_EQ(window_->monitor().state().log_file, NO_LOG_FILE);

    QFile log(log_dir_.filePath(log_files().front()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log is written in GBK and is converted here before searching it.
    const std::string text = gbk_to_utf8(log.readAll().toStdString());
    EXPECT_NE(text.find("\r\n初始记录\r\n内存:"), std::string::npos);
    // The run's end shows as the last record's " %", then a dashed line and an empty line, all
    // with CR LF breaks.
    EXPECT_NE(text.find(" %\r\n------------------\r\n\r\n"), std::string::npos);
}

// What `tessivo --pid N --interval MS` does once the window is shown.
TEST_F(MainWindowTest, FillAndStartPutsTheCommandLineIntoTheBoxesAndStartsOnlyWithAnId) {
    ChildProcess child;
    struct Case {
        const char* name;
        QString process_id;
        QString interval;
        QString expected_id_box;
        QString expected_interval_box;
        bool runs;
    };
    const Case cases[] = {
        {"nothing given keeps the boxes", QString(), QString(), q("00000"), q("300"), false},
        {"an interval alone only fills its box", QString(), q("50"), q("00000"), q("50"), false},
        {"an id alone starts at the default interval", child.id_text(), QString(), child.id_text(),
         q("300"), true},
        {"an id and an interval start at that interval", child.id_text(), q("40"), child.id_text(),
         q("40"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh window, so the boxes hold their defaults and no earlier
        // run is going.
        TearDown();
        SetUp();
        window_->fill_and_start(c.process_id.toStdString(), c.interval.toStdString());
        EXPECT_EQ(process_id_box()->text(), c.expected_id_box);
        EXPECT_EQ(interval_box()->text(), c.expected_interval_box);
        EXPECT_EQ(start_button()->text(), c.runs ? q("正在监控") : q("开始监控"));
        EXPECT_EQ(control<QTimer>("时钟1")->isActive(), c.runs);
        if (c.runs) {
            // The timer runs at the interval now in the box: 300 when none was given, 40 when one
            // was.
            EXPECT_EQ(control<QTimer>("时钟1")->interval(), c.expected_interval_box.toInt());
            EXPECT_EQ(label("标签进程名")->text(), q("sleep"));
            EXPECT_TRUE(wait_until([&] { return record_box()->toPlainText().count(q("内存:")) >= 2; }));
            EXPECT_EQ(log_files().size(), 1);
            start_button()->click();
        }
        // Old logs are removed so the next case's count of one file is its own.
        for (const QString& file : log_files()) {
            QFile::remove(log_dir_.filePath(file));
        }
    }
}

// A program may name its executable anything a file name can hold: the name
// label shows line breaks, a right-to-left override and bytes that are not
// UTF-8 as visible escapes, on one line.
TEST_F(MainWindowTest, TheNameLabelShowsAHostileExecutableNameEscaped) {
    // A folder of the test's own: Qt could not name the file to remove it.
    const std::filesystem::path folder = log_folder() + "program";
    // The program is copied into a folder of the test's own, so remove_all can delete it whatever
    // its name holds.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // The name holds a CR LF pair, the right-to-left override U+202E and a lone 0xFF byte that is
    // not UTF-8.
    const std::string name = "sl\r\n2018年8月21日15时31分46秒\xE2\x80\xAE" "fdp\xFF";
    const std::filesystem::path path = folder / name;
    std::filesystem::copy_file(testing::support_program("memory_child"), path);
    testing::ChildProcess child(path.string(), {"0"});
    ASSERT_GT(child.pid(), 0);
    process_id_box()->setText(QString::number(child.pid()));
    start_button()->click();
    ASSERT_EQ(start_button()->text(), q("正在监控"));
    EXPECT_EQ(label("标签进程名")->text(), q("sl\\x0d\\x0a2018年8月21日15时31分46秒\\u202efdp\\xff"));
    start_button()->click();
    child.stop();
    std::filesystem::remove_all(folder);
}

TEST_F(MainWindowTest, AZeroProcessIdAtTheStartOnlyShowsTheMessage) {
    QString title;
    // A zero-delay timer fires inside the message box's own event loop, because the click below
    // blocks while the box is modal. There it reads the box and accepts it.
    QTimer::singleShot(0, [&] {
        const auto boxes = open_message_boxes();
        if (!boxes.empty()) {
            title = boxes.front()->windowTitle();
            EXPECT_EQ(boxes.front()->text(), q("请填写有效进程ID!"));
            boxes.front()->accept();
        }
    });
    start_button()->click();  // returns once the message is dismissed
    // An empty title would mean no message box was found.
    EXPECT_EQ(title, q("信息："));
    EXPECT_EQ(start_button()->text(), q("开始监控"));
    EXPECT_FALSE(control<QTimer>("时钟1")->isActive());
    // A refused start writes no log.
    EXPECT_TRUE(log_files().isEmpty());
}

// An id typed into the box during a run is followed once the edit is
// finished (Enter, or the box loses the focus), never digit by digit.
TEST_F(MainWindowTest, AnIdTypedDuringARunIsFollowedOnlyOnceTheEditIsFinished) {
    struct Case {
        const char* shows;
        std::function<void()> finish;
    };
    // Two ways of finishing the edit, each tested on a fresh pair of children.
    const Case cases[] = {
        {"Enter", [this] { QTest::keyClick(process_id_box(), Qt::Key_Return); }},
        {"the focus moved on", [this] { interval_box()->setFocus(Qt::TabFocusReason); }},
    };
    // Focus moves inside an active window only.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        ChildProcess first;
        testing::ChildProcess second(testing::support_program("memory_child"), {"2"});
        ASSERT_GT(second.pid(), 0);
        start_run(first, "20");
        const auto records = [this] { return record_box()->toPlainText().count(q("内存:")); };
        const auto initial_entries = [this] {
            QFile log(log_dir_.filePath(log_files().front()));
            return log.open(QIODevice::ReadOnly)
                       ? QString::fromStdString(gbk_to_utf8(log.readAll().toStdString())).count(q("初始记录"))
                       : -1;
        };
        process_id_box()->setFocus(Qt::MouseFocusReason);
        process_id_box()->selectAll();
        // The id is typed one digit at a time, and two records must arrive after each digit. This
        // proves ticks run while partial ids sit in the box, yet none of them is followed.
        for (const QChar digit : QString::number(second.pid())) {
            QTest::keyClicks(process_id_box(), QString(digit));
            const auto before = records();
            ASSERT_TRUE(wait_until([&] { return records() >= before + 2; })) << "ticks come while typing";
        }
        EXPECT_EQ(label("标签进程名")->text(), q("sleep")) << "the partial ids were not followed";
        // One "初始记录" entry in the log means the target has not changed yet.
        EXPECT_EQ(initial_entries(), 1);

        c.finish();
        EXPECT_EQ(label("标签进程名")->text(), q("memory_child"));
        EXPECT_TRUE(record_box()->toPlainText().contains(q("已改为监控进程") + QString::number(second.pid())));
        EXPECT_EQ(initial_entries(), 2) << "the log marks where the target changed";
        EXPECT_EQ(log_files().size(), 1) << "in the same file";
        // After the switch, the log keeps the file named after the first id.
        EXPECT_TRUE(log_files().front().endsWith(q("-ID") + first.id_text() + q(".txt")));
        start_button()->click();
        for (const QString& file : log_files()) {
            QFile::remove(log_dir_.filePath(file));
        }
    }
}

TEST_F(MainWindowTest, AnIdThatCannotBeWatchedTypedDuringARunIsRefusedInThePane) {
    ChildProcess child;
    start_run(child, "20");
    process_id_box()->setFocus(Qt::MouseFocusReason);
    process_id_box()->selectAll();
    // The id 0 is refused during a run, with a note in the pane instead of a modal box.
    QTest::keyClicks(process_id_box(), q("0"));
    QTest::keyClick(process_id_box(), Qt::Key_Return);
    EXPECT_TRUE(open_message_boxes().empty()) << "no modal box while the run goes on";
    EXPECT_TRUE(record_box()->toPlainText().contains(q("未切换监控目标：请填写有效进程ID（仍在监控进程") +
                                                     child.id_text() + q("）")));
    // After the refusal, the box shows the id still being watched.
    EXPECT_EQ(process_id_box()->text(), child.id_text()) << "the box shows the watched id again";
    const auto before = record_box()->toPlainText().count(q("内存:"));
    // Ticks go on for the old target after the refusal.
    EXPECT_TRUE(wait_until([&] { return record_box()->toPlainText().count(q("内存:")) >= before + 2; }));
    EXPECT_EQ(start_button()->text(), q("正在监控"));
    start_button()->click();
}

// The end is said where it stays in view: the button is back at 开始监控 and
// the elapsed label keeps the reason beside the time the run lasted.
TEST_F(MainWindowTest, ARunWhoseTargetExitsEndsWithTheReasonInView) {
    // The child is held by a pointer so it can be killed partway through the test.
    auto child = std::make_unique<ChildProcess>();
    const QString id = child->id_text();
    start_run(*child, "20");
    EXPECT_TRUE(wait_until([&] { return record_box()->toPlainText().count(q("内存:")) >= 2; }));
    // Destroying the child kills it and collects it; the window must then notice at its next tick.
    child.reset();  // killed and collected
    EXPECT_TRUE(wait_until([&] { return start_button()->text() == q("开始监控"); }));
    EXPECT_FALSE(control<QTimer>("时钟1")->isActive());
    EXPECT_FALSE(control<QTimer>("时钟计时")->isActive());
    // The end message names the id that was read before the child was gone.
    EXPECT_TRUE(record_box()->toPlainText().endsWith(q("进程") + id + q("已结束，监控已停止")))
        << record_box()->toPlainText().toStdString();
    EXPECT_TRUE(label("标签用时")->text().endsWith(q("（进程已结束）"))) << label("标签用时")->text().toStdString();
    // A run that ends because the process exited also closes the log file.
    EXPECT_EQ(window_->monitor().state().log_file, NO_LOG_FILE);
}

TEST_F(MainWindowTest, TheElapsedLabelCountsTimerEventsAndStartsAgainAfterAStop) {
    ChildProcess child;
    auto* elapsed_timer = control<QTimer>("时钟计时");
    QLabel* elapsed = label("标签用时");
    QStringList shown;  // the label after each event, in order
    QObject::connect(elapsed_timer, &QTimer::timeout, [&] { shown << elapsed->text(); });

    // An interval of 86400000 ms is one day, so no sampling tick comes during the test.
    start_run(child, "86400000");  // no tick within the test: only the elapsed time runs
    // A 1 ms elapsed interval makes each event count as one second, so 61 events take about 61 ms.
    elapsed_timer->setInterval(1);  // one event stands for one second
    EXPECT_TRUE(wait_until([&] { return shown.size() >= 61; }));
    start_button()->click();
    ASSERT_GE(shown.size(), 61);
    EXPECT_EQ(shown[0], q("监控时间：1秒"));
    EXPECT_EQ(shown[58], q("监控时间：59秒"));
    // The 60th event (index 59) is 60 s, which is shown as 1分0秒.
    EXPECT_EQ(shown[59], q("监控时间：1分0秒"));
    EXPECT_EQ(shown[60], q("监控时间：1分1秒"));
    // After a stop, the label keeps the last time shown.
    EXPECT_EQ(elapsed->text(), shown.back()) << "a stop keeps the last time shown";

    shown.clear();
    start_run(child, "86400000");
    elapsed_timer->setInterval(1);
    EXPECT_TRUE(wait_until([&] { return !shown.empty(); }));
    start_button()->click();
    // A new run counts from 1秒 again, not from where the last run stopped.
    EXPECT_EQ(shown.front(), q("监控时间：1秒"));
}

TEST_F(MainWindowTest, ClosingDuringARunStopsSamplingAndClosesTheLog) {
    ChildProcess child;
    start_run(child, "20");
    EXPECT_TRUE(wait_until([&] { return record_box()->toPlainText().count(q("内存:")) >= 2; }));
    EXPECT_NE(window_->monitor().state().log_file, NO_LOG_FILE);
    // Closing the window during a run must stop the sampling timer and close the log file.
    window_->close();
    EXPECT_FALSE(control<QTimer>("时钟1")->isActive());
    ASSERT_EQ(log_files().size(), 1);
    QFile log(log_dir_.filePath(log_files().front()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log ends with the last record's "%" and its CR LF, with no cut-off line.
    EXPECT_TRUE(log.readAll().endsWith("%\r\n"));
}

}  // namespace
}  // namespace tessivo
