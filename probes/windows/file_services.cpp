// Files on Windows: the executable's folder, the local application data
// folder and the log file. Paths are UTF-8 in the program and UTF-16 here.
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <io.h>
#include <cwctype>
#include <vector>

#include "probes/platform.h"
#include "probes/windows/wide_text.h"

namespace tessivo::platform {

namespace {

// What no Windows file name holds: the separators, the characters that
// patterns and streams use, and the control characters.
bool forbidden_in_name(wchar_t c) {
    return c < 0x20 || c == 0x7F || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices, whatever
// follows them after a point and whatever their case.
bool reserved_device_name(std::wstring_view name) {
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
    std::wstring upper(name);
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    static constexpr std::array<std::wstring_view, 4> PLAIN = {L"CON", L"PRN", L"AUX", L"NUL"};
    if (std::find(PLAIN.begin(), PLAIN.end(), upper) != PLAIN.end()) return true;
    return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) && upper[3] >= L'1' &&
           upper[3] <= L'9';
}

}  // namespace

const char PATH_SEPARATOR = '\\';
// NTFS and the other file systems of Windows count UTF-16 code units.
const std::size_t FILE_NAME_LIMIT = 255;

std::string file_name(std::string_view head, std::string_view part, std::string_view tail) {
    const std::wstring wide_head = wide_from_utf8(head);
    const std::wstring wide_tail = wide_from_utf8(tail);
    std::wstring kept = wide_from_utf8(part);
    for (wchar_t& c : kept) {
        if (forbidden_in_name(c)) c = L'_';
    }
    const std::size_t fixed = wide_head.size() + wide_tail.size();
    const std::size_t room = fixed < FILE_NAME_LIMIT ? FILE_NAME_LIMIT - fixed : 0;
    if (kept.size() > room) {
        std::size_t end = room;
        // Never keep the first half of a surrogate pair without its second.
        if (end > 0 && kept[end - 1] >= 0xD800 && kept[end - 1] <= 0xDBFF) --end;
        kept.resize(end);
    }
    std::wstring name = wide_head + kept + wide_tail;
    if (reserved_device_name(name)) name.insert(0, 1, L'_');
    return utf8_from_wide(name);
}

std::string executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    // A drive's root keeps its separator: "C:\".
    return utf8_from_wide(path.substr(0, separator == 2 && path[1] == L':' ? 3 : separator));
}

std::string user_data_folder() {
    wchar_t* folder = nullptr;
    std::string result;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK && folder != nullptr) {
        result = utf8_from_wide(folder);
    }
    CoTaskMemFree(folder);
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/')) result.pop_back();
    return result;
}

// A console shows text in its own code page, rarely UTF-8: it is given the
// characters themselves (WriteConsoleW), after what the stream holds. A pipe
// or a file gets the UTF-8 bytes.
bool write_text(std::FILE* stream, const std::string& text) {
    // A stream with no file behind it (a closed output of a program started
    // without one) has a negative number, which _get_osfhandle may not be given.
    const int number = _fileno(stream);
    const intptr_t os_handle = number >= 0 ? _get_osfhandle(number) : -1;
    const HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
    DWORD mode = 0;
    if (os_handle == -1 || !GetConsoleMode(handle, &mode)) return std::fputs(text.c_str(), stream) != EOF;
    if (std::fflush(stream) != 0) return false;
    const std::wstring wide = wide_from_utf8(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1u << 14));
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool is_terminal(std::FILE* stream) {
    const int number = _fileno(stream);
    const intptr_t os_handle = number >= 0 ? _get_osfhandle(number) : -1;
    DWORD mode = 0;
    return os_handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(os_handle), &mode);
}

// fopen would read the path in the ANSI code page, which holds few of the
// characters a name may have; the wide form takes them all.
std::FILE* open_file(const std::string& path, const char* mode) {
    return _wfopen(wide_from_utf8(path).c_str(), wide_from_utf8(mode).c_str());
}

bool make_folder(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring wide = wide_from_utf8(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool folder_is_writable(const std::string& path, std::string* reason) {
    if (path.empty()) {
        if (reason != nullptr) *reason = system_error_text(ERROR_PATH_NOT_FOUND);
        return false;
    }
    wchar_t probe[MAX_PATH + 1] = {};
    // Makes a fresh empty file of a name no other file has.
    if (GetTempFileNameW(wide_from_utf8(path).c_str(), L"tsv", 0, probe) == 0) {
        if (reason != nullptr) *reason = system_error_text(GetLastError());
        return false;
    }
    DeleteFileW(probe);
    return true;
}

bool is_folder(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The bytes go into a fresh file beside the target, which MoveFileEx then
// renames over it in one step on the same volume. No flush to the disk: the
// file is rewritten after every reading.
// The new file takes the place of the name itself: a link or junction there
// would be replaced, not written through, and a folder or device cannot be
// replaced by a file at all.
std::string not_replaceable(const std::string& path) {
    const DWORD existing = GetFileAttributesW(wide_from_utf8(path).c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    if ((existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "it is a symbolic link, which a new file would replace: name the file itself";
    }
    if ((existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return "it is not a regular file (a folder, device or pipe), which a file cannot replace";
    }
    return {};
}

namespace {

// The fresh file of replace_file: "." + the name, cut to fit, + "." + 8 hex
// digits. It does not end like the file, so a reader of "*.prom" passes it by.
constexpr std::size_t FRESH_DIGITS = 8;

std::wstring fresh_file_stem(const std::wstring& name) {
    return L"." + name.substr(0, FILE_NAME_LIMIT - 2 - FRESH_DIGITS) + L".";
}

}  // namespace

bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
    const std::wstring target = wide_from_utf8(path);
    const std::size_t separator = target.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    const std::wstring name = separator == std::wstring::npos ? target : target.substr(separator + 1);
    if (name.empty()) {
        error = system_error_text(ERROR_DIRECTORY);
        return false;
    }
    error = not_replaceable(path);
    if (error.empty()) {
        error = output_folder_refusal(folder.empty() ? std::string(".") : utf8_from_wide(folder));
    }
    if (!error.empty()) {
        return false;
    }
    const std::wstring stem = fresh_file_stem(name);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD failure = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE && failure == ERROR_FILE_EXISTS; ++attempt) {
        wchar_t digits[9];
        const auto token = static_cast<unsigned>(GetTickCount64() * 2654435761u) ^ GetCurrentProcessId() ^
                           static_cast<unsigned>(attempt * 40503u);
        swprintf(digits, 9, L"%08x", token);
        temporary = folder + stem + digits;
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) failure = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = system_error_text(failure);
        return false;
    }
    std::size_t done = 0;
    bool written = true;
    while (written && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD count = 0;
        written = WriteFile(file, bytes.data() + done, chunk, &count, nullptr) != 0 && count > 0;
        if (written) done += count;
    }
    if (!written) failure = GetLastError();
    CloseHandle(file);
    if (written && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (written) failure = GetLastError();
    DeleteFileW(temporary.c_str());
    error = system_error_text(failure);
    return false;
}

bool make_writable_folder(const std::string& path, std::string& error) {
    const std::wstring wide = wide_from_utf8(path);
    if (wide.empty()) {
        error = system_error_text(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Every level after the root ("C:", "\\server\share", "\\?\C:"), which
    // is there already or cannot be made.
    std::size_t root_end = 0;
    if (wide.starts_with(L"\\\\")) {
        root_end = 1;
        for (int part = 0; part < 2 && root_end != std::wstring::npos; ++part) {
            root_end = wide.find_first_of(L"\\/", root_end + 1);
        }
    } else if (wide.size() >= 2 && wide[1] == L':') {
        root_end = 2;
    }
    std::vector<std::size_t> level_ends;
    if (root_end != std::wstring::npos) {
        for (std::size_t at = wide.find_first_of(L"\\/", root_end + 1); at != std::wstring::npos;
             at = wide.find_first_of(L"\\/", at + 1)) {
            level_ends.push_back(at);
        }
    }
    level_ends.push_back(wide.size());
    DWORD failure = 0;  // of the last level that could not be made
    for (const std::size_t end : level_ends) {
        const std::wstring level = wide.substr(0, end);
        if (level.empty() || level.back() == L'\\' || level.back() == L'/') continue;
        failure = CreateDirectoryW(level.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? 0 : GetLastError();
    }
    if (!is_folder(path)) {
        error = system_error_text(failure != 0 ? failure : ERROR_DIRECTORY);
        return false;
    }
    if (!folder_is_writable(path)) {
        error = system_error_text(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

namespace {

HANDLE file_of(LogHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Closes a handle when it goes out of scope.
struct ScopedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~ScopedHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// The folder's path without trailing separators, except a drive's root ("C:\").
std::wstring folder_path(const std::string& folder) {
    std::wstring path = wide_from_utf8(folder);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
           !(path.size() == 3 && path[1] == L':')) {
        path.pop_back();
    }
    return path;
}

// Whether the SID is the user this program runs as, or the owner that user's
// new files get (an administrator's token may name the Administrators group).
bool is_own_sid(PSID sid) {
    ScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.handle)) return false;
    const auto token_sid_matches = [&](TOKEN_INFORMATION_CLASS kind) {
        DWORD size = 0;
        GetTokenInformation(token.handle, kind, nullptr, 0, &size);
        if (size == 0) return false;
        std::vector<unsigned char> buffer(size);
        if (!GetTokenInformation(token.handle, kind, buffer.data(), size, &size)) return false;
        const PSID own = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        return EqualSid(own, sid) != 0;
    };
    return token_sid_matches(TokenUser) || token_sid_matches(TokenOwner);
}

// The folder opened as itself: a reparse point in its place (a symbolic link,
// a junction) is refused, not followed, and so is a folder that another user
// owns, who could swap what is in it. The handle shares no deletion, so the
// folder cannot be renamed or replaced while it is held.
// `what` names the folder in the refusal.
HANDLE open_own_folder(const std::string& folder, const char* what, std::string& refusal) {
    const std::wstring path = folder_path(folder);
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        refusal = system_error_text(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        refusal = system_error_text(GetLastError());
    } else if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = std::string(what) + " is a symbolic link or junction";
    } else if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refusal = system_error_text(ERROR_DIRECTORY);
    } else {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD failure = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                              nullptr, nullptr, &descriptor);
        if (failure != ERROR_SUCCESS) {
            refusal = system_error_text(failure);
        } else if (owner == nullptr || !is_own_sid(owner)) {
            refusal = std::string(what) + " belongs to another user";
        }
        LocalFree(descriptor);
    }
    if (!refusal.empty()) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

namespace {

constexpr const char* THE_LOG_FOLDER = "the log folder";
constexpr const char* ITS_FOLDER = "its folder";

std::string folder_refusal(const std::string& folder, const char* what) {
    std::string refusal;
    const HANDLE handle = open_own_folder(folder, what, refusal);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return refusal;
}

// The folder part of a path ("." for a bare name) and the name after it.
void split_path(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    const std::size_t separator = path.find_last_of(L"\\/");
    folder = separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator + 1);
    name = separator == std::wstring::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::string log_folder_refusal(const std::string& folder) { return folder_refusal(folder, THE_LOG_FOLDER); }

std::string output_folder_refusal(const std::string& folder) { return folder_refusal(folder, ITS_FOLDER); }

// A replace_file under way holds its fresh file unshared, so the open below
// fails for it; the open follows no link (FILE_FLAG_OPEN_REPARSE_POINT), and
// the file goes by its handle, so that the one checked is the one removed.
int remove_replace_leftovers(const std::string& path) {
    std::wstring folder;
    std::wstring name;
    split_path(wide_from_utf8(path), folder, name);
    std::string refusal;
    const HANDLE folder_handle =
        name.empty() ? INVALID_HANDLE_VALUE : open_own_folder(utf8_from_wide(folder), ITS_FOLDER, refusal);
    if (folder_handle == INVALID_HANDLE_VALUE) return 0;
    const std::wstring in_folder = folder == L"." ? std::wstring() : folder;
    const std::wstring stem = fresh_file_stem(name);
    int removed = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((in_folder + stem + L"*").c_str(), &found);
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &found) != 0) {
        const std::wstring entry = found.cFileName;
        if (entry.size() != stem.size() + FRESH_DIGITS || entry.compare(0, stem.size(), stem) != 0 ||
            entry.find_first_not_of(L"0123456789abcdef", stem.size()) != std::wstring::npos) {
            continue;
        }
        ScopedHandle file;
        file.handle = CreateFileW((in_folder + entry).c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file.handle == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const bool own_plain_file =
            GetFileInformationByHandle(file.handle, &info) &&
            (info.dwFileAttributes &
             (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
            info.nNumberOfLinks == 1 &&
            GetSecurityInfo(file.handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor) == ERROR_SUCCESS &&
            owner != nullptr && is_own_sid(owner);
        LocalFree(descriptor);
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (own_plain_file &&
            SetFileInformationByHandle(file.handle, FileDispositionInfo, &disposition, sizeof disposition)) {
            ++removed;
        }
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    CloseHandle(folder_handle);
    return removed;
}

// The folder stays open (and so cannot be swapped) while the file is made or
// opened with FILE_FLAG_OPEN_REPARSE_POINT, which follows no link. A file
// already there is emptied only when it is a plain file of this user's with
// one name.
std::FILE* create_output_file(const std::string& path, std::string& error, bool& created) {
    created = false;
    std::wstring folder;
    std::wstring name;
    split_path(wide_from_utf8(path), folder, name);
    if (name.empty()) {
        error = system_error_text(ERROR_DIRECTORY);
        return nullptr;
    }
    ScopedHandle held;
    held.handle = open_own_folder(utf8_from_wide(folder), ITS_FOLDER, error);
    if (held.handle == INVALID_HANDLE_VALUE) return nullptr;
    const std::wstring full = folder == L"." ? name : folder + name;
    const DWORD access = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES;
    HANDLE file = CreateFileW(full.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    created = file != INVALID_HANDLE_VALUE;
    if (!created && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
        file = CreateFileW(full.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        error = system_error_text(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    error.clear();
    if (!GetFileInformationByHandle(file, &info)) {
        error = system_error_text(GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = "it is a symbolic link: name the file itself";
    } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        error = "it is not a regular file (a folder, device or pipe)";
    } else if (!created && info.nNumberOfLinks != 1) {
        error = "it has other names (hard links)";
    } else if (!created && (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS ||
                            owner == nullptr || !is_own_sid(owner))) {
        error = "it belongs to another user";
    } else if (!created && !SetEndOfFile(file)) {
        error = system_error_text(GetLastError());
    }
    LocalFree(descriptor);
    if (!error.empty()) {
        CloseHandle(file);
        return nullptr;
    }
    const int number = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    std::FILE* stream = number >= 0 ? _fdopen(number, "wb") : nullptr;
    if (stream == nullptr) {
        error = system_error_text(ERROR_INVALID_HANDLE);
        if (number >= 0) {
            _close(number);
        } else {
            CloseHandle(file);
        }
    }
    return stream;
}

// CREATE_NEW makes the file or fails when anything has the name (a file, a
// link, a folder); with FILE_FLAG_OPEN_REPARSE_POINT no link is followed. The
// folder stays open meanwhile, so it is the one that was checked. Other
// programs may read and write the file.
LogFileCreation create_log_file(const std::string& folder, const std::string& name) {
    LogFileCreation created;
    ScopedHandle held;
    held.handle = open_own_folder(folder, THE_LOG_FOLDER, created.error);
    if (held.handle == INVALID_HANDLE_VALUE) return created;
    std::wstring path = folder_path(folder);
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += wide_from_utf8(name);
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        created.name_taken = failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS;
        created.error = system_error_text(failure);
        return created;
    }
    created.handle = reinterpret_cast<LogHandle>(file);
    return created;
}

// One WriteFile at the end of the file (both offset halves 0xFFFFFFFF), so
// that what another writer added stays before the entry. A write that takes
// less (a full disk, a quota) is offered the rest once more, which gives the
// reason, and a part that went in is cut off again so that it cannot fuse
// with the next entry.
bool append_log_entry(LogHandle handle, const std::string& bytes, std::string& error) {
    if (handle < 1) {
        error = system_error_text(ERROR_INVALID_HANDLE);
        return false;
    }
    const HANDLE file = file_of(handle);
    LARGE_INTEGER start{};
    const bool start_known = SetFilePointerEx(file, LARGE_INTEGER{}, &start, FILE_END) != 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        OVERLAPPED at_end{};
        at_end.Offset = 0xFFFFFFFF;
        at_end.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, &at_end) || written == 0) {
            const DWORD failure = GetLastError();
            error = system_error_text(failure != ERROR_SUCCESS ? failure : ERROR_WRITE_FAULT);
            break;
        }
        done += written;
    }
    if (done == bytes.size()) return true;
    if (done > 0 && start_known && SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    return false;
}

// Opened without FILE_SHARE_DELETE, the file cannot be deleted while it is
// open on NTFS; a file system that lets it go all the same is told here.
bool log_file_deleted(LogHandle handle) {
    FILE_STANDARD_INFO info{};
    return handle >= 1 &&
           GetFileInformationByHandleEx(file_of(handle), FileStandardInfo, &info, sizeof info) != 0 &&
           (info.DeletePending || info.NumberOfLinks == 0);
}

void close_log_file(LogHandle handle) {
    if (handle >= 1) CloseHandle(file_of(handle));
}

}  // namespace tessivo::platform
