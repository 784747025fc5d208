#pragma once
// The chart's canvases: framed widgets that keep their picture in an image,
// and the pair of them (hidden drawing canvas, visible canvas) as the chart
// draws on them.
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <functional>
#include <optional>
#include <vector>

#include "monitor/chart.h"

namespace tessivo {

// A sunken frame around a kept image; the widget repaints from the image.
class Canvas : public QFrame {
public:
    // Position and outer size in the parent's client area; they never change.
    Canvas(QWidget* parent, const QRect& geometry);

    static constexpr int FRAME_WIDTH = 2;  // pixels of the sunken frame on each side

    // The image as it stands; pixels whose writing was put off are written
    // first (see ChartCanvases).
    QImage& image() {
        settle();
        return image_;
    }
    const QImage& image() const {
        settle();
        return image_;
    }
    // The image as it is, for whoever puts off writing its pixels.
    QImage& unsettled_image() { return image_; }
    void set_settle(std::function<void()> settle) { settle_ = std::move(settle); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void settle() const {
        if (settle_) settle_();
    }

    QImage image_;  // the drawable area, inside the frame
    std::function<void()> settle_;
};

// 画板1 receives every drawing operation; 画板2 changes only by present().
//
// A tick clears, draws the grid, presents, draws the curves on top and
// presents again; this keeps it free of image copies. present() hands the
// drawing's pixels to the visible canvas shared (QImage's implicit sharing),
// and the next change of the drawing moves it onto a spare buffer first:
// clear() needs no copy at all, a line after a present() one plain copy of
// the pixels. The first picture presented after a clear (the grid alone) is
// kept when it is replaced, with the lines it was drawn from: a later tick
// that presents the same lines on a cleared canvas shows the kept picture
// and goes on drawing on its own buffer, with no copy. Three buffers serve
// every tick once they exist. Level and upright lines are written into the
// pixels directly; slanted ones go through one painter kept open until the
// next clear() or present().
//
// A clear() on a buffer whose lines are known, while a kept picture exists,
// makes the buffer that picture instead of the background: only the rows
// where the two can differ are copied (the curves of an earlier tick). The
// lines that follow and repeat the kept picture's are then only recorded.
// Should the lines part from the kept picture's, or the drawing be read or
// presented before all of them came, the buffer is cleared and the lines
// so far drawn after all: what anyone sees is always the background and the
// lines drawn since the clear.
class ChartCanvases : public ChartSurface {
public:
    ChartCanvases(Canvas& drawing, Canvas& visible);
    ~ChartCanvases() override;
    ChartCanvases(const ChartCanvases&) = delete;
    ChartCanvases& operator=(const ChartCanvases&) = delete;

    int32_t width() const override;
    int32_t height() const override;
    void set_pen_colour(Rgb colour) override;
    void clear() override;
    void draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void present() override;

    // A tick presents twice (the grid, then the whole picture) and most of
    // its pixels are those of the tick before. Between hold_repaints() and
    // repaint_changes() a present asks for no repaint; repaint_changes() asks
    // for one of only the rectangle whose pixels differ from the picture last
    // asked for, and for none when none differ. A present outside them asks
    // for the whole canvas, as before.
    void hold_repaints();
    void repaint_changes();

private:
    struct Line {
        QRgb colour;
        int32_t x1, y1, x2, y2;
        bool operator==(const Line&) const = default;
    };
    // A picture that is the background with these lines drawn on it, in order.
    struct Drawn {
        bool known = false;  // false: made otherwise (drawn on before any clear)
        std::vector<Line> lines;
    };

    // Makes the drawing's image the only holder of its pixels before it is
    // changed; keep_pixels false when the change paints every pixel anyway.
    // Returns how the pixels it now holds were made.
    Drawn own_drawing_pixels(bool keep_pixels);
    // Turns a drawing that was made the kept picture at its clear into the
    // background and the lines drawn since (see above).
    void settle_drawing();
    void write_line(const Line& line);
    // A buffer the visible canvas no longer shows: kept as the first picture
    // after a clear, or as the spare.
    void give_back(QImage&& picture, Drawn&& drawn, bool first_after_clear);
    static std::vector<bool> rows_that_may_differ(const Drawn& a, const Drawn& b, int height);
    QPainter& painter();
    void end_painting();

    Canvas& drawing_;
    Canvas& visible_;
    Rgb pen_colour_ = GRID_COLOUR;
    QImage spare_;                    // a buffer the visible canvas gave back, for reuse
    Drawn spare_lines_;               // how its pixels were made
    bool kept_in_drawing_ = false;    // the drawing holds the kept picture's pixels (see above)
    std::optional<QPainter> painter_; // open on the drawing's image, pen set

    Drawn drawing_lines_;             // how the drawing's pixels were made
    bool presented_since_clear_ = false;
    Drawn visible_lines_;             // how the shown pixels were made
    bool visible_first_after_clear_ = false;
    QImage kept_;                     // a first picture after a clear, kept
    Drawn kept_lines_;

    bool holding_repaints_ = false;
    bool presented_while_holding_ = false;
    QImage asked_;                    // a copy of the picture last asked to be repainted
    Drawn asked_lines_;               // how that picture was made
    bool asked_known_ = false;        // false: asked_ is not that picture
};

}  // namespace tessivo
