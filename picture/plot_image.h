#pragma once
// A plot scene drawn into a raster image (Qt Gui, no display needed) and
// written as PNG. Used by tessivo-report and by the window.
#include <string>

#include "trend/plot.h"

namespace tessivo {

// Writes the scene as a PNG file; false with the reason in `error`.
// Without a running Qt application it starts one on the offscreen platform.
bool write_plot_png(const PlotScene& scene, const std::string& path, std::string& error);

}  // namespace tessivo
