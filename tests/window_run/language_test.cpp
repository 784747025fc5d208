// The window in two languages: which one the user's settings choose, how a
// text's arguments go in, and whole runs in Chinese and in English over the
// same readings, whose panes differ and whose logs are the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "probes/ui_language.h"
#include "recording_window.h"
#include "ui/run_verdict.h"
#include "ui/window_layout.h"
#include "ui/window_texts.h"

namespace tessivo {
namespace {

using testing::RecordingWindow;
using testing::TempFolder;
using testing::file_bytes;
using testing::files_in;

// Each case passes the four settings to languages_of_locale_settings and asks window_language_for
// which window language the resulting list gives. The cases pin these rules: LC_ALL beats
// LC_MESSAGES, which beats LANG, and an empty value counts as unset. LANGUAGE overrides the locale
// only when some locale other than C is set. The first entry the window can speak wins, and
// English is the fallback. Chinese must be the whole "zh" tag, so "zha_CN" stays English.
TEST(WindowLanguage, TheLocaleSettingsChooseAsGettextDoes) {
    struct Case {
        const char* shows;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* language;
        WindowLanguage expected;
    };
    const Case cases[] = {
        {"nothing set: the C locale", nullptr, nullptr, nullptr, nullptr, WindowLanguage::english},
        {"LANG Chinese", nullptr, nullptr, "zh_CN.UTF-8", nullptr, WindowLanguage::chinese},
        {"LANG Chinese of Taiwan", nullptr, nullptr, "zh_TW.UTF-8", nullptr, WindowLanguage::chinese},
        {"LANG English", nullptr, nullptr, "en_GB.UTF-8", nullptr, WindowLanguage::english},
        {"LANG German: English", nullptr, nullptr, "de_DE.UTF-8", nullptr, WindowLanguage::english},
        {"LANG C", nullptr, nullptr, "C", nullptr, WindowLanguage::english},
        {"LANG POSIX", nullptr, nullptr, "POSIX", nullptr, WindowLanguage::english},
        {"LANG C.UTF-8", nullptr, nullptr, "C.UTF-8", nullptr, WindowLanguage::english},
        {"LC_MESSAGES over LANG", nullptr, "zh_CN.UTF-8", "en_US.UTF-8", nullptr, WindowLanguage::chinese},
        {"LC_ALL over LC_MESSAGES", "en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", nullptr, WindowLanguage::english},
        {"an empty LC_ALL counts as unset", "", nullptr, "zh_CN.GB18030", nullptr, WindowLanguage::chinese},
        {"LANGUAGE over the locale", nullptr, nullptr, "en_US.UTF-8", "zh_CN:en", WindowLanguage::chinese},
        {"LANGUAGE's first language the window speaks", nullptr, nullptr, "zh_CN.UTF-8", "fr:de:en_GB:zh",
         WindowLanguage::english},
        {"LANGUAGE with none of them: English", nullptr, nullptr, "zh_CN.UTF-8", "fr:de", WindowLanguage::english},
        {"LANGUAGE's empty entries are skipped", nullptr, nullptr, "en_US.UTF-8", "::zh_SG:", WindowLanguage::chinese},
        {"LANGUAGE is ignored under the C locale", "C", nullptr, nullptr, "zh_CN", WindowLanguage::english},
        {"LANGUAGE is ignored with no locale set", nullptr, nullptr, nullptr, "zh_CN", WindowLanguage::english},
        {"an empty LANGUAGE counts as unset", nullptr, nullptr, "zh_HK.UTF-8", "", WindowLanguage::chinese},
        {"a modifier", nullptr, nullptr, "zh_CN@pinyin", nullptr, WindowLanguage::chinese},
        {"not a prefix of another language", nullptr, nullptr, "zha_CN.UTF-8", nullptr, WindowLanguage::english},
    };
    // The case's description is streamed after each check so a failure names the row that broke.
    for (const Case& c : cases) {
        const auto languages = languages_of_locale_settings(c.lc_all, c.lc_messages, c.lang, c.language);
        EXPECT_EQ(window_language_for(languages), c.expected) << c.shows;
    }
    // Windows names its interface languages with a hyphen.
    EXPECT_EQ(window_language_for({"zh-CN"}), WindowLanguage::chinese);
    // Only the leading "zh" subtag decides, so a script subtag such as Hant does not change the
    // result.
    EXPECT_EQ(window_language_for({"zh-Hant-TW"}), WindowLanguage::chinese);
    EXPECT_EQ(window_language_for({"en-US"}), WindowLanguage::english);
    // A language the window lacks falls back to English, as it does under the locale settings.
    EXPECT_EQ(window_language_for({"ja-JP"}), WindowLanguage::english);
}

// %1 to %9 take the argument with that number, and a number may repeat. Inserted text is not
// scanned again, so "%2 stays" survives. A % that is not followed by a digit from 1 to 9 with a
// matching argument stays as written, which covers %0, %a, %3 with one argument, and a trailing %.
TEST(WindowText, ArgumentsGoInOnceInAnyOrder) {
    struct Case {
        const char* pattern;
        std::vector<std::string> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"进程%1已结束", {"42"}, "进程42已结束"},
        {"%2 then %1", {"a", "b"}, "b then a"},
        {"%1 and %1", {"x"}, "x and x"},
        {"a %1 text", {"%2 stays"}, "a %2 stays text"},  // an argument is never read again
        {"%1%", {"2.5"}, "2.5%"},
        {"95% of %1", {"x"}, "95% of x"},
        {"%3 is not given", {"a"}, "%3 is not given"},
        {"ends in %", {}, "ends in %"},
        {"%0 and %a", {"x"}, "%0 and %a"},
    };
    for (const Case& c : cases) {
        std::string filled;
        // fill_arguments takes a braced list, so the vector is spread by hand; no case has more
        // than two arguments, and the default branch passes exactly two.
        switch (c.arguments.size()) {
            case 0: filled = fill_arguments(c.pattern, {}); break;
            case 1: filled = fill_arguments(c.pattern, {c.arguments[0]}); break;
            default: filled = fill_arguments(c.pattern, {c.arguments[0], c.arguments[1]}); break;
        }
        EXPECT_EQ(filled, c.expected) << c.pattern;
    }
}

// Every English text fills only from the arguments its Chinese gets, and
// has no Chinese left in it.
TEST(WindowText, TheEnglishTableIsWhole) {
    const std::vector<TextEntry> table = english_table();
    // Without a floor on the size, an empty table would pass every check in the loop.
    ASSERT_GT(table.size(), 50u);
    const std::regex placeholder("%([1-9])");
    // Matches three-byte UTF-8 sequences with lead bytes E4 to E9, the range where common CJK
    // ideographs are encoded; the same pattern appears in has_chinese.
    const std::regex chinese("[\\xE4-\\xE9][\\x80-\\xBF][\\x80-\\xBF]");
    for (const TextEntry& entry : table) {
        EXPECT_STREQ(entry.context, TEXT_CONTEXT) << entry.source;
        EXPECT_FALSE(std::regex_search(std::string(entry.translation), chinese)) << entry.translation;
        // Highest placeholder number in the Chinese source, or 0 when the source has none.
        int highest_source = 0;
        const std::string source = entry.source;
        for (auto it = std::sregex_iterator(source.begin(), source.end(), placeholder); it != std::sregex_iterator(); ++it) {
            highest_source = std::max(highest_source, std::stoi((*it)[1]));
        }
        const std::string translation = entry.translation;
        for (auto it = std::sregex_iterator(translation.begin(), translation.end(), placeholder);
             it != std::sregex_iterator(); ++it) {
            // A text whose Chinese takes a number plain (%1) may take it grouped (%2) in English.
            EXPECT_LE(std::stoi((*it)[1]), std::max(highest_source + 1, 1)) << entry.source << " -> " << translation;
        }
        // Looking the source up again must give back this same entry, so two entries with one
        // source and different translations fail here.
        EXPECT_EQ(english_text(TEXT_CONTEXT, entry.source), entry.translation);
    }
}

// The log file's name is built from this start time and TARGET, as the check of log_names shows.
const DateTime START{2018, 8, 21, 15, 31, 46};
constexpr int32_t TARGET = 4242;

// One scripted run: start at 12345 KB with the CPU's baseline reading, two
// kept ticks, a tick whose reading the change-only box drops, a refused
// switch to an id that names nothing, then the process ends.
struct RunSeen {
    std::vector<std::string> pane_lines;
    std::vector<std::string> log_names;
    // Filled only when the folder holds exactly one file.
    std::string log_bytes;
    std::string initial_memory;
    std::string initial_cpu;
    std::string running_caption;
    std::string stopped_caption;
    std::string elapsed;
    std::vector<std::string> menu;
};

// The probes and clock capture the locals below by reference, so each change to bytes, cpu, status
// or now shapes the next monitor call. The translation is reset before returning so later tests
// see the Chinese texts again.
RunSeen run_in(WindowLanguage language) {
    if (language == WindowLanguage::english) {
        set_text_translation(english_text);
    } else {
        // With no translation function, every text stays its Chinese source.
        set_text_translation({});
    }
    TempFolder folder;
    RecordingWindow window;
    // Routed through window_text so the starting caption is already in the run's language.
    window.caption = window_text(START_CAPTION);
    window.process_id = std::to_string(TARGET);
    // 12345 KB in bytes; the first pane record reads 12345 K, or 12,345 K in English.
    uint64_t bytes = 12345 * 1024;
    double cpu = CPU_BASELINE_TAKEN;
    DateTime now = START;
    ReadingStatus status = ReadingStatus::measured;
    // Any id other than TARGET reads as 0 bytes, no name and no_such_process, which is what makes
    // the later switch to 99999 fail.
    Monitor monitor(window,
                    Probes{[&](int32_t id) -> uint64_t { return id == TARGET ? bytes : 0; },
                           [&](int32_t) { return cpu; },
                           [](int32_t id) { return id == TARGET ? std::string("target") : std::string(); },
                           [&](int32_t id) { return id == TARGET ? status : ReadingStatus::no_such_process; }},
                    [&] { return now; });
    monitor.window_created(folder.path());
    // Set before starting, so the note's sentences occupy the first pane lines; pane_lines[3] is
    // checked against one of them.
    window.record_pane.content = opening_note(folder.with_separator(), {});
    RunSeen seen;
    // Starting fills the initial memory and CPU labels and switches the caption, and these are
    // captured before any tick changes them.
    monitor.start_or_stop();
    seen.running_caption = window.caption;
    seen.initial_memory = window.initial_memory;
    seen.initial_cpu = window.initial_cpu;
    now.second = 47;
    // From here on, a tick whose reading equals the last recorded one is not written.
    window.change_only = true;
    bytes = 12346 * 1024;
    cpu = 0.52;
    monitor.sampling_tick();
    bytes = 1234567 * 1024;
    cpu = 1.04;
    monitor.sampling_tick();
    // Same bytes and cpu as the tick before, so change-only drops it and the pane keeps three
    // readings.
    monitor.sampling_tick();  // the same reading: not recorded
    window.process_id = "99999";
    // The edit is refused, and the pane records that monitoring stays on 4242.
    monitor.target_edited();
    // 75 steps give the elapsed text 1 min 15 s, because 75 = 60 + 15.
    for (int second = 0; second < 75; ++second) {
        monitor.elapsed_step();
    }
    // Read while the run is still live and holds three readings (the initial one and two kept
    // ticks), fewer than the 10 the trend needs.
    seen.menu = verdict_menu_texts(monitor.state().log_path, &monitor.resources());
    bytes = 0;
    // An ended status on the next tick stops the run and puts the caption back to the start text.
    status = ReadingStatus::ended;
    monitor.sampling_tick();
    seen.stopped_caption = window.caption;
    seen.elapsed = window.elapsed;
    // The pane and the folder are read only after window_destroyed, so whatever teardown writes is
    // included.
    monitor.window_destroyed();
    seen.pane_lines = window.pane_lines();
    seen.log_names = files_in(folder.path());
    if (seen.log_names.size() == 1) {
        seen.log_bytes = file_bytes(folder.path() + "/" + seen.log_names.front());
    }
    set_text_translation({});
    return seen;
}

bool has_chinese(const std::string& text) {
    return std::regex_search(text, std::regex("[\\xE4-\\xE9][\\x80-\\xBF][\\x80-\\xBF]"));
}

TEST(WindowInTwoLanguages, ThePaneSpeaksTheLanguageAndTheLogStaysTheSameBytes) {
    const RunSeen chinese = run_in(WindowLanguage::chinese);
    const RunSeen english = run_in(WindowLanguage::english);

    ASSERT_EQ(chinese.log_names.size(), 1u);
    // The name keeps its Chinese date form even when the window runs in English.
    EXPECT_EQ(english.log_names, chinese.log_names) << "the file's name stays Chinese";
    EXPECT_EQ(chinese.log_names.front(), "2018年8月21日15时31分46秒-ID4242.txt");
    ASSERT_FALSE(chinese.log_bytes.empty());
    EXPECT_EQ(english.log_bytes, chinese.log_bytes) << "the log is the same bytes in both languages";
    // GBK, as today: "内存:" is C4 DA B4 E6 3A.
    EXPECT_NE(chinese.log_bytes.find("\xC4\xDA\xB4\xE6:12,346 K CPU:0.52 %\r\n"), std::string::npos);
    // No English word may leak into the log.
    EXPECT_EQ(chinese.log_bytes.find("Mem"), std::string::npos);

    // Chinese: the texts exactly as they have always been.
    const std::vector<std::string> chinese_records(chinese.pane_lines.end() - 5, chinese.pane_lines.end());
    EXPECT_EQ(chinese_records, (std::vector<std::string>{
                                   "内存:12345 K CPU:-2 %",
                                   "内存:12,346 K CPU:0.52 %",
                                   "内存:1,234,567 K CPU:1.04 %",
                                   "未切换监控目标：没有进程ID为99999的进程（仍在监控进程4242）",
                                   "进程4242已结束，监控已停止",
                               }));
    EXPECT_EQ(chinese.pane_lines.back(), "进程4242已结束，监控已停止");
    EXPECT_EQ(chinese.pane_lines[3],
              "本软件主要用于监控目标程序内存溢出，一些程序运行越久越大，有了本工具就能较为方便的对程序进行监控记录！");
    EXPECT_EQ(chinese.initial_memory, "初始内存：12345K");
    EXPECT_EQ(chinese.initial_cpu, "初始cpu：0%");
    EXPECT_EQ(chinese.running_caption, "正在监控");
    EXPECT_EQ(chinese.stopped_caption, "开始监控");
    EXPECT_EQ(chinese.elapsed, "监控时间：1分15秒（进程已结束）");
    ASSERT_FALSE(chinese.menu.empty());
    EXPECT_EQ(chinese.menu.front(), "内存趋势：时间太短（仅 3 条读数，至少需要 10 条）");

    // English: the same readings, English numbers (grouped), no Chinese but
    // the log folder's name in the note.
    const std::vector<std::string> english_records(english.pane_lines.end() - 5, english.pane_lines.end());
    EXPECT_EQ(english_records, (std::vector<std::string>{
                                   "Mem:12,345 K CPU:-2 %",
                                   "Mem:12,346 K CPU:0.52 %",
                                   "Mem:1,234,567 K CPU:1.04 %",
                                   "Target not changed: there is no process with the ID 99999 (still watching process 4242)",
                                   "Process 4242 has ended; watching stopped",
                               }));
    EXPECT_EQ(english.initial_memory, "Initial memory: 12,345 K");
    EXPECT_EQ(english.initial_cpu, "Initial CPU: 0 %");
    EXPECT_EQ(english.running_caption, "Stop");
    EXPECT_EQ(english.stopped_caption, "Start");
    EXPECT_EQ(english.elapsed, "Elapsed: 1 min 15 s (process ended)");
    ASSERT_FALSE(english.menu.empty());
    EXPECT_EQ(english.menu.front(), "Memory trend: too short (only 3 readings, at least 10 needed)");
    // Equal line counts mean the English note and records keep the Chinese layout line for line.
    ASSERT_EQ(english.pane_lines.size(), chinese.pane_lines.size());
    for (const std::string& line : english.pane_lines) {
        // The log folder's name is the only Chinese an English line may hold.
        if (line.find(LOG_FOLDER_NAME) == std::string::npos) {
            EXPECT_FALSE(has_chinese(line)) << line;
        }
        EXPECT_FALSE(std::regex_search(line, std::regex("%[1-9]"))) << "an argument left unfilled: " << line;
    }
    // Must come back empty, so every text the run used has an English entry.
    EXPECT_EQ(missing_english_texts(), std::vector<std::string>{}) << "texts the English table lacks";
}

}  // namespace
}  // namespace tessivo
