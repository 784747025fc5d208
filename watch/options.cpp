/*
 * Turns the program's arguments into a CommandLine. Each option is found in the OPTIONS table by
 * its long name, a unique prefix of one, or a short letter, and is applied to WatchOptions at
 * once; everything else is kept as operands. Only after all arguments are read are option
 * combinations checked and the target taken from the operands: a command after --, a name, or
 * PIDs. Interval and duration share one time parser that takes a bare number or units from largest
 * to smallest, with overflow checks. Help and version skip the target checks, and help wins over
 * version.
 */
#include "watch/options.h"

#include <array>
#include <cstdint>
#include <optional>

#include "probes/platform.h"
#include "probes/process_match.h"
#include "text/terminal_text.h"

#ifndef TESSIVO_VERSION
// Used when the build gives no version; version_text prints it.
#define TESSIVO_VERSION "unknown"
#endif

namespace tessivo::watch {

namespace {

// apply switches on these keys, so a new option needs a key, a row in OPTIONS and a case in apply.
enum class Key {
    interval, duration, change_only, log_dir, csv, metrics, label, children, quiet, name, match, user, all, fail_on, where,
    allocations, json, help, version
};

struct OptionSpec {
    Key key;
    char short_name;  // 0: none
    const char* long_name;
    // Whether the option reads a value: after '=', from the rest of a short group, or from the
    // next argument.
    bool takes_value;
};

// find_long scans every row for prefixes, so an abbreviation is accepted only while no other long
// name starts the same way.
constexpr std::array<OptionSpec, 19> OPTIONS = {{
    {Key::interval, 'i', "interval", true},
    {Key::duration, 'd', "duration", true},
    {Key::change_only, 'c', "change-only", false},
    {Key::log_dir, 0, "log-dir", true},
    {Key::csv, 0, "csv", true},
    {Key::metrics, 0, "metrics", true},
    {Key::label, 0, "label", true},
    {Key::children, 0, "children", false},
    {Key::quiet, 'q', "quiet", false},
    {Key::name, 'n', "name", true},
    {Key::match, 0, "match", true},
    {Key::user, 'u', "user", true},
    {Key::all, 0, "all", false},
    {Key::fail_on, 0, "fail-on", true},
    {Key::where, 0, "where", true},
    {Key::allocations, 0, "allocations", false},
    {Key::json, 0, "json", false},
    {Key::help, 'h', "help", false},
    {Key::version, 0, "version", false},
}};

// Digits only, into a value no larger than `limit`; false on anything else.
bool read_whole(const std::string& text, std::size_t from, std::size_t to, uint64_t limit,
                uint64_t& value) {
    // An empty range is refused, so an empty text or a unit letter with no digits before it fails.
    if (from >= to) {
        return false;
    }
    uint64_t sum = 0;
    for (std::size_t at = from; at < to; ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        sum = sum * 10 + static_cast<uint64_t>(text[at] - '0');
        // Checking after each digit keeps the sum from overflowing: with limit 86400000,
        // '86400001' fails at its last digit.
        if (sum > limit) {
            return false;
        }
    }
    value = sum;
    return true;
}

// The long option that `name` names exactly, or else the only one it abbreviates.
std::optional<OptionSpec> find_long(const std::string& name, bool& ambiguous) {
    // An exact name wins even when it prefixes others; '--c' matches change-only, csv and children
    // and is ambiguous, '--me' is metrics alone.
    ambiguous = false;
    std::optional<OptionSpec> found;
    int matches = 0;
    for (const OptionSpec& spec : OPTIONS) {
        const std::string long_name = spec.long_name;
        if (long_name == name) {
            return spec;
        }
        // An empty name, as from '--=x', matches nothing and is reported as unknown, not
        // ambiguous.
        if (!name.empty() && long_name.starts_with(name)) {
            found = spec;
            ++matches;
        }
    }
    ambiguous = matches > 1;
    return matches == 1 ? found : std::nullopt;
}

std::optional<OptionSpec> find_short(char name) {
    for (const OptionSpec& spec : OPTIONS) {
        // Rows with no short letter hold 0; the first check keeps them from matching a NUL
        // character inside an argument.
        if (spec.short_name != 0 && spec.short_name == name) {
            return spec;
        }
    }
    return std::nullopt;
}

// A value as the user gave it, with its control characters shown as escapes:
// a usage error can neither drive the terminal nor forge a line.
// Built by appending: GCC 12 at -O3 warns falsely of an overlapping copy
// (-Wrestrict) in a literal + a temporary string.
std::string quoted(const std::string& text) {
    std::string shown = "'";
    shown += escape_for_terminal(text);
    shown += "'";
    return shown;
}

// --name, --match and --user: the processes a search finds; false with the reason in line.error.
bool apply_search(Key key, const std::string& shown_name, const std::string& value, CommandLine& line) {
    WatchOptions& options = line.options;
    switch (key) {
        case Key::name:
            // An empty name is refused here; name_refusal gives any other reason as text, empty
            // when the name is allowed.
            if (value.empty()) {
                line.error = "option " + shown_name + " needs a non-empty value";
                return false;
            }
            line.error = name_refusal(value);
            if (!line.error.empty()) {
                line.error = "no process can be named " + quoted(value) + ": " + line.error;
                return false;
            }
            options.name = value;
            return true;
        case Key::match: {
            std::string error;
            // The pattern is compiled only to test it; NameSearch compiles it again for the run.
            if (platform::compile_pattern(value, error) == nullptr) {
                line.error = "invalid pattern " + quoted(value) + " for " + shown_name + ": " + error;
                return false;
            }
            options.match = value;
            return true;
        }
        case Key::user: {
            const platform::UserId user = platform::find_user(value);
            if (user == platform::NO_USER) {
                // When not even the running user has an id, the system cannot tell owners, so the
                // message blames the option rather than the name.
                line.error = platform::own_user() == platform::NO_USER
                                 ? "this system does not tell whose a process is: " + shown_name + " cannot be used"
                                 : "no user named " + quoted(value);
                return false;
            }
            options.users.push_back(user);
            // The text as given is kept in the same order as the ids.
            options.user_texts.push_back(value);
            return true;
        }
        // apply sends only the three search keys here; any other key does nothing and succeeds.
        default:
            break;
    }
    return true;
}

// Applies one option; false with the reason in `error`.
bool apply(const OptionSpec& spec, const std::string& shown_name, const std::string& value,
           CommandLine& line) {
    WatchOptions& options = line.options;
    switch (spec.key) {
        case Key::interval:
            // On failure parse_interval leaves interval_ms as it was.
            if (!parse_interval(value, options.interval_ms)) {
                line.error = "invalid interval " + quoted(value) +
                             ": give milliseconds from 1 to " +
                             std::to_string(LONGEST_INTERVAL_MS) + ", or a time such as 500ms, 2s, 1m";
                return false;
            }
            return true;
        case Key::duration:
        case Key::where:
            // --duration and --where share one parser and its limits, differing only in the field
            // they fill; a bare number counts seconds for both.
            if (!parse_duration(value, spec.key == Key::where ? options.where_ms : options.duration_ms)) {
                line.error = "invalid duration " + quoted(value) +
                             ": give seconds, or a number with s, m, h or d (90s, 30m, 8h)";
                return false;
            }
            return true;
        case Key::log_dir:
        case Key::csv:
        case Key::metrics:
            if (value.empty()) {
                line.error = "option " + shown_name + " needs a non-empty value";
                return false;
            }
            // The metrics file is replaced after each round, so standard output cannot take it, as
            // it can for --csv.
            if (spec.key == Key::metrics && value == "-") {
                line.error = "option " + shown_name +
                             " needs a file name: the file is replaced after each reading (--csv - writes to standard output)";
                return false;
            }
            (spec.key == Key::log_dir ? options.log_dir
             : spec.key == Key::csv   ? options.csv_path
                                      : options.metrics_path) = value;
            return true;
        case Key::label:
            // add_metric_label returns its reason as text, empty on success, which decides the
            // result.
            line.error = add_metric_label(options.metric_labels, value);
            return line.error.empty();
        case Key::name:
        case Key::match:
        case Key::user:
            return apply_search(spec.key, shown_name, value, line);
        case Key::all:
            options.all = true;
            return true;
        case Key::fail_on:
            // Each value sets its own flag, so two --fail-on options ask for both verdicts;
            // repeating one changes nothing.
            if (value == "growing") {
                options.fail_on_growing = true;
            } else if (value == "shrinking") {
                options.fail_on_shrinking = true;
            } else {
                line.error = "option " + shown_name + " takes growing or shrinking, not " + quoted(value);
                return false;
            }
            return true;
        case Key::change_only:
            options.change_only = true;
            return true;
        case Key::children:
            options.children = true;
            return true;
        case Key::quiet:
            options.quiet = true;
            return true;
        case Key::json:
            options.json = true;
            return true;
        case Key::allocations:
            options.allocations = true;
            return true;
        case Key::help:
            line.request = Request::help;
            return true;
        case Key::version:
            // Help wins in either order: '--version --help' and '--help --version' both ask for
            // help.
            if (line.request != Request::help) {
                line.request = Request::version;
            }
            return true;
    }
    return true;
}

}  // namespace

namespace {

// A time as whole numbers with units, "1h30m", "90s", "250ms" (ms, s, m, h, d),
// each unit at most once and the larger first, or a bare number counted in
// `bare_unit_ms`; false on anything else ("1h1h", "30s1m"), on 0 and on more
// than `most_ms`.
bool parse_time(const std::string& text, uint64_t bare_unit_ms, uint64_t most_ms, uint64_t& total) {
    static constexpr uint64_t MS_PER_SECOND = 1000;
    uint64_t value = 0;
    total = 0;
    // First the whole text as a bare number, limited to most_ms divided by the bare unit so the
    // product stays within most_ms: for a duration '90' gives 90000 ms.
    if (read_whole(text, 0, text.size(), most_ms / bare_unit_ms, value)) {
        total = value * bare_unit_ms;
        // A bare 0 fails here; a bare number that is too large also fails below, since it has no
        // unit letter.
        return total != 0;
    }
    std::size_t at = 0;
    // Starts above every unit so the first unit is accepted; each later unit must be strictly
    // smaller.
    uint64_t previous_unit_ms = UINT64_MAX;
    while (at < text.size()) {
        std::size_t unit_at = at;
        while (unit_at < text.size() && text[unit_at] >= '0' && text[unit_at] <= '9') {
            ++unit_at;
        }
        // Digits running to the end, or no digits before a letter, fail: '1h30' and 'm' are
        // refused.
        if (unit_at == text.size() || !read_whole(text, at, unit_at, most_ms, value)) {
            return false;
        }
        uint64_t unit_ms = 0;
        std::size_t unit_length = 1;
        switch (text[unit_at]) {
            case 's': unit_ms = MS_PER_SECOND; break;
            case 'm':
                // An m followed by s is milliseconds: '5m' is five minutes, '5ms' five
                // milliseconds.
                if (unit_at + 1 < text.size() && text[unit_at + 1] == 's') {
                    unit_ms = 1;
                    unit_length = 2;
                } else {
                    unit_ms = 60 * MS_PER_SECOND;
                }
                break;
            case 'h': unit_ms = 3600 * MS_PER_SECOND; break;
            case 'd': unit_ms = 86400 * MS_PER_SECOND; break;
            default: return false;
        }
        // Order and bound are checked before adding: '30s1m' fails since 60000 ≥ 1000, '1h1h' on
        // equal units, and dividing the room left keeps value times unit within most_ms without
        // overflowing.
        if (unit_ms >= previous_unit_ms || value > (most_ms - total) / unit_ms) {
            return false;
        }
        previous_unit_ms = unit_ms;
        // '1h30m' adds 3600000 and then 30 × 60000, giving 5400000 ms.
        total += value * unit_ms;
        at = unit_at + unit_length;
    }
    // '0s' and '0h0m' total 0 and fail like a bare 0.
    return total != 0;
}

}  // namespace

bool parse_interval(const std::string& text, int32_t& milliseconds) {
    uint64_t total = 0;
    // A bare number counts milliseconds: '250' gives 250, '2s' gives 2000.
    if (!parse_time(text, 1, LONGEST_INTERVAL_MS, total)) {
        return false;
    }
    milliseconds = static_cast<int32_t>(total);
    return true;
}

bool parse_duration(const std::string& text, int64_t& milliseconds) {
    // Beyond this, the sum of the parts could overflow; no run lasts 100 years.
    static constexpr uint64_t MOST_MS = 100ULL * 366 * 24 * 3600 * 1000;
    uint64_t total = 0;
    if (!parse_time(text, 1000, MOST_MS, total)) {  // a bare number counts seconds
        return false;
    }
    milliseconds = static_cast<int64_t>(total);
    return true;
}

bool parse_process_id(const std::string& text, int32_t& process_id) {
    uint64_t value = 0;
    // Zero, a sign, spaces and values above INT32_MAX are refused; '0123' reads as 123.
    if (!read_whole(text, 0, text.size(), INT32_MAX, value) || value == 0) {
        return false;
    }
    process_id = static_cast<int32_t>(value);
    return true;
}

namespace {

// What the arguments give besides the options.
struct Operands {
    std::vector<std::string> words;  // PIDs, or what was given in their place
    bool has_command = false;        // a command followed "--"
    // The first option given that only a watch uses: a trace has no use for
    // it. (What names the target is checked with the target.)
    std::string watch_option;
};

void note_watch_option(const OptionSpec& spec, const std::string& shown, Operands& operands) {
    // Options a trace can take, and those that name the target, are left out; any other option,
    // even -q, is remembered so --where can refuse it.
    const bool for_a_trace = spec.key == Key::where || spec.key == Key::allocations || spec.key == Key::json ||
                             spec.key == Key::name || spec.key == Key::match || spec.key == Key::user ||
                             spec.key == Key::all;
    // Only the first such option is kept, so the error names the earliest one given.
    if (operands.watch_option.empty() && !for_a_trace) {
        operands.watch_option = shown;
    }
}

// Applies an option given as `shown`, whose value is `attached` when the
// argument holds it ("--csv=x", "-i300"), or else the next argument, which
// `at` then moves to; false with line.error set.
bool use_option(const OptionSpec& spec, const std::string& shown, const std::optional<std::string>& attached,
                const std::vector<std::string>& arguments, std::size_t& at, CommandLine& line, Operands& operands) {
    std::string value;
    // An option that takes no value leaves value empty; read_long_option has already refused
    // '=value' on one.
    if (spec.takes_value) {
        if (attached) {
            value = *attached;
        } else if (at + 1 < arguments.size()) {
            // The next argument becomes the value even when it starts with a dash: in '-n -q',
            // '-q' is the value of --name.
            value = arguments[++at];
        } else {
            line.error = "option " + shown + " needs a value";
            return false;
        }
    }
    if (!apply(spec, shown, value, line)) {
        return false;
    }
    // Noted only once the option has applied, so an option that fails reports its own error.
    note_watch_option(spec, shown, operands);
    return true;
}

// "--name=x", "--name x", "--all" at `at`; false with line.error set.
bool read_long_option(const std::vector<std::string>& arguments, std::size_t& at, CommandLine& line,
                      Operands& operands) {
    const std::string& argument = arguments[at];
    const std::size_t equals = argument.find('=');
    // The name lies between '--' and the first '=' or the end: '--csv=out.csv' and '--csv' both
    // give 'csv'.
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    bool ambiguous = false;
    const std::optional<OptionSpec> spec = find_long(name, ambiguous);
    if (!spec) {
        line.error = (ambiguous ? "ambiguous option " : "unknown option ") + quoted("--" + name);
        return false;
    }
    // Messages show the full long name even for an abbreviation: '--met=f' is shown as
    // '--metrics'.
    const std::string shown = std::string("--") + spec->long_name;
    // '--all=yes' fails here; an empty value such as '--csv=' passes on to apply, which refuses it
    // for options that need one.
    if (!spec->takes_value && equals != std::string::npos) {
        line.error = "option " + shown + " takes no value";
        return false;
    }
    const std::optional<std::string> attached =
        equals != std::string::npos ? std::optional<std::string>(argument.substr(equals + 1)) : std::nullopt;
    return use_option(*spec, shown, attached, arguments, at, line, operands);
}

// A group of short options at `at`; one that takes a value takes the rest of
// the group, or else the next argument. False with line.error set.
bool read_short_options(const std::vector<std::string>& arguments, std::size_t& at, CommandLine& line,
                        Operands& operands) {
    const std::string& argument = arguments[at];
    // Letters are applied in turn until one takes a value: '-qci500' sets quiet and change-only,
    // then takes '500' as the interval.
    for (std::size_t letter = 1; letter < argument.size(); ++letter) {
        const std::optional<OptionSpec> spec = find_short(argument[letter]);
        const std::string shown = std::string("-") + argument[letter];
        if (!spec) {
            line.error = "unknown option " + quoted(shown);
            return false;
        }
        // A value-taking letter ends the group; its value is the rest of the group, or the next
        // argument when nothing follows it.
        const bool rest_is_value = spec->takes_value && letter + 1 < argument.size();
        const std::optional<std::string> attached =
            rest_is_value ? std::optional<std::string>(argument.substr(letter + 1)) : std::nullopt;
        if (!use_option(*spec, shown, attached, arguments, at, line, operands)) {
            return false;
        }
        if (spec->takes_value) {
            break;
        }
    }
    return true;
}

// Reads every option into `line` and keeps the rest in `operands`; false with line.error set.
bool read_arguments(const std::vector<std::string>& arguments, CommandLine& line, Operands& operands) {
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // Everything after the first '--' is the command, options included, and reading stops
        // there.
        if (argument == "--") {
            line.options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1, arguments.end());
            operands.has_command = true;
            return true;
        }
        if (argument.starts_with("--")) {
            if (!read_long_option(arguments, at, line, operands)) {
                return false;
            }
        } else if (argument.size() > 1 && argument[0] == '-') {
            if (!read_short_options(arguments, at, line, operands)) {
                return false;
            }
        } else {
            // Operands may come before, between or after options.
            operands.words.push_back(argument);
        }
    }
    return true;
}

// Why the options given do not go together; empty when they do.
std::string options_error(const WatchOptions& options, const Operands& operands) {
    // The pairings are checked in turn and the first failing one is reported; take_target runs
    // only when all pass.
    if (!options.metric_labels.empty() && options.metrics_path.empty()) {
        return "--label puts labels on the metrics file: give --metrics FILE too";
    }
    if (options.json && options.where_ms == 0) {
        return "--json is the form of the --where report: give --where TIME too";
    }
    if (options.allocations && options.where_ms == 0) {
        return "--allocations is a form of the --where trace: give --where TIME too";
    }
    // where_ms stays 0 unless --where was given, since parse_duration never yields 0.
    if (options.where_ms != 0 && !operands.watch_option.empty()) {
        return "--where traces where the process grows and watches nothing: " + operands.watch_option +
               " has no use with it";
    }
    if (!options.name.empty() && !options.match.empty()) {
        return "give either --name or --match, not both";
    }
    if (options.all && !by_name(options)) {
        return "--all watches every process of a name: give --name NAME (or --match PATTERN) too";
    }
    if (!options.users.empty() && !by_name(options)) {
        return "--user chooses whose processes a name finds: give --name NAME (or --match PATTERN) too";
    }
    return {};
}

// Takes the target from the operands (a command, a name, or PIDs); why it
// cannot, or empty.
std::string take_target(WatchOptions& options, const Operands& operands) {
    const std::vector<std::string>& words = operands.words;
    // With a command, PID words or a name conflict with it; the message names PIDs first when both
    // were given.
    if (operands.has_command) {
        if (options.where_ms != 0) {
            return "--where traces a running process: give its PID, not a command";
        }
        if (!words.empty() || by_name(options)) {
            return std::string("give either ") +
                   (!words.empty() ? "a PID" : options.name.empty() ? "--match" : "--name") +
                   " or -- COMMAND, not both";
        }
        // '--' with nothing after it leaves the command empty.
        return options.command.empty() ? "no command after --" : std::string();
    }
    // --where takes exactly one PID; with none at all, the check further down reports it.
    if (options.where_ms != 0 && (by_name(options) || words.size() > 1)) {
        return "--where traces one running process: give its PID alone";
    }
    if (by_name(options)) {
        // A name with no operands is complete; otherwise the first stray word is named in the
        // error.
        return words.empty() ? std::string()
                             : std::string("give either ") + (options.name.empty() ? "--match" : "--name") +
                                   " or PIDs, not both: unexpected " + quoted(words[0]);
    }
    if (words.empty()) {
        return "no PID given (or --name NAME, or -- COMMAND to start one)";
    }
    for (const std::string& word : words) {
        int32_t process_id = 0;
        if (!parse_process_id(word, process_id)) {
            return "not a process id: " + quoted(word) + " (to watch a program by name, give --name " + quoted(word) +
                   "; to start a command, put it after --)";
        }
        // Ids are compared after parsing, so '42' and '042' count as the same process.
        for (const int32_t earlier : options.process_ids) {
            if (earlier == process_id) {
                return "process id " + word + " is given twice";
            }
        }
        options.process_ids.push_back(process_id);
        options.process_id_texts.push_back(word);
    }
    return {};
}

}  // namespace

// Reads every argument, returns early for help or version, then checks option combinations before
// taking the target, so a combination error is reported before a target error.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    line.request = Request::run;
    Operands operands;
    if (!read_arguments(arguments, line, operands)) {
        line.request = Request::error;
        return line;
    }
    if (line.request != Request::run) {
        return line;  // help and version need no target
    }
    std::string error = options_error(line.options, operands);
    // take_target runs only when the options agree, since it also fills process_ids.
    if (error.empty()) {
        error = take_target(line.options, operands);
    }
    if (!error.empty()) {
        line.request = Request::error;
        line.error = std::move(error);
    }
    return line;
}

// The ranges and defaults in this text are literals, not read from LONGEST_INTERVAL_MS or the
// parsers' limits.
std::string help_text() {
    return std::string("Usage: ") + PROGRAM_NAME + " [OPTION]... PID...\n" +
           "  or:  " + PROGRAM_NAME + " [OPTION]... --name NAME [--all] [--user USER]...\n" +
           "  or:  " + PROGRAM_NAME + " [OPTION]... --match PATTERN [--all] [--user USER]...\n" +
           "  or:  " + PROGRAM_NAME + " [OPTION]... -- COMMAND [ARG]...\n"
           "Watch processes' memory (private working set) and CPU share, and record\n"
           "each reading to the tessivo log, as the tessivo window does: one log per\n"
           "process. With COMMAND, start it, watch it from its first moment and exit with\n"
           "its exit status (128 + the signal's number when a signal ended it).\n"
           "\n"
           "  -n, --name=NAME        watch your process named NAME (the name ps shows, its\n"
           "                         executable's file name, its command's first word, or\n"
           "                         the script it runs, also through env or an\n"
           "                         interpreter), the oldest when several are: wait until\n"
           "                         one runs, and follow the next one of the same user\n"
           "                         when it ends (a restart)\n"
           "      --match=PATTERN    the same for the process whose whole command line\n"
           "                         matches PATTERN, an extended regular expression (as\n"
           "                         pgrep -f)\n"
           "  -u, --user=USER        with --name or --match, also take USER's processes (a\n"
           "                         login name or a number; repeatable); by default only\n"
           "                         the processes of the user who runs the watch are taken\n"
           "      --all              with --name or --match, watch every such process, also\n"
           "                         those that start later, and let go of each as it ends\n"
           "  -i, --interval=TIME    time between readings: milliseconds (default 300; 1 to\n"
           "                         86400000), or 250ms, 2s, 1m, 1h\n"
           "  -d, --duration=TIME    end the run after TIME: seconds, or 90s, 30m, 8h, 2d, 1h30m\n"
           "                         (default: until every process ends, or Ctrl-C; with\n"
           "                         --name, until Ctrl-C)\n"
           "  -c, --change-only      record a reading only when it differs from the last one\n"
           "      --log-dir=DIR      write the logs into DIR (made when missing); default: the\n"
           "                         window's folder, 内存CPU监控记录 beside the executable or\n"
           "                         in ~/.local/share/tessivo\n"
           "      --csv=FILE         also write each recorded reading to FILE as CSV (UTF-8):\n"
           "                         time,elapsed_s,private_kb,cpu_percent,pid; '-' for\n"
           "                         standard output, which then carries no reading lines\n"
           "      --metrics=FILE     after each reading, replace FILE with the readings in\n"
           "                         Prometheus's text format (for the node exporter's\n"
           "                         textfile collector); at the end it says target_up 0\n"
           "      --label=KEY=VALUE  add a label to every series of the metrics file\n"
           "                         (repeatable)\n"
           "      --children         add every descendant process's memory and CPU time\n"
           "      --fail-on=VERDICT  growing or shrinking (repeatable): when a process's\n"
           "                         memory trend (or its threads', open files', ...) ends\n"
           "                         with that verdict, exit with status 3 (a started\n"
           "                         command's failure comes first)\n"
           "  -q, --quiet            no reading lines on standard output\n"
           "      --where=TIME       instead of watching: trace for TIME (as -d takes it;\n"
           "                         Ctrl-C ends it early) where the process grows, and report\n"
           "                         by call stack the memory it first touched, the files it\n"
           "                         opened, the threads it started and the mappings it made\n"
           "                         that are still there, largest first (Linux; root, or your\n"
           "                         own process for its memory alone)\n"
           "      --allocations      with --where: trace every allocation instead, and report\n"
           "                         the stacks whose blocks are still live (root; slows a\n"
           "                         process that allocates a lot while it runs)\n"
           "      --json             the --where report as JSON\n"
           "  -h, --help             show this help and exit\n"
           "      --version          show the version and exit\n"
           "\n"
           "Each recorded reading goes to the log (GBK text, CR LF lines) and, unless\n"
           "--quiet, to standard output as its time stamp and record (with several\n"
           "processes, the process id in brackets between them). When the run ends\n"
           "(duration, the processes ended, Ctrl-C, SIGTERM or a hangup) a summary per\n"
           "process goes to standard error. On a terminal, standard error also shows one\n"
           "status line, updated in place. CPU is the share of all processors; the first\n"
           "reading only takes the baseline (shown as -2 in the record, left empty in the\n"
           "CSV).\n";
}

// TESSIVO_VERSION follows the name and a space; it is 'unknown' when the build sets none.
std::string version_text() { return std::string(PROGRAM_NAME) + " " + TESSIVO_VERSION + "\n"; }

}  // namespace tessivo::watch
