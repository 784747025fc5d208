// The chart's tooltip reads the scale the curves are drawn with: each
// reading's pixel row, read back through the tooltip's scale, gives the
// reading again (to within a pixel's worth), and the texts name the span.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "monitor/chart.h"
#include "ui/chart_scale.h"
#include "ui/window_texts.h"

namespace tessivo {
namespace {

constexpr int32_t HEIGHT = 207;  // the canvas's outer height, as the curves get it
constexpr int32_t ROWS = 203;    // its drawable rows

MonitorState state_with(const std::vector<double>& memory, const std::vector<double>& cpu) {
    MonitorState state;
    state.x_step = 5;
    state.series_capacity = 96;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        append_pair(state, cpu[i], static_cast<int32_t>(memory[i]));
        widen_memory_extremes(state, static_cast<int32_t>(memory[i]));
    }
    state.memory_min_kb = static_cast<int32_t>(*std::min_element(memory.begin(), memory.end()));
    state.memory_max_kb = static_cast<int32_t>(*std::max_element(memory.begin(), memory.end()));
    return state;
}

TEST(ChartScale, TheScaleReadsBackWhatTheCurvesDraw) {
    const std::vector<std::vector<double>> runs = {
        {12300, 12310, 12364, 12320},       // a rise of 64 K: a small share filling the height
        {100, 100, 100},                    // flat: the range counts as 1 K
        {1000, 500000, 2000000, 1500000},   // a wide span
        {7, 9},
    };
    for (const auto& memory : runs) {
        const std::vector<double> cpu(memory.size(), 50.0);
        const MonitorState state = state_with(memory, cpu);
        const ChartPicture picture = picture_of(state, HEIGHT, 300, {});
        const auto segments = memory_curve(HEIGHT, state.memory_series, state.memory_min_kb, state.memory_max_kb, 5);
        ASSERT_EQ(segments.size(), memory.size() - 1);
        const int32_t range = std::max(state.memory_max_kb - state.memory_min_kb, 1);
        const double kb_per_row = static_cast<double>(range) / (HEIGHT * 3.0 / 5.0);
        for (std::size_t k = 0; k < memory.size(); ++k) {
            const int32_t row = k == 0 ? segments[0].y1 : segments[k - 1].y2;
            EXPECT_NEAR(memory_at_row(picture, row), memory[k], kb_per_row + 1e-9) << "reading " << k;
        }
    }
    // CPU: 0 % at 95 % of the height, 100 % at 5 %, as cpu_curve draws them.
    const auto cpu_segments = cpu_curve(HEIGHT, state_with({1, 1}, {0.0, 100.0}).cpu_series, 5);
    ASSERT_EQ(cpu_segments.size(), 1u);
    EXPECT_NEAR(cpu_at_row(HEIGHT, cpu_segments[0].y1), 0.0, 0.6);
    EXPECT_NEAR(cpu_at_row(HEIGHT, cpu_segments[0].y2), 100.0, 0.6);
}

TEST(ChartScale, TheTooltipNamesTheSpanTheTimeAndTheReadingUnderThePointer) {
    const MonitorState state = state_with({12300, 12310, 12364, 12320}, {0.5, 1.25, 2.0, 0.0});
    // Four readings 0.3 s apart, in 100-ns units.
    const ChartPicture picture = picture_of(state, HEIGHT, 300, {0, 3000000, 6000000, 9000000});
    struct Case {
        WindowLanguage language;
        int32_t pointer_x;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {WindowLanguage::chinese, 11,
         {"内存刻度：底边 12,280 K，顶边 12,385 K", "读数 12,300 K 至 12,364 K（相差 64 K，0.52%）占中间五分之三的高度",
          "CPU刻度：底边 -3.4%，顶边 105.6%", "横跨：4 条读数，历时0.9秒（满宽 96 条，间隔 300 毫秒）",
          "指针处：第 3 条读数，内存 12,364 K，CPU 2%，早于最新读数0.3秒"}},
        {WindowLanguage::english, 0,
         {"Memory scale: 12,280 K at the bottom edge, 12,385 K at the top edge",
          "Readings 12,300 K to 12,364 K (64 K apart, 0.52 %) fill the middle three fifths",
          "CPU scale: -3.4 % at the bottom edge, 105.6 % at the top edge",
          "Across: 4 readings over 0.9 s (96 fill the width, one every 300 ms)",
          "Under the pointer: reading 1, memory 12,300 K, CPU 0.5 %, 0.9 s before the newest"}},
        // Right of the newest reading: none is named.
        {WindowLanguage::english, 40,
         {"Memory scale: 12,280 K at the bottom edge, 12,385 K at the top edge",
          "Readings 12,300 K to 12,364 K (64 K apart, 0.52 %) fill the middle three fifths",
          "CPU scale: -3.4 % at the bottom edge, 105.6 % at the top edge",
          "Across: 4 readings over 0.9 s (96 fill the width, one every 300 ms)"}},
    };
    for (const Case& c : cases) {
        set_text_translation(c.language == WindowLanguage::english ? TextTranslation(english_text) : TextTranslation());
        std::string expected;
        for (const std::string& line : c.lines) expected += (expected.empty() ? "" : "\n") + line;
        EXPECT_EQ(chart_tooltip(picture, ROWS, c.pointer_x), expected) << "pointer at " << c.pointer_x;
    }
    set_text_translation({});
}

TEST(ChartScale, AnEmptyChartSaysSo) {
    MonitorState state;
    state.x_step = 5;
    state.series_capacity = 96;
    const std::string tooltip = chart_tooltip(picture_of(state, HEIGHT, 300, {}), ROWS, 10);
    EXPECT_EQ(tooltip, "内存刻度：尚无读数\nCPU刻度：底边 -3.4%，顶边 105.6%\n横跨：0 条读数（满宽 96 条，间隔 300 毫秒）");
}

}  // namespace
}  // namespace tessivo
