#pragma once
// The tool's one window: the controls of the layout at their fixed places,
// bound to the monitoring run. It holds no monitoring state of its own.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ui/window_layout.h"
#include "ui/window_run.h"

class QCheckBox;
class QPoint;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tessivo {

class Canvas;
class ChartCanvases;
class Picker;
class PlainTextPane;
class RecordPaneLayout;

class MainWindow : public QWidget, public MonitorWindow {
    Q_OBJECT
public:
    // An empty log_folder lets prepare_log_folder() choose; tests pass their own
    // folder (with a trailing separator), and may pass the clock runs are
    // stamped with (none: the local time).
    explicit MainWindow(const std::string& log_folder = {}, Clock clock = {});
    ~MainWindow() override;

    Monitor& monitor() { return *monitor_; }

    // From the command line: puts the texts given into the process-id and
    // interval boxes (an empty text leaves a box as it is) and, with a process
    // id, presses the start button, so the run begins exactly as a click begins it.
    void fill_and_start(const std::string& process_id_text, const std::string& interval_text);

    // How the chart's menu opens a folder or a picture: with the desktop's
    // default program (xdg-open) unless replaced. False when it could not.
    using Opener = std::function<bool(const std::string& path)>;
    void set_opener(Opener opener) { opener_ = std::move(opener); }

    // The chart's tooltip for the pointer at `x` of the visible canvas (its
    // frame included): the scale of what the chart shows.
    std::string chart_tooltip_at(int x) const;

    // MonitorWindow
    std::string process_id_text() const override;
    void set_process_id_text(const std::string& text) override;
    std::string interval_text() const override;
    bool change_only_checked() const override;
    std::string start_caption() const override;
    void set_start_caption(const std::string& caption) override;
    void set_process_name(const std::string& caption) override;
    void set_initial_memory(const std::string& caption) override;
    void set_initial_cpu(const std::string& caption) override;
    void set_elapsed(const std::string& caption) override;
    void set_sampling_period(int32_t milliseconds) override;
    void set_elapsed_period(int32_t milliseconds) override;
    void show_message(const std::string& text) override;
    RecordPane& pane() override;
    ChartSurface& chart() override;
    int32_t drawing_canvas_width() const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create_controls();
    void set_always_on_top(bool on_top);
    void destroy_once();
    // Paints the elapsed time whose repaint waited for a tick.
    void show_held_elapsed();
    void refresh_chart_tooltip();
    // Right-click on the chart: the run's verdict, open the log folder, plot the run.
    void chart_menu_requested(const QPoint& at);
    void open_path(const std::string& path);
    void plot_run();

    QLabel* finder_box_ = nullptr;             // 图片框1
    Canvas* visible_canvas_ = nullptr;         // 画板2
    QTimer* elapsed_timer_ = nullptr;          // 时钟计时
    QLabel* elapsed_label_ = nullptr;          // 标签用时
    QCheckBox* change_only_box_ = nullptr;     // 选择框变化时抓取
    QCheckBox* on_top_box_ = nullptr;          // 选择框置顶
    QLabel* initial_cpu_label_ = nullptr;      // 标签初始cpu
    QLabel* initial_memory_label_ = nullptr;   // 标签初始内存
    QPushButton* start_button_ = nullptr;      // 按钮开始监控
    QTimer* sampling_timer_ = nullptr;         // 时钟1
    QLineEdit* interval_box_ = nullptr;        // 编辑框速度
    QLabel* process_name_label_ = nullptr;     // 标签进程名
    QLineEdit* process_id_box_ = nullptr;      // 编辑框进程ID
    QPlainTextEdit* record_box_ = nullptr;     // 编辑框文本显示
    Canvas* drawing_canvas_ = nullptr;         // 画板1

    // Destroyed in reverse order, all before the controls they point to.
    RecordPaneLayout* record_pane_layout_ = nullptr;  // owned by the pane's document
    std::unique_ptr<PlainTextPane> pane_;
    std::unique_ptr<ChartCanvases> chart_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<Picker> picker_;
    bool destroyed_ = false;  // window_destroyed has run
    Opener opener_;
};

}  // namespace tessivo
