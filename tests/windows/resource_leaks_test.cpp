// tessivo-watch.exe on Windows targets that each leak one thing: the verdict
// lands on the resource that leaks and on no other, and the CSV carries the
// figures (a figure this system does not count stays empty, with no verdict).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/summary_lines.h"
#include "tests/support/windows_child.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::program_folder;

// The CSV's column `name`, one field a row.
std::vector<std::string> column(const fs::path& csv, const std::string& name) {
    std::ifstream in(csv, std::ios::binary);
    std::string line;
    std::vector<std::string> fields;
    std::ptrdiff_t at = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) row.push_back(cell);
        if (line.ends_with(",")) row.emplace_back();
        if (at < 0) {
            at = std::find(row.begin(), row.end(), name) - row.begin();
        } else if (static_cast<std::size_t>(at) < row.size()) {
            fields.push_back(row[static_cast<std::size_t>(at)]);
        }
    }
    return fields;
}

bool gui_objects_counted() {
    SetLastError(ERROR_SUCCESS);
    return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0 || GetLastError() == ERROR_SUCCESS;
}

// A run of tessivo-watch.exe on a command, its standard error into a file.
class WatchRun {
public:
    WatchRun(const fs::path& folder, const std::wstring& arguments) : errors_(folder / "stderr.txt") {
        started_ = testing::start_watch(arguments, errors_.wstring(), info_);
    }
    ~WatchRun() {
        if (!started_) return;
        TerminateProcess(info_.hProcess, 1);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    WatchRun(const WatchRun&) = delete;
    WatchRun& operator=(const WatchRun&) = delete;

    // Waits for its end: its exit status (-1 when it did not start or end in time) and its standard error.
    int wait(std::string& errors, DWORD ms) const {
        if (!started_ || WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD status = 0;
        GetExitCodeProcess(info_.hProcess, &status);
        std::ifstream in(errors_, std::ios::binary);
        errors.assign(std::istreambuf_iterator<char>(in), {});
        return static_cast<int>(status);
    }

private:
    fs::path errors_;
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

// Watched side by side at 300 ms. The thread and handle counts come from
// the system's lists, read every few seconds (up to 10 s on a slow machine),
// and a trend needs 10 readings over a minute: the targets leak for 100 s
// and then end, which ends their watch.
TEST(WindowsResourceLeaks, EachLeakShowsOnWhatLeaksAndNothingElse) {
    const bool gui_counted = gui_objects_counted();
    constexpr std::size_t HANDLES_ROW = 2;  // also writes a metrics file
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;  // of windows_leak_child: what, every ms, seconds
        const char* column;                   // of the CSV, whose figures climb; nullptr for none
        std::vector<std::string> grows;       // the summary's growing lines, in its order
        bool private_bytes_may_grow = false;  // besides those: a thread's stack is committed memory
    } rows[] = {
        {"nothing leaks", {L"nothing", L"100", L"100"}, nullptr, {}},
        {"threads", {L"threads", L"1000", L"100"}, "threads", {"threads"}, true},
        {"handles", {L"handles", L"100", L"100"}, "handles", {"handles"}},
        // Slow enough that the brushes' own memory stays below what counts as growth.
        {"GDI objects", {L"gdi", L"500", L"100"}, gui_counted ? "gdi_objects" : nullptr,
         gui_counted ? std::vector<std::string>{"GDI objects"} : std::vector<std::string>{}},
    };
    const fs::path base = fs::temp_directory_path() / ("tessivo-leaks-" + std::to_string(GetCurrentProcessId()));
    std::vector<std::unique_ptr<WatchRun>> runs;
    for (std::size_t at = 0; at < std::size(rows); ++at) {
        const fs::path folder = base / std::to_string(at);
        fs::create_directories(folder);
        std::wstring command = L"-q -i 300 --csv \"" + (folder / "run.csv").wstring() + L"\" --log-dir \"" +
                               (folder / "log").wstring() + L"\" -- \"" + program_folder() + L"\\windows_leak_child.exe\"";
        for (const std::wstring& argument : rows[at].arguments) command += L" " + argument;
        if (at == HANDLES_ROW) command = L"--metrics \"" + (folder / "run.prom").wstring() + L"\" " + command;
        runs.push_back(std::make_unique<WatchRun>(folder, command));
    }
    // The metrics file while the watch runs: a series for each figure read,
    // in Prometheus' units, none for what this system does not count.
    Sleep(30'000);
    std::ifstream metrics_file(base / std::to_string(HANDLES_ROW) / "run.prom", std::ios::binary);
    const std::string metrics(std::istreambuf_iterator<char>(metrics_file), {});
    for (const char* series : {"tessivo_threads", "tessivo_handles", "tessivo_private_bytes", "tessivo_gdi_objects",
                               "tessivo_user_objects"}) {
        const bool counted = std::string(series).find("_objects") == std::string::npos || gui_counted;
        EXPECT_EQ(std::regex_search(metrics, std::regex(std::string("\n") + series + "\\{[^}]*\\} [0-9]+\r?\n")),
                  counted)
            << series << " in\n" << metrics;
    }
    for (std::size_t at = 0; at < std::size(rows); ++at) {
        SCOPED_TRACE(rows[at].name);
        std::string errors;
        ASSERT_EQ(runs[at]->wait(errors, 150'000), 0) << errors;
        std::vector<std::string> grows = testing::growing_lines(errors);
        if (rows[at].private_bytes_may_grow) std::erase(grows, "private bytes");
        EXPECT_EQ(grows, rows[at].grows) << errors;
        if (rows[at].grows.empty()) {
            EXPECT_NE(errors.find("\n  nothing else grows"), std::string::npos) << errors;
        }
        const fs::path csv = base / std::to_string(at) / "run.csv";
        for (const char* name : {"threads", "handles", "private_bytes_kb"}) {
            const std::vector<std::string> figures = column(csv, name);
            EXPECT_GE(std::count_if(figures.begin(), figures.end(), [](const std::string& f) { return !f.empty(); }),
                      10)
                << name;
        }
        if (!gui_counted) {
            for (const char* name : {"gdi_objects", "user_objects"}) {
                const std::vector<std::string> figures = column(csv, name);
                EXPECT_TRUE(std::all_of(figures.begin(), figures.end(), [](const std::string& f) { return f.empty(); }))
                    << name << ": not counted here, so never a figure";
            }
        }
        if (rows[at].column != nullptr) {
            std::vector<std::string> figures = column(csv, rows[at].column);
            std::erase(figures, "");
            ASSERT_GE(figures.size(), 2u);
            EXPECT_GT(std::stoll(figures.back()), std::stoll(figures.front()) + 20) << rows[at].column;
        }
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace tessivo
