// GBK through the C library's iconv, and the local time through localtime_r.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>

#include "probes/platform.h"
#include "probes/ui_language.h"

namespace tessivo::platform {

namespace {

// One conversion descriptor per thread and direction: iconv_t keeps shift
// state and may not be shared between threads. Closed when the thread ends.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends the conversion of the longest convertible leading part of
    // `input` to `output`; returns the bytes consumed.
    std::size_t convert(std::string_view input, std::string& output) {
        if (!valid() || input.empty()) return 0;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t in_left = input.size();
        std::size_t written = output.size();
        output.resize(written + input.size() * 2 + 16);
        for (;;) {
            char* out = output.data() + written;
            std::size_t out_left = output.size() - written;
            const std::size_t rc = iconv(handle_, &in, &in_left, &out, &out_left);
            written = output.size() - out_left;
            if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
                output.resize(output.size() * 2);
                continue;
            }
            // Done, or stopped at a sequence it cannot convert (EILSEQ) or
            // that is cut off at the end (EINVAL).
            break;
        }
        output.resize(written);
        return input.size() - in_left;
    }

private:
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    iconv_t handle_;
};

}  // namespace

std::size_t convert_utf8_to_gbk(std::string_view utf8, std::string& gbk) {
    thread_local Converter converter("GBK", "UTF-8");
    return converter.convert(utf8, gbk);
}

std::size_t convert_gbk_to_utf8(std::string_view gbk, std::string& utf8) {
    thread_local Converter converter("UTF-8", "GBK");
    return converter.convert(gbk, utf8);
}

bool local_time(std::time_t time, std::tm& local) { return localtime_r(&time, &local) != nullptr; }

std::vector<std::string> user_interface_languages() {
    return languages_of_locale_settings(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                                        std::getenv("LANGUAGE"));
}

}  // namespace tessivo::platform
