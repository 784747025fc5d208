// The Windows file services on real files: the log file's bytes and sharing,
// the folders, and the names that Windows forbids or reserves.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "monitor/log_reader.h"
#include "monitor/record_log.h"
#include "probes/platform.h"
#include "text/gbk.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

// Exercises the Windows file services on real files in per-test temporary folders. It covers
// creating and appending to log files, sharing an open log with other writers, and refusing taken
// names, links and folders owned by another account. It also covers writing text to a file and to
// a console, making and checking folders, replacing a file's contents, and building file names.
// Paths cross the API as UTF-8 strings, so utf8_of and path_of convert between std::filesystem
// paths and UTF-8 through u8string. utf16_length measures UTF-8 text in UTF-16 units, and
// file_bytes reads a file back whole for byte comparison. TempFolder gives each test a fresh
// directory and removes it with its contents at scope end.
std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Reinterprets the bytes as char8_t so std::filesystem decodes them as UTF-8 rather than in the
// active code page.
fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// With a null buffer and size 0, MultiByteToWideChar returns only the count of UTF-16 units
// needed, e.g. 1 for a three-byte character and 2 for a four-byte one outside the BMP.
std::size_t utf16_length(const std::string& utf8) {
    return static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0));
}

// Binary mode keeps CR LF unchanged for the comparison; a missing file gives an empty string
// because the stream simply fails.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempFolder {
public:
    // The name joins the process id with a counter shared by all instances, so folders of parallel
    // test processes and of successive tests in one process do not collide; create_directories
    // throws if the folder cannot be made.
    TempFolder() {
        path_ = fs::temp_directory_path() / ("tessivo-win-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    // The error_code overload keeps a failed removal, such as a file still held open, from
    // throwing out of the destructor.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    // One counter for all instances; the first folder of a process ends in -0.
    static inline int counter_ = 0;
    fs::path path_;
};

// A log file made in `folder`; its handle, or 0 with the failure reported.
platform::LogHandle make_log(const fs::path& folder, const std::string& name) {
    const platform::LogFileCreation created = platform::create_log_file(utf8_of(folder), name);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // callers assert on the returned handle themselves.
    EXPECT_GE(created.handle, 1) << created.error;
    return created.handle;
}

TEST(WindowsFiles, LogEntriesGoInWholeAsGiven) {
    TempFolder folder;
    const std::string name = "记录-ID7.txt";
    const platform::LogHandle handle = make_log(folder.path(), name);
    ASSERT_GE(handle, 1);
    // The entry is converted to GBK first; the file must then hold the two entries' bytes back to
    // back, with no conversion or line-ending change made by append_log_entry.
    const std::string entry = utf8_to_gbk("2026年1月2日3时4分5秒\r\n内存:1,024 K CPU:-2 %\r\n");
    std::string error;
    EXPECT_TRUE(platform::append_log_entry(handle, entry, error)) << error;
    EXPECT_TRUE(platform::append_log_entry(handle, "more\r\n", error)) << error;
    // While the file is still in place it is not reported as deleted.
    EXPECT_FALSE(platform::log_file_deleted(handle));
    platform::close_log_file(handle);
    EXPECT_EQ(file_bytes(folder.path() / path_of(name)), entry + "more\r\n");
}

TEST(WindowsFiles, AnOpenLogCanBeReadAndWrittenByOthers) {
    TempFolder folder;
    const platform::LogHandle handle = make_log(folder.path(), "shared.txt");
    ASSERT_GE(handle, 1);
    std::string error;
    ASSERT_TRUE(platform::append_log_entry(handle, "ours\r\n", error)) << error;
    const fs::path path = folder.path() / "shared.txt";
    // This open succeeds only if the log's own handle shares both reading and writing, so it
    // checks the log's share mode.
    const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DWORD written = 0;
    // A handle with FILE_APPEND_DATA but no FILE_WRITE_DATA always writes at the end of the file;
    // 8 is the length of the text.
    EXPECT_TRUE(WriteFile(other, "theirs\r\n", 8, &written, nullptr));
    CloseHandle(other);
    // Each entry goes at the end: ours lands after theirs, not over it.
    ASSERT_TRUE(platform::append_log_entry(handle, "ours again\r\n", error)) << error;
    platform::close_log_file(handle);
    EXPECT_EQ(file_bytes(path), "ours\r\ntheirs\r\nours again\r\n");
}

TEST(WindowsFiles, ATakenNameIsNeverOpened) {
    TempFolder folder;
    // An earlier run's file and a folder each take a name; creating over either must give handle
    // 0, name_taken and an error, and the file's bytes must stay unchanged.
    std::ofstream(folder.path() / "file.txt", std::ios::binary) << "another run's entries\r\n";
    fs::create_directory(folder.path() / "folder.txt");
    for (const char* name : {"file.txt", "folder.txt"}) {
        const platform::LogFileCreation created = platform::create_log_file(utf8_of(folder.path()), name);
        EXPECT_EQ(created.handle, 0) << name;
        EXPECT_TRUE(created.name_taken) << name;
        EXPECT_FALSE(created.error.empty()) << name;
    }
    EXPECT_EQ(file_bytes(folder.path() / "file.txt"), "another run's entries\r\n") << "left as it was";
}

TEST(WindowsFiles, LogsThatCannotBeMadeOrWrittenSayWhy) {
    TempFolder folder;
    struct Case {
        const char* shows;
        fs::path folder;
        std::string name;
    };
    std::ofstream(folder.path() / "plain.txt") << "x";
    // The third name holds a backslash, so it is resolved as a subfolder that does not exist;
    // every case fails with an error text but without name_taken.
    const Case cases[] = {
        {"a folder that is not there", folder.path() / "missing", "x.txt"},
        {"a file in place of the folder", folder.path() / "plain.txt", "x.txt"},
        {"a name that holds a separator into a missing folder", folder.path(), "missing\\x.txt"},
    };
    for (const Case& c : cases) {
        const platform::LogFileCreation created = platform::create_log_file(utf8_of(c.folder), c.name);
        EXPECT_EQ(created.handle, 0) << c.shows;
        EXPECT_FALSE(created.name_taken) << c.shows;
        EXPECT_FALSE(created.error.empty()) << c.shows;
    }
    std::string error;
    // Appending to handle 0 fails and still fills in the error.
    EXPECT_FALSE(platform::append_log_entry(0, "x", error));
    EXPECT_FALSE(error.empty());
}

// The log folder is refused when it is not a folder of its own name owned by
// this user.
TEST(WindowsFiles, LogFolderRefusals) {
    TempFolder folder;
    // An empty string means accepted; the same folder with a trailing backslash is accepted too,
    // while a missing path and a plain file each get some refusal text.
    EXPECT_EQ(platform::log_folder_refusal(utf8_of(folder.path())), "") << "a folder of our own";
    EXPECT_EQ(platform::log_folder_refusal(utf8_of(folder.path()) + "\\"), "") << "with a trailing separator";
    EXPECT_NE(platform::log_folder_refusal(utf8_of(folder.path() / "missing")), "");
    std::ofstream(folder.path() / "plain.txt") << "x";
    EXPECT_NE(platform::log_folder_refusal(utf8_of(folder.path() / "plain.txt")), "");
}

// A link in place of the log folder is refused, not followed, and no file
// goes into the folder it points to; the same for a link in place of the file.
TEST(WindowsFiles, LinksAreNeverFollowed) {
    TempFolder folder;
    const fs::path real = folder.path() / "real";
    const fs::path linked = folder.path() / "linked";
    fs::create_directory(real);
    // Lets a process without elevation create links where the system allows it; elsewhere
    // CreateSymbolicLinkW fails and the test skips.
    const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    const bool made = CreateSymbolicLinkW(linked.c_str(), real.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) != 0;
    const DWORD attributes = GetFileAttributesW(linked.c_str());
    // Skips when creation failed or the path is no reparse point, since the refusal would then
    // have no link to act on.
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "no symbolic link can be made here (CreateSymbolicLinkW " << (made ? "claims success" : "fails")
                     << ", but no reparse point is there): the refusal of links is not exercised";
    }
    EXPECT_EQ(platform::log_folder_refusal(utf8_of(linked)), "the log folder is a symbolic link or junction");
    const platform::LogFileCreation created = platform::create_log_file(utf8_of(linked), "x.txt");
    EXPECT_EQ(created.handle, 0);
    EXPECT_FALSE(fs::exists(real / "x.txt"));

    const fs::path precious = folder.path() / "precious.txt";
    std::ofstream(precious, std::ios::binary) << "keep";
    // Second case: the file name itself is a link to another file, which create_log_file must
    // treat as taken, leaving the linked file's bytes as they were.
    ASSERT_TRUE(CreateSymbolicLinkW((real / "log.txt").c_str(), precious.c_str(), unprivileged));
    const platform::LogFileCreation over_link = platform::create_log_file(utf8_of(real), "log.txt");
    EXPECT_EQ(over_link.handle, 0);
    EXPECT_TRUE(over_link.name_taken);
    EXPECT_EQ(file_bytes(precious), "keep");
}

// A folder given to the local system account stands for another user's,
// where the system keeps the owner that a program sets.
TEST(WindowsFiles, AnotherAccountsLogFolderIsRefused) {
    TempFolder folder;
    const fs::path foreign = folder.path() / "foreign";
    fs::create_directory(foreign);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system_sid = nullptr;
    // Builds the SID of the local system account from the NT authority and one sub-authority.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_sid));
    std::wstring path = foreign.wstring();
    const DWORD set = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, system_sid,
                                            nullptr, nullptr, nullptr);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Setting another account as owner may not take effect, so the owner is read back and compared
    // before the test relies on it.
    const bool kept = set == ERROR_SUCCESS &&
                      GetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                            nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                      owner != nullptr && EqualSid(owner, system_sid);
    // Both frees run before a possible skip; LocalFree accepts the null descriptor left when the
    // read-back is never reached.
    LocalFree(descriptor);
    FreeSid(system_sid);
    if (!kept) {
        GTEST_SKIP() << "a folder cannot be given to another account here (setting its owner gave " << set
                     << ", and the owner read back is not the one set): the owner check is not exercised";
    }
    // The same refusal text comes from log_folder_refusal and from create_log_file's error, and no
    // file is created in the folder.
    EXPECT_EQ(platform::log_folder_refusal(utf8_of(foreign)), "the log folder belongs to another user");
    const platform::LogFileCreation created = platform::create_log_file(utf8_of(foreign), "x.txt");
    EXPECT_EQ(created.handle, 0);
    EXPECT_EQ(created.error, "the log folder belongs to another user");
    EXPECT_FALSE(fs::exists(foreign / "x.txt"));
}

// Two runs of the same second, one under an id text that Windows cannot
// hold in a name: each gets a file of its own, the entries in GBK with CR LF.
TEST(WindowsFiles, RunsWriteTheirOwnLogsThroughTheMonitor) {
    TempFolder folder;
    const DateTime start{2026, 1, 2, 3, 4, 5};
    // A fixed clock puts both runs in the same second, so their file names collide and the second
    // run gets the (2) suffix.
    const Clock clock = [&] { return start; };
    MonitorState first;
    MonitorState second;
    fs::create_directory(folder.path() / u8"内存CPU监控记录");
    // Both states use one folder, written with a trailing backslash.
    first.log_folder = second.log_folder = utf8_of(folder.path() / u8"内存CPU监控记录") + "\\";
    // The id text holds a colon, which Windows forbids in names; it becomes 12_3 in the path.
    const LogWriteResult a = write_record_to_log(first, tick_record(1024, 0.5), "12:3", clock);
    const LogWriteResult b = write_record_to_log(second, tick_record(2048, 1), "12:3", clock);
    ASSERT_TRUE(a.opened_now && b.opened_now) << a.error << " / " << b.error;
    EXPECT_FALSE(a.write_failed || b.write_failed);
    EXPECT_EQ(close_log(first), 0);
    EXPECT_EQ(close_log(second), 0);
    const std::string stamp = "2026年1月2日3时4分5秒";
    EXPECT_EQ(a.path, first.log_folder + stamp + "-ID12_3.txt");
    EXPECT_EQ(b.path, first.log_folder + stamp + "-ID12_3(2).txt");
    // Each file holds its timestamp line and one record, 1024 shown as 1,024 K and 0.5 as 0.5 %,
    // lines ending in CR LF, all in GBK.
    EXPECT_EQ(file_bytes(path_of(a.path)), utf8_to_gbk(stamp + "\r\n内存:1,024 K CPU:0.5 %\r\n"));
    EXPECT_EQ(file_bytes(path_of(b.path)), utf8_to_gbk(stamp + "\r\n内存:2,048 K CPU:1 %\r\n"));
    // Read back by its UTF-8 path, as the chart and the report read a run.
    const RunFileResult run = read_run_file(a.path);
    EXPECT_TRUE(run.ok) << run.error;
}

// Text for a console goes in as characters, whatever the console's code
// page; text for a file goes in as the UTF-8 bytes.
TEST(WindowsFiles, TextReachesAConsoleAsCharactersAndAFileAsUtf8) {
    // Mixes CJK, Latin with diacritics and Greek, so no single legacy code page holds all of it.
    const std::string text = "内存:1,024 K Grüße Ω";
    TempFolder folder;
    const fs::path path = folder.path() / "out.txt";
    // open_file takes a UTF-8 path, and write_text to a file must give exactly the UTF-8 bytes.
    std::FILE* file = platform::open_file(utf8_of(path), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::write_text(file, text));
    std::fclose(file);
    EXPECT_EQ(file_bytes(path), text);

    // A process can be attached to only one console, so any existing one is released before
    // AllocConsole.
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console can be made here (error " << GetLastError() << ")";
    std::FILE* console = _wfopen(L"CONOUT$", L"w+");  // readable too, as a console handed to a program is
    ASSERT_NE(console, nullptr);
    // The screen-buffer calls need the Windows handle behind the CRT stream.
    const HANDLE screen = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(console)));
    CONSOLE_SCREEN_BUFFER_INFO before{};
    // The cursor position before writing marks where the text starts in the buffer.
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &before));
    EXPECT_TRUE(platform::write_text(console, "A" + text + "Z"));
    std::fflush(console);
    // The row as the console holds it; a wide character may fill two cells.
    std::wstring row(static_cast<std::size_t>(before.dwSize.X), L'\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                            before.dwCursorPosition, &read));
    // Keeps only the cells actually read.
    row.resize(read);
    // A wide character fills two cells and is read back twice; collapsing adjacent equal
    // characters at or above U+3000 undoes that, so each of the first two characters, read as four
    // cells, counts once again, while Latin and Greek text below that value is left alone.
    row.erase(std::unique(row.begin(), row.end(), [](wchar_t a, wchar_t b) { return a == b && a >= 0x3000; }),
              row.end());
    // Only the part up to Z is compared; the rest of the row is padding.
    const std::size_t end = row.find(L'Z');
    ASSERT_NE(end, std::wstring::npos) << "nothing reached the console";
    EXPECT_EQ(row.substr(0, end + 1), L"A" + std::wstring(L"内存:1,024 K Grüße Ω") + L"Z");
    std::fclose(console);
    // Releases the console so later tests run without it.
    FreeConsole();
}

TEST(WindowsFiles, FoldersAreMadeAndCheckedForWriting) {
    TempFolder folder;
    const std::string made = utf8_of(folder.path() / u8"内存CPU监控记录");
    EXPECT_TRUE(platform::make_folder(made));
    // Making an existing folder succeeds; making one under a missing parent fails, as does an
    // empty path.
    EXPECT_TRUE(platform::make_folder(made)) << "an existing folder is fine";
    EXPECT_TRUE(fs::is_directory(path_of(made)));
    EXPECT_TRUE(platform::folder_is_writable(made));
    // folder_is_writable must leave no probe file behind.
    EXPECT_TRUE(fs::is_empty(path_of(made))) << "the check leaves nothing behind";
    EXPECT_FALSE(platform::make_folder(utf8_of(folder.path() / "no" / "such")));
    EXPECT_FALSE(platform::folder_is_writable(utf8_of(folder.path() / "absent")));
    EXPECT_FALSE(platform::make_folder(""));
}

TEST(WindowsFiles, AReplacedFileHoldsTheNewBytesAndNothingIsLeftBeside) {
    TempFolder folder;
    const fs::path target = folder.path() / u8"进程.prom";
    std::string error;
    ASSERT_TRUE(platform::replace_file(utf8_of(target), "old\n", error)) << error;
    ASSERT_TRUE(platform::replace_file(utf8_of(target), "new content\n", error)) << error;
    EXPECT_EQ(file_bytes(target), "new content\n");
    // After two replacements the folder holds exactly one entry with the newer bytes, so nothing
    // temporary is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    EXPECT_FALSE(platform::replace_file(utf8_of(folder.path() / "missing" / "x.prom"), "x", error));
    EXPECT_FALSE(error.empty());
    const fs::path in_the_way = folder.path() / "folder.prom";
    fs::create_directory(in_the_way);
    // A folder under the target name is refused with a "not a regular file" message and is left in
    // place.
    EXPECT_FALSE(platform::replace_file(utf8_of(in_the_way), "x", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(in_the_way));
    fs::remove(in_the_way);
    // is_folder is true only for an existing folder; a file and an empty path give false.
    EXPECT_TRUE(platform::is_folder(utf8_of(folder.path())));
    EXPECT_FALSE(platform::is_folder(utf8_of(target)));
    EXPECT_FALSE(platform::is_folder(""));
}

TEST(WindowsFiles, ExecutableAndDataFolders) {
    const std::string executable = platform::executable_folder();
    ASSERT_FALSE(executable.empty());
    EXPECT_NE(executable.back(), '\\');
    // The tests run from windows_tests.exe, so the executable folder must contain it.
    EXPECT_TRUE(fs::exists(path_of(executable) / "windows_tests.exe")) << executable;
    const std::string data = platform::user_data_folder();
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(fs::is_directory(path_of(data))) << data;
    EXPECT_NE(data.back(), '\\');
    // Both end without a separator, so the log folder's path has exactly one.
    const std::string chosen = choose_log_folder(executable, data);
    // choose_log_folder ends its result with one backslash and never doubles one.
    EXPECT_EQ(chosen.back(), '\\');
    EXPECT_EQ(chosen.find("\\\\"), std::string::npos) << chosen;
}

TEST(WindowsFiles, FileNamesKeepOutWhatWindowsForbidsOrReserves) {
    struct Row {
        const char* shows;
        std::string head, part, tail;
        std::string name;
    };
    // Only the middle part is cleaned: each forbidden character and each control character, DEL
    // included, becomes '_'; CON, and COM or LPT followed by a digit, get a leading '_' even in
    // lower case or with trailing spaces, while CONSOLE and a bare COM pass unchanged.
    const Row rows[] = {
        {"plain digits", "t-ID", "1234", ".txt", "t-ID1234.txt"},
        {"every forbidden character", "", "a<b>c:d\"e/f\\g|h?i*j", ".txt", "a_b_c_d_e_f_g_h_i_j.txt"},
        {"control characters", "", "1\t2\n3\x7F", ".txt", "1_2_3_.txt"},
        {"a device name", "", "CON", ".txt", "_CON.txt"},
        {"a device name in lower case with spaces", "", "com7  ", ".txt", "_com7  .txt"},
        {"LPT with a digit", "", "lpt1", ".log", "_lpt1.log"},
        {"not a device name", "", "CONSOLE", ".txt", "CONSOLE.txt"},
        {"COM without a digit", "", "COM", ".txt", "COM.txt"},
        {"the head is kept as it is", "2026年1月2日-ID", "12", ".txt", "2026年1月2日-ID12.txt"},
        {"Chinese characters are kept", "", "进程", ".txt", "进程.txt"},
    };
    for (const Row& row : rows) EXPECT_EQ(platform::file_name(row.head, row.part, row.tail), row.name) << row.shows;
}

TEST(WindowsFiles, LongNamesAreCutInUtf16Units) {
    // A Chinese character is 3 UTF-8 bytes but one UTF-16 unit: a name holds
    // 255 units, so 255 - 4 (".txt") = 251 of them stay.
    std::string chinese;
    for (int i = 0; i < 300; ++i) chinese += "中";
    const std::string name = platform::file_name("", chinese, ".txt");
    // 300 characters are cut to 251, which with the 4 units of .txt makes exactly 255.
    EXPECT_EQ(utf16_length(name), 255u);
    EXPECT_TRUE(name.ends_with(".txt"));
    // A character outside the BMP takes two units and is never cut in half.
    std::string faces;
    for (int i = 0; i < 200; ++i) faces += "\xF0\x9F\x98\x80";
    const std::string cut = platform::file_name("xy", faces, ".txt");
    // After xy and .txt the budget is 255 - 6 = 249 units; two-unit characters fit 124 times, 248
    // units, and a 125th would need 250, so the name is 2 + 248 + 4 = 254 units.
    EXPECT_EQ(utf16_length(cut), 254u) << "xy + 124 pairs + .txt: the 125th would end half-way";
    // Each of these characters is expected to become one '?' in GBK, so 124 of them show that only
    // whole characters were kept.
    EXPECT_EQ(utf8_to_gbk(cut), "xy" + std::string(124, '?') + ".txt") << "the faces survive whole";
    // A log file can be made under such a name.
    TempFolder folder;
    // The 255-unit name from above must be accepted by create_log_file; make_log reports any
    // failure itself.
    platform::close_log_file(make_log(folder.path(), name));
}

}  // namespace
}  // namespace tessivo
