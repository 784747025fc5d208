#include "probes/process_match.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "probes/process_name.h"

namespace tessivo {

namespace {

bool is_separator(char c) { return c == '/' || c == platform::PATH_SEPARATOR; }

// The file name of a path: "my-svc" of "./my-svc".
std::string_view base_name(std::string_view path) {
    const auto slash = std::find_if(path.rbegin(), path.rend(), is_separator);
    return path.substr(static_cast<size_t>(path.rend() - slash));
}

// Programs that run a script named by their first argument that is no option.
// Versions are left off the name: python3.11 and perl5.36 are python and perl.
bool is_interpreter(std::string_view program) {
    static constexpr std::array<std::string_view, 20> INTERPRETERS = {
        "sh",  "bash", "dash", "zsh",    "ksh", "mksh", "fish",   "tcsh",  "csh",   "python",
        "pypy", "perl", "ruby", "node", "nodejs", "php", "lua", "luajit", "tclsh", "Rscript"};
    while (!program.empty() && (std::isdigit(static_cast<unsigned char>(program.back())) != 0 ||
                                program.back() == '.' || program.back() == '-')) {
        program.remove_suffix(1);
    }
    return std::find(INTERPRETERS.begin(), INTERPRETERS.end(), program) != INTERPRETERS.end();
}

// The script of an interpreter's arguments (`at`: the first after the
// interpreter's own name), or empty when it runs code given on the command
// line (-c, -e, -m: no script file), reads it from its input, or has none.
std::string_view script_of(const std::vector<std::string>& arguments, size_t at) {
    // Options whose value is the next argument, and options after which no script file follows.
    static constexpr std::array<std::string_view, 6> TAKE_A_VALUE = {"-W", "-X", "-o", "-O", "-I", "--require"};
    static constexpr std::array<std::string_view, 8> NO_SCRIPT = {"-c", "-m", "-e", "-E", "-r", "--eval", "--command",
                                                                  "-"};
    for (; at < arguments.size(); ++at) {
        const std::string_view word = arguments[at];
        if (word == "--") {
            return at + 1 < arguments.size() ? std::string_view(arguments[at + 1]) : std::string_view{};
        }
        if (std::find(NO_SCRIPT.begin(), NO_SCRIPT.end(), word) != NO_SCRIPT.end()) {
            return {};
        }
        if (std::find(TAKE_A_VALUE.begin(), TAKE_A_VALUE.end(), word) != TAKE_A_VALUE.end()) {
            ++at;
        } else if (!word.starts_with('-')) {
            return word;
        }
    }
    return {};
}

void add_name(std::vector<std::string>& names, std::string_view name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.emplace_back(name);
    }
}

// Where env was asked to start a program, the index of that program's word:
// past env's options and the NAME=VALUE settings before it.
size_t program_after_env(const std::vector<std::string>& arguments) {
    size_t at = 1;
    while (at < arguments.size() &&
           (arguments[at].starts_with('-') || arguments[at].find('=') != std::string::npos)) {
        ++at;
    }
    return at;
}

}  // namespace

std::vector<std::string> names_of_process(const platform::ProcessFacts& facts) {
    std::vector<std::string> names;
    const std::vector<std::string>& arguments = facts.arguments;
    // A title a process wrote over its arguments ("sshd: user@pts/0") names no file.
    const bool first_is_a_path = !arguments.empty() && arguments.front().find(": ") == std::string::npos;
    const std::string_view first = first_is_a_path ? base_name(arguments.front()) : std::string_view{};
    add_name(names, shown_process_name(facts.kernel_name, arguments.empty() ? std::string_view{} : arguments.front(),
                                       platform::KERNEL_NAME_LIMIT));
    add_name(names, facts.executable_name);
    add_name(names, first);
    if (!first_is_a_path) {
        return names;
    }
    size_t program = 0;
    if (first == "env") {
        program = program_after_env(arguments);
        if (program >= arguments.size()) {
            return names;
        }
        add_name(names, base_name(arguments[program]));
    }
    if (is_interpreter(base_name(arguments[program]))) {
        add_name(names, base_name(script_of(arguments, program + 1)));
    }
    return names;
}

std::string name_refusal(const std::string& name) {
    if (name.empty()) {
        return "no process has an empty name";
    }
    if (std::any_of(name.begin(), name.end(), is_separator)) {
        return "a name is a file name, without '" + std::string(1, name.find('/') != std::string::npos
                                                                      ? '/'
                                                                      : platform::PATH_SEPARATOR) +
               "': give the file name alone, or --match with a pattern over the whole command line";
    }
    return {};
}

std::string command_line_text(const platform::ProcessFacts& facts) {
    if (facts.arguments.empty()) {
        return "[" + facts.kernel_name + "]";
    }
    std::string text;
    for (const std::string& argument : facts.arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

bool process_matches(const ProcessQuery& query, const platform::ProcessFacts& facts) {
    if (query.pattern != nullptr) {
        return platform::pattern_matches(*query.pattern, command_line_text(facts));
    }
    const std::vector<std::string> names = names_of_process(facts);
    return !query.name.empty() && std::find(names.begin(), names.end(), query.name) != names.end();
}

SearchResult find_processes(const ProcessQuery& query, const std::function<bool(int32_t)>& passed_over) {
    SearchResult result;
    const int32_t own = platform::own_process_id();
    for (const int32_t process_id : platform::list_process_ids()) {
        platform::ProcessFacts facts;
        if (process_id == own || passed_over(process_id) || !platform::read_process_facts(process_id, facts) ||
            !process_matches(query, facts)) {
            continue;
        }
        FoundProcess found{process_id, facts.start_time, platform::process_user(process_id),
                           names_of_process(facts).front()};
        if (!query.users.empty() && found.user == platform::NO_USER) {
            continue;  // ended meanwhile
        }
        const bool wanted = query.users.empty() ||
                            std::find(query.users.begin(), query.users.end(), found.user) != query.users.end();
        (wanted ? result.wanted : result.others).push_back(std::move(found));
    }
    const auto oldest_first = [](const FoundProcess& a, const FoundProcess& b) {
        return a.start_time != b.start_time ? a.start_time < b.start_time : a.process_id < b.process_id;
    };
    std::sort(result.wanted.begin(), result.wanted.end(), oldest_first);
    std::sort(result.others.begin(), result.others.end(), oldest_first);
    return result;
}

std::string users_text(const std::vector<platform::UserId>& users) {
    std::string text = users.size() == 1 ? "of user " : "of users ";
    for (size_t at = 0; at < users.size(); ++at) {
        text += (at == 0 ? "" : at + 1 == users.size() ? " and " : ", ") + platform::user_name(users[at]);
    }
    return text;
}

}  // namespace tessivo
