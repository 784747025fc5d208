// GBK through code page 936, UTF-16 conversions and the local time on Windows.
#include <windows.h>

#include "probes/platform.h"
#include "probes/windows/wide_text.h"

namespace tessivo::platform {

namespace {

constexpr UINT GBK_CODE_PAGE = 936;

// The bytes that one UTF-8 character takes, told by its first byte; 0 for a
// byte that cannot begin one.
std::size_t utf8_length_by_lead(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The bytes of the GBK character that begins with `lead`: one for ASCII and
// for 0x80 (the euro sign), two for a lead byte, 0 for 0xFF.
std::size_t gbk_length_by_lead(unsigned char lead) {
    if (lead <= 0x80) return 1;
    if (lead <= 0xFE) return 2;
    return 0;
}

bool gbk_trail(unsigned char trail) { return trail >= 0x40 && trail <= 0xFE && trail != 0x7F; }

}  // namespace

std::wstring wide_from_utf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string system_error_text(unsigned long error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::wstring text = length > 0 && message != nullptr ? std::wstring(message, length) : std::wstring();
    if (message != nullptr) LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : utf8_from_wide(text);
}

// One character at a time: the system's converters replace what they cannot
// convert instead of saying where it was.
std::size_t convert_utf8_to_gbk(std::string_view utf8, std::string& gbk) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t length = utf8_length_by_lead(static_cast<unsigned char>(utf8[pos]));
        if (length == 0 || pos + length > utf8.size()) break;
        wchar_t wide[2];
        const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data() + pos,
                                              static_cast<int>(length), wide, 2);
        if (units <= 0) break;
        char bytes[4];
        BOOL lacking = FALSE;
        const int written = WideCharToMultiByte(GBK_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                                sizeof bytes, nullptr, &lacking);
        if (written <= 0 || lacking) break;
        gbk.append(bytes, static_cast<std::size_t>(written));
        pos += length;
    }
    return pos;
}

std::size_t convert_gbk_to_utf8(std::string_view gbk, std::string& utf8) {
    std::size_t pos = 0;
    while (pos < gbk.size()) {
        const auto lead = static_cast<unsigned char>(gbk[pos]);
        const std::size_t length = gbk_length_by_lead(lead);
        if (length == 0 || pos + length > gbk.size()) break;
        if (length == 2 && !gbk_trail(static_cast<unsigned char>(gbk[pos + 1]))) break;
        wchar_t wide[2];
        const int units = MultiByteToWideChar(GBK_CODE_PAGE, MB_ERR_INVALID_CHARS, gbk.data() + pos,
                                              static_cast<int>(length), wide, 2);
        if (units <= 0) break;
        utf8 += utf8_from_wide({wide, static_cast<std::size_t>(units)});
        pos += length;
    }
    return pos;
}

bool local_time(std::time_t time, std::tm& local) { return localtime_s(&local, &time) == 0; }

// The interface language the user chose (the one Windows shows its own
// menus in), as a locale name: "zh-CN", "en-US".
std::vector<std::string> user_interface_languages() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) {
        return {};
    }
    return {utf8_from_wide(name)};
}

}  // namespace tessivo::platform
