// tessivo-watch.exe on Windows: a run of a command and a run on a process id,
// checked by their exit status and the bytes of the log they leave.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/windows_child.h"
#include "text/gbk.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;
using testing::program_folder;
using testing::WindowsChild;

class WatchProgram : public ::testing::Test {
protected:
    void SetUp() override {
        logs_ = fs::temp_directory_path() / ("tessivo-watch-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(logs_);
        fs::create_directories(logs_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(logs_, ignored);
    }

    // Runs tessivo-watch.exe with `arguments` (quiet, logging into logs_) and
    // returns its exit status; its standard error is kept in errors_.
    int watch(const std::wstring& arguments) {
        const fs::path errors = logs_ / "stderr.txt";
        PROCESS_INFORMATION info{};
        const bool started = testing::start_watch(
            L"-q -i 100 --log-dir \"" + (logs_ / "log").wstring() + L"\" " + arguments, errors.wstring(), info);
        if (!started) return -1;
        WaitForSingleObject(info.hProcess, 60'000);
        DWORD status = 0;
        GetExitCodeProcess(info.hProcess, &status);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        std::ifstream in(errors, std::ios::binary);
        errors_ = std::string(std::istreambuf_iterator<char>(in), {});
        return static_cast<int>(status);
    }

    // The one log file of the run: its name and its bytes.
    bool only_log(std::string& name, std::string& bytes) const {
        int count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(logs_ / "log")) {
            const std::u8string file = entry.path().filename().u8string();
            name.assign(file.begin(), file.end());
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
            ++count;
        }
        return count == 1;
    }

    // The log as the window writes it: GBK, CR LF, a time stamp before every
    // entry, the initial entry first; the file named after the run's start
    // (the first entry's stamp) and the process id.
    void expect_window_log(int32_t process_id) const {
        std::string name;
        std::string bytes;
        ASSERT_TRUE(only_log(name, bytes)) << errors_;
        const std::string initial_gbk = "\xB3\xF5\xCA\xBC\xBC\xC7\xC2\xBC";  // 初始记录
        EXPECT_NE(bytes.find(initial_gbk), std::string::npos) << "the log is GBK";
        const std::string text = gbk_to_utf8(bytes);
        const std::string stamp = "\\d{4}年\\d{1,2}月\\d{1,2}日(\\d{1,2}时(\\d{1,2}分(\\d{1,2}秒)?)?)?";
        const std::regex log_form("(" + stamp + ")\r\n初始记录\r\n内存:\\d+ K CPU:-2 %\r\n-{18}\r\n\r\n" +
                                  "(" + stamp + "\r\n内存:[\\d,]+ K CPU:-?[\\d.e+-]+ %\r\n)*");
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, log_form)) << text;
        EXPECT_EQ(name, parts[1].str() + "-ID" + std::to_string(process_id) + ".txt");
    }

    fs::path logs_;
    std::string errors_;
};

TEST_F(WatchProgram, ACommandIsWatchedAndItsExitStatusPassedOn) {
    const std::wstring child = L"\"" + program_folder() + L"\\windows_child.exe\"";
    EXPECT_EQ(watch(L"-- " + child + L" spin 0.5"), 0) << errors_;
    EXPECT_NE(errors_.find("windows_child.exe"), std::string::npos) << errors_;
    std::string name;
    std::string bytes;
    ASSERT_TRUE(only_log(name, bytes)) << errors_;
    const std::size_t id_at = name.find("-ID");
    ASSERT_NE(id_at, std::string::npos) << name;
    expect_window_log(std::stoi(name.substr(id_at + 3)));
    EXPECT_EQ(watch(L"-- " + child + L" exit 7"), 7) << errors_;
}

// The CSV's path reaches the watcher whole from the command line (not through
// the ANSI code page) and the file is made under it.
TEST_F(WatchProgram, PathsWithCharactersBeyondTheAnsiCodePageSurvive) {
    const fs::path csv = logs_ / u8"运行记录 ☃.csv";
    const std::wstring child = L"\"" + program_folder() + L"\\windows_child.exe\"";
    EXPECT_EQ(watch(L"--csv \"" + csv.wstring() + L"\" -- " + child + L" spin 0.3"), 0) << errors_;
    std::ifstream in(csv, std::ios::binary);
    std::string header;
    ASSERT_TRUE(std::getline(in, header)) << "no CSV under the name given; stderr: " << errors_;
    EXPECT_TRUE(header.starts_with("time,")) << header;
}

TEST_F(WatchProgram, AProcessIsWatchedForTheDurationAndLeftRunning) {
    WindowsChild child(L"windows_child.exe", {L"sleep", L"30"});
    ASSERT_TRUE(child.started());
    // A process given by its id is watched only when its memory reads.
    ULONG_PTR count = 0;
    if (!QueryWorkingSet(GetCurrentProcess(), &count, sizeof count) && GetLastError() != ERROR_BAD_LENGTH) {
        GTEST_SKIP() << "QueryWorkingSet fails here (error " << GetLastError()
                     << "): no process reads any memory on this system (Wine), and the watcher refuses one that does not";
    }
    EXPECT_EQ(watch(L"-d 1 " + std::to_wstring(child.pid())), 0) << errors_;
    EXPECT_TRUE(child.running());
    expect_window_log(child.pid());
}

TEST_F(WatchProgram, AMissingCommandOrProcessIsOneLineAndAFailure) {
    EXPECT_NE(watch(L"-- no-such-program-here.exe"), 0);
    EXPECT_NE(errors_.find("no-such-program-here.exe"), std::string::npos) << errors_;
    WindowsChild ended(L"windows_child.exe", {L"exit", L"0"});
    ASSERT_TRUE(ended.started());
    const int32_t pid = ended.pid();
    ended.release();
    EXPECT_NE(watch(std::to_wstring(pid)), 0) << errors_;
}

}  // namespace
}  // namespace tessivo
