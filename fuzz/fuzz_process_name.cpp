// The name readers for /proc/PID/exe, /proc/PID/cmdline and comm: each result
// is a view into its argument, at the place the rule names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "probes/proc_parse.h"

using namespace tessivo;

namespace {

// True when part's bytes lie inside whole's memory; it compares addresses, so an equal string
// stored elsewhere fails.
bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_path(std::string_view path) {
    const std::string_view name = path_file_name(path);
    std::string_view kept = path;
    // The name must end the path once this 10-byte suffix is cut off, so the check cuts it too
    // before comparing.
    if (kept.ends_with(" (deleted)")) kept.remove_suffix(10);
    const std::string shown = fuzz::escaped(std::string(path));
    fuzz::require(inside(name, kept) && kept.ends_with(name) && name.find('/') == std::string_view::npos,
                  "path_file_name(" + shown + ") = " + fuzz::escaped(std::string(name)));
    // The name's offset in kept must be 0 or follow a '/': for "a/bc", "c" alone would fail as
    // beginning inside "bc".
    const size_t start = name.data() - kept.data();
    fuzz::require(start == 0 || kept[start - 1] == '/', "path_file_name(" + shown + ") begins inside a name");
}

void check_cmdline(std::string_view cmdline) {
    const std::string_view first = cmdline_first_word(cmdline);
    // The first word must start at cmdline's first byte and stop at its end or at the first NUL;
    // "ls\0-l" must give "ls".
    fuzz::require(first.data() == cmdline.data() && first.find('\0') == std::string_view::npos &&
                      (first.size() == cmdline.size() || cmdline[first.size()] == '\0'),
                  "cmdline_first_word(" + fuzz::escaped(std::string(cmdline)) + ") = " +
                      fuzz::escaped(std::string(first)));
}

void check_fallback(std::string_view comm, std::string_view cmdline) {
    const std::string_view name = fallback_process_name(comm, cmdline);
    const std::string call = "fallback_process_name(" + fuzz::escaped(std::string(comm)) + ", " +
                             fuzz::escaped(std::string(cmdline)) + ") = " + fuzz::escaped(std::string(name));
    const bool is_comm = name.data() == comm.data() && name.size() == comm.size();
    // A comm shorter than COMM_LIMIT must come back as comm itself, the same bytes at the same
    // address.
    if (comm.size() < COMM_LIMIT) {
        fuzz::require(is_comm, "a comm below the limit is not kept: " + call);
        return;
    }
    // Else a file name that argv[0] or its first blank-separated word ends
    // with, cut at a blank after the part that comm names.
    const std::string_view argv0 = cmdline_first_word(cmdline);
    // The test on name.data() == argv0.data() runs first, so [-1] is read only when name starts
    // later within argv0 and that byte exists.
    const bool from_argv0 = inside(name, argv0) && name.starts_with(comm) &&
                            name.find('/') == std::string_view::npos &&
                            name.find(' ', comm.size()) == std::string_view::npos &&
                            (name.data() == argv0.data() || name.data()[-1] == '/');
    fuzz::require(is_comm || from_argv0, call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // At most 32 bytes go to comm; the rest serves as the path, the cmdline and the fallback's
    // cmdline.
    const std::string comm = input.ConsumeRandomLengthString(32);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    check_path(rest);
    check_cmdline(rest);
    check_fallback(comm, rest);
    return 0;
}
