/*
 * Draws a PlotScene into a PNG file with Qt, in layers: grid lines first, then filled polygons,
 * then the data lines, then the texts, each clipped to its panel's rectangle when it asks to be.
 * Drawing needs a Gui application, so ensure_application makes one on the offscreen platform when
 * the program has none. The image is encoded into memory before any file is made, so a failed
 * encoding leaves no file behind. Failures return false with a readable reason in `error`.
 */
#include "picture/plot_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "probes/platform.h"

namespace tessivo {

namespace {

QColor colour_of(Rgb colour, double opacity = 1.0) {
    QColor result(colour.red, colour.green, colour.blue);
    // Opacity 1.0 is opaque; polygons pass their own opacity so that overlapping fills and the
    // lines beneath them show through.
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

QPolygonF polygon_of(const std::vector<PlotPoint>& points) {
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const PlotPoint& point : points) {
        polygon.append(QPointF(point.x, point.y));
    }
    return polygon;
}

// Fonts need a Gui application; a program without one (the report) gets one
// on the offscreen platform, so that no display is asked for.
void ensure_application() {
    // Any existing application is kept as it is; the platform variable only counts before one is
    // built, since Qt chooses its platform when the application is made.
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's remarks (no runtime folder, ...) are no concern of a report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
    });
    // Static because the application keeps referring to argc and argv, so they must outlive it;
    // the static pointer makes the application once and keeps it until the program ends.
    static int argc = 1;
    static char name[] = "tessivo";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> application = std::make_unique<QGuiApplication>(argc, argv);
}

// Lines without smoothing, so that every curve keeps its exact colour; text smoothed.
QRectF area_of(const PlotScene& scene, std::size_t panel) {
    // A panel index past the scene's panels clips to the whole image instead of failing.
    if (panel >= scene.panels.size()) return QRectF(0, 0, scene.width, scene.height);
    const PlotPanel& area = scene.panels[panel];
    return QRectF(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

void draw_line(QPainter& painter, const PlotLine& line, const PlotScene& scene) {
    painter.save();
    if (line.clipped) painter.setClipRect(area_of(scene, line.panel));
    QPen pen(colour_of(line.colour), line.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Qt counts dash lengths in pen widths, so dividing gives dashes of line.dash pixels: dash 6
    // at width 2 gives {3, 3}, which is 6 px drawn and 6 px skipped.
    if (line.dash > 0) pen.setDashPattern({line.dash / line.width, line.dash / line.width});
    painter.setPen(pen);
    painter.drawPolyline(polygon_of(line.points));
    painter.restore();
}

}  // namespace

bool write_plot_png(const PlotScene& scene, const std::string& path, std::string& error) {
    ensure_application();
    QImage image(scene.width, scene.height, QImage::Format_RGB32);
    image.fill(colour_of(scene.background));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const PlotLine& line : scene.grid) draw_line(painter, line, scene);
        for (const PlotPolygon& polygon : scene.polygons) {
            painter.save();
            if (polygon.clipped) painter.setClipRect(area_of(scene, polygon.panel));
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour_of(polygon.colour, polygon.opacity));
            painter.drawPolygon(polygon_of(polygon.points));
            painter.restore();
        }
        for (const PlotLine& line : scene.lines) draw_line(painter, line, scene);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        for (const PlotText& text : scene.texts) {
            QFont font;
            font.setPixelSize(static_cast<int>(text.size));
            painter.setFont(font);
            painter.setPen(colour_of(text.colour));
            const QString content = QString::fromUtf8(text.text.data(), static_cast<qsizetype>(text.text.size()));
            const double width = painter.fontMetrics().horizontalAdvance(content);
            // Anchor start leaves the text at its point, middle centres it on the point and end
            // makes it finish there; a text 40 px wide anchored in the middle moves 20 px left.
            const double shift = text.anchor == TextAnchor::start ? 0.0 : text.anchor == TextAnchor::middle ? width / 2 : width;
            painter.save();
            painter.translate(text.at.x, text.at.y);
            // Turned after the translation, so the text turns about its anchor point and reads
            // from bottom to top.
            if (text.upright) painter.rotate(-90);
            painter.drawText(QPointF(-shift, 0), content);
            painter.restore();
        }
    }
    // Encoded in memory and written with the path's own bytes, whatever their encoding.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = "the PNG encoder failed";
        return false;
    }
    // Never through a link, nor into another user's folder or file.
    bool created = false;
    std::FILE* file = platform::create_output_file(path, error, created);
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file) ==
                         static_cast<std::size_t>(bytes.size());
    // Kept at once because fclose can change errno; when the write succeeded but the close failed,
    // the close's error is the one reported.
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        error = std::strerror(written ? errno : write_error);
        return false;
    }
    return true;
}

}  // namespace tessivo
