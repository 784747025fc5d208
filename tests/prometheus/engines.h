#pragma once
// The real Prometheus server and node exporter for a test: each started on a
// free loopback port with folders of its own, asked over plain HTTP, and
// stopped at the end. Every wait is bounded. A server started here dies with
// the test process (PR_SET_PDEATHSIG), so none outlives a crashed test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tessivo::testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The program's path from $PATH; empty when it is not installed.
inline std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (end > at && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        at = end + 1;
    }
    return {};
}

// A port that was free a moment ago on 127.0.0.1 (the kernel's choice); 0 when none.
inline uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string body;
};

// One HTTP/1.0 GET on 127.0.0.1: the server answers and closes, no chunks.
inline HttpAnswer http_get(uint16_t port, const std::string& target) {
    HttpAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return answer;
    }
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[8192];
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                response.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    const std::size_t head_end = response.find("\r\n\r\n");
    if (response.starts_with("HTTP/") && head_end != std::string::npos) {
        const std::size_t space = response.find(' ');
        answer.status = std::atoi(response.c_str() + space + 1);
        answer.body = response.substr(head_end + 4);
    }
    return answer;
}

// A text for a URL's query part: everything but unreserved characters as %XX.
inline std::string url_encoded(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 15];
        }
    }
    return encoded;
}

// Asks until `done` says yes or `limit` has passed; true when it said yes.
inline bool wait_until(const std::function<bool()>& done, Clock::duration limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (done()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
}

// A program run in the background (a server, the watcher), its output in a
// file; stopped with SIGTERM (SIGKILL after 10 s) when the object goes.
class BackgroundProgram {
public:
    BackgroundProgram() = default;
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram() { stop(); }

    bool start(const std::vector<std::string>& command, const std::string& output_path) {
        stop();
        output_path_ = output_path;
        std::vector<char*> argv;
        for (const std::string& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            const int nothing = ::open("/dev/null", O_RDONLY);
            if (nothing >= 0) {
                ::dup2(nothing, STDIN_FILENO);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        process_id_ = pid > 0 ? pid : 0;
        return process_id_ > 0;
    }

    // False once the program has ended (a port taken, a bad flag).
    bool running() {
        if (process_id_ <= 0) {
            return false;
        }
        if (::waitpid(process_id_, nullptr, WNOHANG) == process_id_) {
            process_id_ = 0;
            return false;
        }
        return true;
    }

    // Waits up to `limit` for the program to end by itself: its exit status as
    // waitpid tells it, or -1 when it still runs.
    int wait_for_end(Clock::duration limit) {
        int status = -1;
        if (process_id_ > 0 &&
            wait_until([&] { return ::waitpid(process_id_, &status, WNOHANG) == process_id_; }, limit)) {
            process_id_ = 0;
            return status;
        }
        return -1;
    }

    void stop() {
        if (process_id_ <= 0) {
            return;
        }
        ::kill(process_id_, SIGTERM);
        const bool ended = wait_until(
            [this] { return ::waitpid(process_id_, nullptr, WNOHANG) == process_id_; }, seconds(10));
        if (!ended) {
            ::kill(process_id_, SIGKILL);
            ::waitpid(process_id_, nullptr, 0);
        }
        process_id_ = 0;
    }

    // What the program wrote, for a failure message.
    std::string output() const {
        std::ifstream in(output_path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    pid_t process_id_ = 0;
    std::string output_path_;
};

// Starts `command_for(port)` on a free port until the server answers `ready_path`
// with 200 (a port can be taken between the choice and the start: a few tries).
// Returns the port, or 0 with what went wrong in `error`.
inline uint16_t start_on_free_port(BackgroundProgram& server,
                                   const std::function<std::vector<std::string>(uint16_t)>& command_for,
                                   const std::string& ready_path, const std::string& output_path,
                                   std::string& error) {
    constexpr int ATTEMPTS = 3;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const uint16_t port = free_loopback_port();
        if (port == 0 || !server.start(command_for(port), output_path)) {
            error = "could not start " + command_for(port)[0];
            continue;
        }
        const bool ready = wait_until(
            [&] { return !server.running() || http_get(port, ready_path).status == 200; }, seconds(60));
        if (ready && server.running()) {
            return port;
        }
        error = command_for(port)[0] + (ready ? " ended: " : " never became ready: ") + server.output();
        server.stop();
    }
    return 0;
}

// The node exporter serving only a folder of *.prom files, and a Prometheus
// server scraping it every second.
class PrometheusPair {
public:
    // `root` is a fresh folder the pair may fill. Empty text: both answer.
    std::string start(const std::string& root, const std::string& rule_file = {}) {
        const std::string exporter = program_on_path("prometheus-node-exporter");
        const std::string server = program_on_path("prometheus");
        if (exporter.empty() || server.empty()) {
            return "prometheus and prometheus-node-exporter are not installed";
        }
        textfile_folder_ = root + "/textfiles";
        std::filesystem::create_directories(textfile_folder_);
        std::filesystem::create_directories(root + "/data");
        std::string error;
        exporter_port_ = start_on_free_port(
            exporter_,
            [&](uint16_t port) {
                return std::vector<std::string>{exporter,
                                                "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                                "--collector.disable-defaults", "--collector.textfile",
                                                "--collector.textfile.directory=" + textfile_folder_};
            },
            "/metrics", root + "/exporter.out", error);
        if (exporter_port_ == 0) {
            return error;
        }
        const std::string config = root + "/prometheus.yml";
        std::ofstream(config) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                              << (rule_file.empty() ? "" : "rule_files: ['" + rule_file + "']\n")
                              << "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                              << "      - targets: ['127.0.0.1:" << exporter_port_ << "']\n";
        server_port_ = start_on_free_port(
            server_,
            [&](uint16_t port) {
                return std::vector<std::string>{server, "--config.file=" + config,
                                                "--storage.tsdb.path=" + root + "/data",
                                                "--web.listen-address=127.0.0.1:" + std::to_string(port)};
            },
            "/-/ready", root + "/prometheus.out", error);
        return server_port_ == 0 ? error : std::string();
    }

    void stop() {
        server_.stop();
        exporter_.stop();
    }

    const std::string& textfile_folder() const { return textfile_folder_; }
    HttpAnswer exporter_metrics() { return http_get(exporter_port_, "/metrics"); }
    // The JSON answer of an instant query.
    HttpAnswer query(const std::string& promql) {
        return http_get(server_port_, "/api/v1/query?query=" + url_encoded(promql));
    }
    HttpAnswer server_get(const std::string& target) { return http_get(server_port_, target); }
    std::string server_output() const { return server_.output(); }

private:
    BackgroundProgram exporter_;
    BackgroundProgram server_;
    uint16_t exporter_port_ = 0;
    uint16_t server_port_ = 0;
    std::string textfile_folder_;
};

// The first sample value of an instant query's JSON answer ("value":[time,"text"]);
// empty when the result holds no sample.
inline std::string first_sample_value(const std::string& json) {
    const std::string key = "\"value\":[";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t open = json.find('"', json.find(',', at));
    const std::size_t close = json.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                    : json.substr(open + 1, close - open - 1);
}

}  // namespace tessivo::testing
