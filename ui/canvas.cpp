#include "ui/canvas.h"

#include <QPaintEvent>
#include <QPen>
#include <algorithm>
#include <cstring>
#include <utility>

namespace tessivo {

namespace {

QColor to_qcolor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

QPen line_pen(Rgb colour) {
    QPen pen(to_qcolor(colour));
    pen.setWidth(1);
    pen.setCosmetic(true);
    return pen;
}

// A one-pixel line that is level or upright, written into the pixels: every
// pixel from one end to the other, both ends included, clipped to the image,
// as the painter draws it (the window tests compare the two). False for a
// slanted line or an image of another format, which are left to the painter.
bool write_straight_line(QImage& image, QRgb colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if ((x1 != x2 && y1 != y2) || image.format() != QImage::Format_RGB32) {
        return false;
    }
    const int64_t left = std::max<int64_t>(0, std::min(x1, x2));
    const int64_t right = std::min<int64_t>(image.width() - 1, std::max(x1, x2));
    const int64_t top = std::max<int64_t>(0, std::min(y1, y2));
    const int64_t bottom = std::min<int64_t>(image.height() - 1, std::max(y1, y2));
    if (left > right || top > bottom) {
        return true;  // wholly outside: nothing to draw
    }
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    if (left == right) {
        // Upright: one pixel a row, down the column.
        uchar* pixel = bits + top * stride + left * static_cast<qsizetype>(sizeof(QRgb));
        for (int64_t y = top; y <= bottom; ++y, pixel += stride) {
            *reinterpret_cast<QRgb*>(pixel) = colour;
        }
        return true;
    }
    for (int64_t y = top; y <= bottom; ++y) {
        auto* const row = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill(row + left, row + right + 1, colour);
    }
    return true;
}

// The smallest rectangle holding every pixel in which two pictures of one
// size and format differ, looking only at the rows marked; empty when they
// are the same there.
QRect changed_rect(const QImage& before, const QImage& after, const std::vector<bool>& rows) {
    const int width = after.width();
    const auto row_bytes = static_cast<std::size_t>(width) * sizeof(QRgb);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        if (rows[static_cast<std::size_t>(y)] &&
            std::memcmp(before.constScanLine(y), after.constScanLine(y), row_bytes) != 0) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (top < 0) {
        return {};
    }
    int left = width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto* const a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* const b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < left; ++x) {
            if (a[x] != b[x]) {
                left = x;
                break;
            }
        }
        for (int x = width - 1; x > right; --x) {
            if (a[x] != b[x]) {
                right = x;
                break;
            }
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

Canvas::Canvas(QWidget* parent, const QRect& geometry) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(FRAME_WIDTH);
    setGeometry(geometry);
    // The frame and the image cover every pixel: nothing beneath needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The image covers the drawable area inside the frame and starts black,
    // the canvas's background.
    image_ = QImage(contentsRect().size(), QImage::Format_RGB32);
    image_.fill(to_qcolor(BACKGROUND_COLOUR));
}

void Canvas::paintEvent(QPaintEvent* event) {
    // A new picture repaints only inside the frame (see present()).
    if (!contentsRect().contains(event->rect())) {
        QFrame::paintEvent(event);  // the frame
    }
    // Only the part of the image the repaint covers is drawn.
    const QRect area = event->rect() & contentsRect();
    QPainter painter(this);
    painter.drawImage(area.topLeft(), image_, area.translated(-contentsRect().topLeft()));
}

ChartCanvases::ChartCanvases(Canvas& drawing, Canvas& visible)
    : drawing_(drawing), visible_(visible) {
    drawing_.set_settle([this] { settle_drawing(); });
}

ChartCanvases::~ChartCanvases() {
    drawing_.set_settle({});
    end_painting();
}

int32_t ChartCanvases::width() const { return drawing_.width(); }

int32_t ChartCanvases::height() const { return drawing_.height(); }

void ChartCanvases::set_pen_colour(Rgb colour) {
    pen_colour_ = colour;
    if (painter_) {
        painter_->setPen(line_pen(pen_colour_));
    }
}

void ChartCanvases::clear() {
    kept_in_drawing_ = false;
    const Drawn held = own_drawing_pixels(false);
    QImage& image = drawing_.unsettled_image();
    drawing_lines_.known = true;
    drawing_lines_.lines.clear();
    presented_since_clear_ = false;
    const bool kept_fits = held.known && kept_lines_.known && kept_.size() == image.size() &&
                           kept_.format() == image.format() && kept_.bytesPerLine() == image.bytesPerLine() &&
                           image.format() == QImage::Format_RGB32;
    if (!kept_fits) {
        image.fill(to_qcolor(BACKGROUND_COLOUR));
        return;
    }
    const std::vector<bool> rows = rows_that_may_differ(held, kept_lines_, image.height());
    const auto row_bytes = static_cast<std::size_t>(image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y) {
        if (rows[static_cast<std::size_t>(y)]) {
            std::memcpy(image.scanLine(y), kept_.constScanLine(y), row_bytes);
        }
    }
    kept_in_drawing_ = true;
}

void ChartCanvases::draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const Line line{to_qcolor(pen_colour_).rgb(), x1, y1, x2, y2};
    if (kept_in_drawing_) {
        const std::size_t next = drawing_lines_.lines.size();
        if (next < kept_lines_.lines.size() && kept_lines_.lines[next] == line) {
            drawing_lines_.lines.push_back(line);  // its pixels are there already
            return;
        }
        settle_drawing();
    }
    own_drawing_pixels(true);
    if (drawing_lines_.known) drawing_lines_.lines.push_back(line);
    write_line(line);
}

void ChartCanvases::write_line(const Line& line) {
    if (write_straight_line(drawing_.unsettled_image(), line.colour, line.x1, line.y1, line.x2, line.y2)) {
        return;
    }
    // Painting on the image clips to the drawable area by itself.
    QPainter& line_painter = painter();
    if (line_painter.pen().color().rgb() != line.colour) {
        QPen pen(QColor::fromRgb(line.colour));
        pen.setWidth(1);
        pen.setCosmetic(true);
        line_painter.setPen(pen);
    }
    line_painter.drawLine(line.x1, line.y1, line.x2, line.y2);
}

void ChartCanvases::settle_drawing() {
    if (!std::exchange(kept_in_drawing_, false) || drawing_lines_.lines.size() == kept_lines_.lines.size()) {
        return;  // all of the kept picture's lines came: its pixels are the drawing's
    }
    drawing_.unsettled_image().fill(to_qcolor(BACKGROUND_COLOUR));
    for (const Line& line : drawing_lines_.lines) {
        write_line(line);
    }
}

void ChartCanvases::present() {
    settle_drawing();
    end_painting();
    const bool first_after_clear = drawing_lines_.known && !presented_since_clear_;
    presented_since_clear_ = true;
    const QImage& drawn = drawing_.unsettled_image();
    const bool kept_fits = first_after_clear && kept_lines_.known && kept_lines_.lines == drawing_lines_.lines &&
                           kept_.size() == drawn.size() && kept_.format() == drawn.format();
    if (kept_fits) {
        // The same lines on the same background: the same pixels. The
        // drawing keeps its own buffer, so the lines that follow need no copy.
        QImage previous = std::exchange(visible_.image(), kept_);
        give_back(std::move(previous), std::exchange(visible_lines_, kept_lines_),
                  std::exchange(visible_first_after_clear_, false));
    } else {
        // The visible canvas shares the drawing's pixels.
        QImage previous = std::exchange(visible_.image(), drawing_.unsettled_image());
        give_back(std::move(previous), std::exchange(visible_lines_, drawing_lines_),
                  std::exchange(visible_first_after_clear_, first_after_clear));
    }
    if (holding_repaints_) {
        presented_while_holding_ = true;
        return;
    }
    asked_known_ = false;
    visible_.update(visible_.contentsRect());
}

void ChartCanvases::hold_repaints() { holding_repaints_ = true; }

void ChartCanvases::repaint_changes() {
    holding_repaints_ = false;
    if (!std::exchange(presented_while_holding_, false)) {
        return;
    }
    const QImage& shown = visible_.image();
    const QPoint origin = visible_.contentsRect().topLeft();
    const bool comparable = asked_known_ && asked_.size() == shown.size() && asked_.format() == shown.format() &&
                            shown.format() == QImage::Format_RGB32;
    if (!comparable) {
        asked_ = shown.copy();
        asked_lines_ = visible_lines_;
        asked_known_ = true;
        visible_.update(visible_.contentsRect());
        return;
    }
    const QRect changed = changed_rect(asked_, shown, rows_that_may_differ(asked_lines_, visible_lines_, shown.height()));
    asked_lines_ = visible_lines_;
    if (changed.isEmpty()) {
        return;
    }
    const auto row_bytes = static_cast<std::size_t>(changed.width()) * sizeof(QRgb);
    for (int y = changed.top(); y <= changed.bottom(); ++y) {
        std::memcpy(reinterpret_cast<QRgb*>(asked_.scanLine(y)) + changed.left(),
                    reinterpret_cast<const QRgb*>(shown.constScanLine(y)) + changed.left(), row_bytes);
    }
    visible_.update(changed.translated(origin));
}

// Two pictures that are the background with lines drawn on it in order
// differ only where a line after the lines they begin with in common reaches:
// everywhere else both hold the background and those common lines. A line of
// one pixel stays within the rows of its ends; one row more on each side is
// marked all the same.
std::vector<bool> ChartCanvases::rows_that_may_differ(const Drawn& a, const Drawn& b, int height) {
    const auto rows = static_cast<std::size_t>(std::max(height, 0));
    if (!a.known || !b.known) {
        return std::vector<bool>(rows, true);
    }
    const auto common = static_cast<std::size_t>(
        std::mismatch(a.lines.begin(), a.lines.end(), b.lines.begin(), b.lines.end()).first - a.lines.begin());
    std::vector<int> starts(rows + 1, 0);  // lines reaching each row, as differences
    for (const Drawn* drawn : {&a, &b}) {
        for (std::size_t k = common; k < drawn->lines.size(); ++k) {
            const Line& line = drawn->lines[k];
            const int64_t top = std::max<int64_t>(0, int64_t{std::min(line.y1, line.y2)} - 1);
            const int64_t bottom = std::min<int64_t>(height - 1, int64_t{std::max(line.y1, line.y2)} + 1);
            if (top > bottom) continue;
            ++starts[static_cast<std::size_t>(top)];
            --starts[static_cast<std::size_t>(bottom) + 1];
        }
    }
    std::vector<bool> marked(rows);
    int reaching = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        reaching += starts[y];
        marked[y] = reaching > 0;
    }
    return marked;
}

void ChartCanvases::give_back(QImage&& picture, Drawn&& drawn, bool first_after_clear) {
    if (!picture.isDetached()) return;  // the drawing or the kept picture holds it
    if (first_after_clear && drawn.known) {
        QImage replaced = std::exchange(kept_, std::move(picture));
        Drawn replaced_lines = std::exchange(kept_lines_, std::move(drawn));
        if (replaced.isDetached()) {
            spare_ = std::move(replaced);
            spare_lines_ = std::move(replaced_lines);
        }
    } else {
        spare_ = std::move(picture);
        spare_lines_ = std::move(drawn);
    }
}

ChartCanvases::Drawn ChartCanvases::own_drawing_pixels(bool keep_pixels) {
    QImage& image = drawing_.unsettled_image();
    if (image.isDetached()) {
        return drawing_lines_;
    }
    end_painting();  // a painter keeps writing into the buffer it began on
    const bool spare_fits = spare_.isDetached() && spare_.size() == image.size() &&
                            spare_.format() == image.format() &&
                            spare_.bytesPerLine() == image.bytesPerLine();
    if (spare_fits) {
        if (keep_pixels) {
            std::memcpy(spare_.bits(), image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
            image = std::exchange(spare_, QImage());
            return drawing_lines_;
        }
        image = std::exchange(spare_, QImage());
        return std::exchange(spare_lines_, Drawn{});
    }
    if (keep_pixels) {
        image = image.copy();
        return drawing_lines_;
    }
    image = QImage(image.size(), image.format());
    return {};
}

QPainter& ChartCanvases::painter() {
    if (!painter_) {
        painter_.emplace(&drawing_.unsettled_image());
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setCompositionMode(QPainter::CompositionMode_Source);
        painter_->setPen(line_pen(pen_colour_));
    }
    return *painter_;
}

void ChartCanvases::end_painting() { painter_.reset(); }

}  // namespace tessivo
