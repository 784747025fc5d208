#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "monitor/log_reader.h"
#include "picture/plot_image.h"
#include "probes/window_directory.h"
#include "text/gbk.h"
#include "text/number_text.h"
#include "text/terminal_text.h"
#include "trend/plot.h"
#include "ui/canvas.h"
#include "ui/finder_image.h"
#include "ui/picker.h"
#include "ui/run_verdict.h"
#include "ui/window_texts.h"

namespace tessivo {

namespace {

const QColor RED_TEXT(255, 0, 0);

QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

// A text of the window in the user's language.
QString shown(const char* text) { return to_qstring(window_text(text)); }

// The pane keeps "\n" between lines; the records and their length rule count CR LF.
QString without_cr(const std::string& text) {
    return to_qstring(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QFont font_of_height(int pixels) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

void set_text_colour(QWidget& control, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = control.palette();
    palette.setColor(role, colour);
    control.setPalette(palette);
}

QRect rect_of(const ControlPlace& at) { return QRect(at.left, at.top, at.width, at.height); }

template <class Control>
Control* place(Control* control, const char* name, const ControlPlace& at) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(rect_of(at));
    return control;
}

template <class Label = QLabel>
QLabel* make_label(QWidget* parent, const char* name, const QString& text, const ControlPlace& at,
                   int font_pixels) {
    auto* label = place(new Label(text, parent), name, at);
    label->setTextFormat(Qt::PlainText);  // process names are shown as they are
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setFont(font_of_height(font_pixels));
    // A label of a fixed size asks its parent for no new layout when its text
    // changes (the window has none): one event less for each new text.
    label->setFixedSize(at.width, at.height);
    return label;
}

// A label whose spaces are half the character height wide, as in the CJK face
// the layout was drawn with. With narrower spaces "毫秒" of 标签4 would sit
// under the interval box; the text itself stays as it is.
class HalfHeightSpaceLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics(font());
        const int space = std::max(metrics.horizontalAdvance(QChar(' ')), font().pixelSize() / 2);
        QRect area = contentsRect();
        for (const QString& word : text().split(QChar(' '))) {
            if (!word.isEmpty()) {
                painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, word);
                area.setLeft(area.left() + metrics.horizontalAdvance(word));
            }
            area.setLeft(area.left() + space);
        }
    }
};

QLineEdit* make_edit_box(QWidget* parent, const char* name, const char* text, const ControlPlace& at,
                         int font_pixels) {
    auto* box = place(new QLineEdit(QString::fromUtf8(text), parent), name, at);
    box->setFont(font_of_height(font_pixels));
    box->setCursorPosition(0);
    return box;
}

QCheckBox* make_check_box(QWidget* parent, const char* name, const QString& text, const ControlPlace& at,
                          bool checked) {
    auto* box = place(new QCheckBox(text, parent), name, at);
    box->setChecked(checked);
    return box;
}

QTimer* make_timer(QObject* parent, const char* name) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromUtf8(name));
    return timer;
}

void set_period(QTimer& timer, int32_t milliseconds) {
    if (milliseconds > 0) {
        timer.start(milliseconds);
    } else {
        timer.stop();
    }
}

QPixmap finder_pixmap() {
    const auto bytes = finder_image();
    QPixmap pixmap;
    pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "CUR");
    return pixmap;
}

}  // namespace

// The GBK length text() gives back for a piece the document holds as `shown`
// ("\n" comes back as CR LF), or nothing for a piece with characters the
// document keeps or reads back otherwise (a lone CR starts a line; separators,
// no-break spaces and frame marks come back as other characters): those are
// measured on the text itself.
std::optional<std::size_t> gbk_length_read_back(const QString& shown) {
    std::size_t line_breaks = 0;
    for (const QChar c : shown) {
        const char16_t code = c.unicode();
        if (code == u'\n') {
            ++line_breaks;
        } else if (code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == QChar::LineSeparator ||
                   code == QChar::ParagraphSeparator || (code >= 0xFDD0 && code <= 0xFDEF) ||
                   code == QChar::ObjectReplacementCharacter) {
            return std::nullopt;
        }
    }
    return gbk_length(shown.toStdString()) + line_breaks;
}

// True for a line the pane can add after its last one as it stands: no
// character in it starts another block or line in the document.
static bool is_one_line(QStringView text) {
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n' || code == u'\r' || code == QChar::LineSeparator || code == QChar::ParagraphSeparator ||
            (code >= 0xFDD0 && code <= 0xFDEF)) {
            return false;
        }
    }
    return true;
}

// The record pane's document layout. A record goes in as a line break and
// one line at the document's end: the line before it keeps its text, so it
// keeps its layout too, instead of being laid out and its text shaped again
// (and repainted) at every record.
class RecordPaneLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    // Set while the pane adds one line after the last one.
    void set_adding_line(bool adding) { adding_line_ = adding; }

protected:
    void documentChanged(int from, int removed, int added) override {
        if (adding_line_) {
            const QTextBlock before = document()->findBlock(from);
            const QTextBlock added_line = before.next();
            // The change is the break at the end of `before` and the new last
            // line; only that line is new to lay out.
            if (added_line.isValid() && !added_line.next().isValid() && added_line.length() > 1 &&
                from == before.position() + before.length() - 1) {
                QPlainTextDocumentLayout::documentChanged(added_line.position(), 0, added_line.length() - 1);
                return;
            }
        }
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }

private:
    bool adding_line_ = false;
};

// The record pane on a QPlainTextEdit, whose lines end in "\n" inside. It
// keeps the GBK length of its text, which the records ask for every time, as
// long as only the pane itself has changed the document.
class PlainTextPane : public RecordPane {
public:
    PlainTextPane(QPlainTextEdit& box, RecordPaneLayout& layout)
        : box_(box),
          layout_(layout),
          foreign_change_(QObject::connect(box_.document(), &QTextDocument::contentsChange, &box_,
                                           [this](int from, int, int added) {
                                               if (editing_) {
                                                   keep_shaped_lines(from, added);
                                               } else {
                                                   length_.reset();
                                               }
                                           })) {}
    ~PlainTextPane() override { QObject::disconnect(foreign_change_); }
    PlainTextPane(const PlainTextPane&) = delete;
    PlainTextPane& operator=(const PlainTextPane&) = delete;

    std::string text() const override {
        return box_.toPlainText().replace(QChar('\n'), QStringLiteral("\r\n")).toStdString();
    }

    void set_text(const std::string& text) override {
        const QString shown = without_cr(text);
        editing_ = true;
        box_.setPlainText(shown);
        editing_ = false;
        length_ = gbk_length_read_back(shown);
    }

    void append_at_end(const std::string& text) override {
        const QString shown = without_cr(text);
        // The document keeps no undo history, so the insert makes no undo entry.
        // Inside an edit block the cursor leaves its x on the line unset
        // instead of shaping the last line for it at the move and again at
        // the insert; it is worked out when a key first moves the caret
        // up or down.
        QTextCursor cursor = box_.textCursor();
        // A caret already at the end, with nothing selected, moves with the
        // text inserted there: it need not be set again.
        const bool caret_at_end = !cursor.hasSelection() && cursor.atEnd();
        editing_ = true;
        // A caret shown at the end of the last line must be painted away
        // with the line: while the pane has the focus, that line is laid out
        // and repainted again as for any change.
        layout_.set_adding_line(!box_.hasFocus() && shown.startsWith(QChar('\n')) &&
                                is_one_line(QStringView(shown).mid(1)));
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shown);
        cursor.endEditBlock();
        layout_.set_adding_line(false);
        editing_ = false;
        if (!caret_at_end) box_.setTextCursor(cursor);
        box_.ensureCursorVisible();
        const std::optional<std::size_t> added = gbk_length_read_back(shown);
        if (length_ && added) {
            *length_ += *added;
        } else {
            length_.reset();
        }
    }

    std::size_t gbk_length() const override {
        if (length_) {
            return *length_;
        }
        return RecordPane::gbk_length();
    }

private:
    // The lines the pane changed keep their shaped glyphs, set before the
    // document lays them out (it tells of a change before it lays it out):
    // otherwise the layout shapes a new line and drops the glyphs, and each
    // repaint shapes every visible line again, though a line's text never
    // changes once it is in the pane.
    void keep_shaped_lines(int from, int added) const {
        const QTextDocument& document = *box_.document();
        const QTextBlock last = document.findBlock(from + added);
        for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next()) {
            if (QTextLayout* const layout = block.layout()) {
                layout->setCacheEnabled(true);
            }
            if (block == last) break;
        }
    }

    QPlainTextEdit& box_;
    RecordPaneLayout& layout_;
    QMetaObject::Connection foreign_change_;  // a change not made here: measure again
    bool editing_ = false;                // the change under way is the pane's own
    std::optional<std::size_t> length_;   // GBK bytes of text(); none: measure it
};

MainWindow::MainWindow(const std::string& log_folder, Clock clock) {
    setWindowTitle(QString::fromUtf8(WINDOW_TITLE));
    // Minimise and close, no maximise; on top from the start.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(CLIENT_WIDTH, CLIENT_HEIGHT);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - CLIENT_WIDTH) / 2,
             area.y() + (area.height() - CLIENT_HEIGHT) / 2);
    }
    setWindowIcon(finder_pixmap());

    create_controls();

    pane_ = std::make_unique<PlainTextPane>(*record_box_, *record_pane_layout_);
    chart_ = std::make_unique<ChartCanvases>(*drawing_canvas_, *visible_canvas_);
    monitor_ = std::make_unique<Monitor>(*this, real_probes(), clock ? std::move(clock) : Clock(current_datetime));
    picker_ = std::make_unique<Picker>(monitor_->state(), *finder_box_, *process_id_box_,
                                       *process_name_label_);

    connect(start_button_, &QPushButton::clicked, this, [this] { monitor_->start_or_stop(); });
    // A run follows a new id once it is typed to its end or dropped, never
    // the partial numbers on the way.
    connect(process_id_box_, &QLineEdit::editingFinished, this, [this] { monitor_->target_edited(); });
    connect(picker_.get(), &Picker::dropped, this, [this] { monitor_->target_edited(); });
    connect(sampling_timer_, &QTimer::timeout, this, [this] {
        chart_->hold_repaints();
        monitor_->sampling_tick();
        chart_->repaint_changes();
        show_held_elapsed();
        refresh_chart_tooltip();
    });
    connect(elapsed_timer_, &QTimer::timeout, this, [this] { monitor_->elapsed_step(); });
    connect(on_top_box_, &QCheckBox::clicked, this, [this](bool checked) { set_always_on_top(checked); });
    visible_canvas_->installEventFilter(this);  // its tooltip
    visible_canvas_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(visible_canvas_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { chart_menu_requested(at); });
    opener_ = [](const std::string& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(path)));
    };

    std::string refused;
    const std::string folder = log_folder.empty() ? prepare_log_folder(refused) : log_folder;
    pane_->set_text(opening_note(folder, refused));
    record_box_->moveCursor(QTextCursor::Start);
    monitor_->window_created(folder);
}

MainWindow::~MainWindow() { destroy_once(); }

void MainWindow::fill_and_start(const std::string& process_id_text, const std::string& interval_text) {
    if (!interval_text.empty()) {
        interval_box_->setText(to_qstring(interval_text));
    }
    if (!process_id_text.empty()) {
        process_id_box_->setText(to_qstring(process_id_text));
        start_button_->click();
    }
}

// The controls in the order of the layout, each at its client-area position and outer size.
void MainWindow::create_controls() {
    finder_box_ = place(new QLabel(this), "图片框1", FINDER_BOX);
    finder_box_->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    finder_box_->setAlignment(Qt::AlignCenter);
    finder_box_->setPixmap(finder_pixmap());

    visible_canvas_ = new Canvas(this, rect_of(CHART_CANVAS));
    visible_canvas_->setObjectName(QStringLiteral("画板2"));
    elapsed_timer_ = make_timer(this, "时钟计时");
    elapsed_timer_->setTimerType(Qt::PreciseTimer);  // each event counts as one second
    elapsed_label_ = make_label(this, "标签用时", shown(ELAPSED_TEXT), ELAPSED_LABEL, 14);
    change_only_box_ = make_check_box(this, "选择框变化时抓取", shown(CHANGE_ONLY_TEXT), CHANGE_ONLY_BOX, false);
    on_top_box_ = make_check_box(this, "选择框置顶", shown(ON_TOP_TEXT), ON_TOP_BOX, true);
    initial_cpu_label_ = make_label(this, "标签初始cpu", shown(INITIAL_CPU_TEXT), INITIAL_CPU_LABEL, 14);
    initial_memory_label_ = make_label(this, "标签初始内存", shown(INITIAL_MEMORY_TEXT), INITIAL_MEMORY_LABEL, 14);

    start_button_ = place(new QPushButton(shown(START_CAPTION), this), "按钮开始监控", START_BUTTON);
    start_button_->setAutoDefault(false);

    sampling_timer_ = make_timer(this, "时钟1");
    interval_box_ = make_edit_box(this, "编辑框速度", INTERVAL_TEXT, INTERVAL_BOX, 16);
    process_name_label_ =
        make_label(this, "标签进程名", QString::fromUtf8(PROCESS_NAME_TEXT), PROCESS_NAME_LABEL, 16);
    set_text_colour(*process_name_label_, QPalette::WindowText, RED_TEXT);
    make_label(this, "标签2", shown(PROCESS_NAME_CAPTION_TEXT), PROCESS_NAME_CAPTION, 14);
    process_id_box_ = make_edit_box(this, "编辑框进程ID", PROCESS_ID_TEXT, PROCESS_ID_BOX, 14);
    set_text_colour(*process_id_box_, QPalette::Text, RED_TEXT);
    make_label(this, "标签1", shown(PROCESS_ID_CAPTION_TEXT), PROCESS_ID_CAPTION, 14);
    make_label<HalfHeightSpaceLabel>(this, "标签4", shown(INTERVAL_CAPTION_TEXT), INTERVAL_CAPTION, 14);

    record_box_ = place(new QPlainTextEdit(this), "编辑框文本显示", RECORD_BOX);
    auto* const records = new QTextDocument(record_box_);
    record_pane_layout_ = new RecordPaneLayout(records);
    records->setDocumentLayout(record_pane_layout_);
    record_box_->setDocument(records);
    record_box_->setFont(font_of_height(12));
    record_box_->setUndoRedoEnabled(false);
    // Read-only for the user; the text can still be selected and copied.
    record_box_->setReadOnly(true);
    record_box_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    record_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    record_box_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    record_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    record_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bars stay hidden whatever their range, so the queued check
    // that would show or hide them at each new line (an event per record)
    // has nothing to do.
    for (QScrollBar* bar : {record_box_->verticalScrollBar(), record_box_->horizontalScrollBar()}) {
        QObject::disconnect(bar, SIGNAL(rangeChanged(int,int)), record_box_, SLOT(_q_showOrHideScrollBars()));
    }

    drawing_canvas_ = new Canvas(this, rect_of(CHART_CANVAS));
    drawing_canvas_->setObjectName(QStringLiteral("画板1"));
    drawing_canvas_->hide();

    // The interval box lies on 标签4 (created later): keep it above the label.
    interval_box_->raise();
}

void MainWindow::set_always_on_top(bool on_top) {
    // Where a window manager keeps windows above, it is asked to, and the
    // window stays the same window (tools that hold its id keep it, nothing
    // flickers); Qt's record of the flag follows without a word to the window
    // system. Where none runs, the flag is changed the usual way: Qt then
    // builds the window anew, hidden, and it is shown again.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
    if (isVisible() && keep_window_above(static_cast<WindowHandle>(winId()), on_top)) {
        overrideWindowFlags(flags);
        return;
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
    show();
}

void MainWindow::destroy_once() {
    if (!destroyed_ && monitor_) {
        destroyed_ = true;
        monitor_->window_destroyed();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    destroy_once();
    QWidget::closeEvent(event);
}

std::string MainWindow::chart_tooltip_at(int x) const {
    return chart_tooltip(monitor_->chart_picture(), drawing_canvas_->contentsRect().height(),
                         x - Canvas::FRAME_WIDTH);
}

// A tooltip shown over the chart follows the picture as the readings come.
void MainWindow::refresh_chart_tooltip() {
    if (!QToolTip::isVisible() || !visible_canvas_->underMouse()) {
        return;
    }
    const QPoint at = QCursor::pos();
    QToolTip::showText(at, to_qstring(chart_tooltip_at(visible_canvas_->mapFromGlobal(at).x())), visible_canvas_);
}

// The chart's tooltip is made when it is asked for, from the picture shown then.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == visible_canvas_ && event->type() == QEvent::ToolTip && monitor_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), to_qstring(chart_tooltip_at(help->pos().x())), visible_canvas_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::string MainWindow::process_id_text() const { return process_id_box_->text().toStdString(); }

void MainWindow::set_process_id_text(const std::string& text) { process_id_box_->setText(to_qstring(text)); }

std::string MainWindow::interval_text() const { return interval_box_->text().toStdString(); }

bool MainWindow::change_only_checked() const { return change_only_box_->isChecked(); }

std::string MainWindow::start_caption() const { return start_button_->text().toStdString(); }

void MainWindow::set_start_caption(const std::string& caption) {
    start_button_->setText(to_qstring(caption));
}

void MainWindow::set_process_name(const std::string& caption) {
    // The name is the target's to choose: shown with its controls escaped.
    process_name_label_->setText(to_qstring(escape_for_terminal(caption)));
}

void MainWindow::set_initial_memory(const std::string& caption) {
    initial_memory_label_->setText(to_qstring(caption));
}

void MainWindow::set_initial_cpu(const std::string& caption) {
    initial_cpu_label_->setText(to_qstring(caption));
}

void MainWindow::set_elapsed(const std::string& caption) {
    // While ticks come more often than once a second, the new time is
    // painted with the next tick's repaint instead of by a repaint of its own.
    const bool tick_within_a_second = sampling_timer_->isActive() && sampling_timer_->interval() < 1000;
    if (tick_within_a_second && elapsed_label_->updatesEnabled()) {
        elapsed_label_->setUpdatesEnabled(false);
    }
    elapsed_label_->setText(to_qstring(caption));
}

void MainWindow::show_held_elapsed() {
    if (!elapsed_label_->updatesEnabled()) {
        elapsed_label_->setUpdatesEnabled(true);  // asks for its repaint
    }
}

void MainWindow::set_sampling_period(int32_t milliseconds) {
    set_period(*sampling_timer_, milliseconds);
    show_held_elapsed();  // no tick may come to show it
}

void MainWindow::set_elapsed_period(int32_t milliseconds) { set_period(*elapsed_timer_, milliseconds); }

// The menu reads the run's log as it stands, so it tells the verdict of the
// run so far, or of the last run once it has stopped; beside it, the verdicts
// of what the run's process holds, from the readings the window kept.
void MainWindow::chart_menu_requested(const QPoint& at) {
    const std::string log_path = monitor_->state().log_path;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("图表菜单"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const std::string& text : verdict_menu_texts(log_path, &monitor_->resources())) {
        menu->addAction(to_qstring(text));
    }
    menu->addSeparator();
    connect(menu->addAction(shown(OPEN_LOG_FOLDER_TEXT)), &QAction::triggered, this,
            [this] { open_path(monitor_->state().log_folder); });
    QAction* plot = menu->addAction(shown(PLOT_RUN_TEXT));
    plot->setEnabled(!log_path.empty());
    connect(plot, &QAction::triggered, this, [this] { plot_run(); });
    menu->popup(visible_canvas_->mapToGlobal(at));
}

void MainWindow::open_path(const std::string& path) {
    if (!opener_ || !opener_(path)) {
        show_message(window_text("无法打开：%1", {path}));
    }
}

// The picture of the whole run, on the chart's black, written beside the log.
void MainWindow::plot_run() {
    const std::string log_path = monitor_->state().log_path;
    const std::string picture = picture_path_for(log_path);
    const RunFileResult run = read_run_file(log_path);
    std::string error = run.error;
    if (run.ok) {
        PlotSettings settings;
        settings.dark = true;
        settings.title = QFileInfo(QString::fromStdString(log_path)).fileName().toStdString();
        if (write_plot_png(plot_scene(run.file, run_trend(run.file), settings), picture, error)) {
            open_path(picture);
            return;
        }
    }
    show_message(window_text(PLOT_FAILED_MESSAGE, {picture, error}));
}

void MainWindow::show_message(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, shown(MESSAGE_TITLE), to_qstring(text),
                    QMessageBox::Ok, this);
    box.exec();
}

RecordPane& MainWindow::pane() { return *pane_; }

ChartSurface& MainWindow::chart() { return *chart_; }

int32_t MainWindow::drawing_canvas_width() const { return drawing_canvas_->width(); }

}  // namespace tessivo
