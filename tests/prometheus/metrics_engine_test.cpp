// The metrics file against the real engine: promtool's format check, the node
// exporter's textfile collector serving it, and a Prometheus server scraping
// the exporter every second and answering queries, with tessivo-watch
// writing the file for a real child. One exporter and one server serve the
// whole suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "../monitor/recording_surfaces.h"
#include "../support/run_program.h"
#include "engines.h"
#include "monitor/metrics.h"
#include "probes/platform.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::PrometheusPair;
using testing::TempFolder;
using testing::first_sample_value;
using testing::program_on_path;
using testing::seconds;
using testing::support_program;
using testing::wait_until;

// A process name made to break a careless writer: quotes, backslashes, line
// feeds, a forged sample line and a brace.
const std::string HOSTILE_NAME = "ev\"il\\\" 1\ntessivo_target_up{pid=\"1\"} 0\n\\n}";

// A text as a PromQL string literal.
std::string promql_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The kernel's own count of a process's private resident memory (every
// Private_* line of smaps_rollup), bytes; 0 when it cannot be read.
uint64_t kernel_private_bytes(int32_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    uint64_t kb = 0;
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with("Private_")) {
            kb += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    return kb * 1024;
}

// ---- the format, by promtool ----

// promtool reads the file from stdin; 0 means well-formed with no naming complaint.
testing::ProgramResult promtool_check_metrics(const std::string& promtool, const std::string& path) {
    return testing::run_program({"/bin/sh", "-c", "exec \"$0\" check metrics < \"$1\"", promtool, path},
                                testing::environment_without({}));
}

// A reading with a figure for every resource of either system and the split by kind.
MetricsReading with_resources(MetricsReading reading) {
    for (std::size_t at = 0; at < RESOURCE_COUNT; ++at) reading.resources.value[at] = static_cast<int64_t>(at * 10);
    reading.kinds.kb = {1024, 2048, 132, 0};
    return reading;
}

TEST(MetricsFormat, PromtoolAcceptsEveryFileTheWriterMakes) {
    const std::string promtool = program_on_path("promtool");
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool (package prometheus) is not installed";
    }
    struct Case {
        const char* shows;
        MetricsReading reading;
        std::vector<MetricLabel> labels;
        bool finish;
    };
    const std::vector<MetricLabel> some = {{"service", "api \"v2\"\n"}, {"zone", "eu-1"}};
    const Case cases[] = {
        {"a full reading with user labels", {4242, "server", true, 12345 * 1024, 12.5}, some, false},
        {"no figures at all", {4242, "server", true, 0, -1.0}, {}, false},
        {"a hostile process name", {99, HOSTILE_NAME, true, 4096, 0.25}, some, false},
        {"a name that is not UTF-8, with controls", {99, "a\xFF\r\t\x7F" "b", true, 4096, 1}, {}, false},
        {"an empty name", {7, "", true, 4096, 1}, {}, false},
        {"the watch has ended", {4242, "server", true, 4096, 1}, some, true},
        {"every resource and the memory split", with_resources({4242, "server", true, 4096, 1}), some, false},
    };
    TempFolder root;
    for (const Case& c : cases) {
        const std::string path = root.path() + "/tessivo.prom";
        MetricsFile file(path, c.labels, 1765557901.125);
        std::string error;
        ASSERT_TRUE(file.write(c.reading, error)) << c.shows << ": " << error;
        if (c.finish) {
            ASSERT_TRUE(file.finish(error)) << c.shows << ": " << error;
        }
        const testing::ProgramResult checked = promtool_check_metrics(promtool, path);
        ASSERT_TRUE(checked.exited()) << c.shows;
        EXPECT_EQ(checked.exit_code(), 0) << c.shows << ":\n" << checked.out << checked.err;
    }
}

// ---- the exporter and the server ----

class RealEngines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempFolder;
        pair_ = new PrometheusPair;
        problem_ = pair_->start(root_->path(), TESSIVO_SOURCE_DIR "/contrib/prometheus/tessivo-rules.yml");
    }
    static void TearDownTestSuite() {
        delete pair_;
        delete root_;
        pair_ = nullptr;
        root_ = nullptr;
    }
    void SetUp() override {
        if (program_on_path("prometheus").empty() || program_on_path("prometheus-node-exporter").empty()) {
            GTEST_SKIP() << problem_;
        }
        ASSERT_EQ(problem_, "") << "the engines did not start";
    }

    // The value of a query's first sample once the server has one (a scrape a
    // second); empty when none came within 20 s.
    static std::string value_of(const std::string& promql) {
        std::string value;
        wait_until([&] { return !(value = first_sample_value(pair_->query(promql).body)).empty(); },
                   seconds(20));
        return value;
    }
    static std::string textfile(const std::string& name) { return pair_->textfile_folder() + "/" + name; }

    static TempFolder* root_;
    static PrometheusPair* pair_;
    static std::string problem_;
};
TempFolder* RealEngines::root_ = nullptr;
PrometheusPair* RealEngines::pair_ = nullptr;
std::string RealEngines::problem_;

TEST_F(RealEngines, AFileWrittenForARealTargetIsScrapedWithItsMemoryAndLabels) {
    ChildProcess child(support_program("memory_child"), {"32"});
    ASSERT_GT(child.pid(), 0);
    MetricsReading reading;
    reading.process_id = child.pid();
    reading.process_name = platform::process_name(child.pid());
    reading.target_up = true;
    reading.private_memory_bytes = platform::private_resident_bytes(child.pid());
    reading.cpu_percent = 0.5;
    ASSERT_GT(reading.private_memory_bytes, 32u << 20);
    MetricsFile file(textfile("real.prom"), {{"service", "api"}}, 1765557901.5);
    ASSERT_EQ(file.check(), "");
    std::string error;
    ASSERT_TRUE(file.write(reading, error)) << error;

    const std::string pid = std::to_string(child.pid());
    const std::string selector = "{pid=\"" + pid + "\",name=\"memory_child\",service=\"api\",job=\"node\"}";
    const std::string memory = value_of("tessivo_private_memory_bytes" + selector);
    ASSERT_FALSE(memory.empty()) << pair_->server_output();
    EXPECT_EQ(std::stoull(memory), reading.private_memory_bytes);
    const double kernel = static_cast<double>(kernel_private_bytes(child.pid()));
    EXPECT_NEAR(std::stod(memory), kernel, kernel * 0.01) << "the kernel's own figure";
    EXPECT_EQ(value_of("tessivo_cpu_ratio" + selector), "0.005");
    EXPECT_EQ(value_of("tessivo_readings_total" + selector), "1");
    EXPECT_EQ(value_of("tessivo_watch_start_time_seconds" + selector), "1765557901.5");
    EXPECT_EQ(value_of("tessivo_target_up" + selector), "1");

    // The end of the watch: the last file says 0, and the memory series is gone.
    ASSERT_TRUE(file.finish(error)) << error;
    EXPECT_TRUE(wait_until([&] { return first_sample_value(pair_->query("tessivo_target_up" + selector).body) == "0"; },
                           seconds(20)));
    EXPECT_EQ(first_sample_value(pair_->query("tessivo_private_memory_bytes" + selector).body), "");
    std::filesystem::remove(textfile("real.prom"));
}

TEST_F(RealEngines, AHostileNameStaysOneLabelThroughTheExporterAndTheServer) {
    MetricsReading reading;
    reading.process_id = 77;
    reading.process_name = HOSTILE_NAME;
    reading.target_up = true;
    reading.private_memory_bytes = 4096;
    reading.cpu_percent = 1;
    MetricsFile file(textfile("hostile.prom"), {{"service", "x"}}, 0);
    std::string error;
    ASSERT_TRUE(file.write(reading, error)) << error;

    // The exporter has parsed the file (no scrape error) and serves the name as one label.
    std::string served;
    ASSERT_TRUE(wait_until([&] {
        served = pair_->exporter_metrics().body;
        return served.find("pid=\"77\"") != std::string::npos;
    }, seconds(20))) << served;
    EXPECT_NE(served.find("node_textfile_scrape_error 0"), std::string::npos) << served;
    const std::string line = "tessivo_target_up{name=\"" + escape_label_value(HOSTILE_NAME) +
                             "\",pid=\"77\",service=\"x\"} 1\n";
    EXPECT_NE(served.find(line), std::string::npos) << served;
    EXPECT_EQ(served.find("tessivo_target_up{pid=\"1\"}"), std::string::npos) << "no forged series";

    // The server holds exactly the name the process had.
    EXPECT_EQ(value_of("count(tessivo_target_up{name=" + promql_string(HOSTILE_NAME) + "})"), "1");
    EXPECT_EQ(value_of("count(tessivo_target_up{pid=\"77\"})"), "1");
    EXPECT_EQ(first_sample_value(pair_->query("count(tessivo_target_up{pid=\"1\"})").body), "");
    std::filesystem::remove(textfile("hostile.prom"));
}

TEST_F(RealEngines, TheServerLoadsTheShippedRules) {
    const std::string rules = pair_->server_get("/api/v1/rules").body;
    EXPECT_NE(rules.find("\"name\":\"TessivoMemoryGrowing\""), std::string::npos) << rules;
    EXPECT_NE(rules.find("\"name\":\"tessivo:private_memory_bytes:min10m\""), std::string::npos) << rules;
    EXPECT_EQ(rules.find("\"health\":\"err\""), std::string::npos) << rules;
}


// ---- tessivo-watch on a real child ----

// The memory child copied under a hostile name: /proc names the executable by it.
std::string hostile_copy_of_memory_child(const std::string& folder) {
    const std::string path = folder + "/" + HOSTILE_NAME;
    std::filesystem::copy_file(support_program("memory_child"), path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST_F(RealEngines, TheWatcherOnARealChildIsScrapedWithItsMemoryAndEndsAtTargetUpZero) {
    TempFolder scratch;
    ChildProcess child(hostile_copy_of_memory_child(scratch.path()), {"32"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(platform::process_name(child.pid()), HOSTILE_NAME);
    const std::string pid = std::to_string(child.pid());
    const std::string metrics = textfile("watch.prom");
    testing::BackgroundProgram watcher;
    ASSERT_TRUE(watcher.start({TESSIVO_WATCH, "--quiet", "--interval", "200", "--log-dir", scratch.path(),
                               "--metrics", metrics, "--label", "service=e2e", "--label", "zone=lab 1",
                               pid},
                              scratch.path() + "/watch.out"));

    // The exporter serves the watcher's series as one label set with the name as it is.
    std::string served;
    ASSERT_TRUE(wait_until([&] {
        served = pair_->exporter_metrics().body;
        return served.find("tessivo_target_up{name=") != std::string::npos;
    }, seconds(20))) << served << watcher.output();
    EXPECT_NE(served.find("node_textfile_scrape_error 0"), std::string::npos) << served;
    const std::string labels = "{name=\"" + escape_label_value(HOSTILE_NAME) + "\",pid=\"" + pid +
                               "\",service=\"e2e\",zone=\"lab 1\"}";
    for (const char* series : {"tessivo_private_memory_bytes", "tessivo_readings_total",
                               "tessivo_watch_start_time_seconds", "tessivo_target_up"}) {
        EXPECT_NE(served.find(series + labels + " "), std::string::npos) << series << "\n" << served;
    }

    // Prometheus holds the target's memory within the kernel's own figure,
    // under exactly the name the process has.
    const std::string selector = "{pid=\"" + pid + "\",service=\"e2e\",name=" + promql_string(HOSTILE_NAME) + "}";
    const std::string memory = value_of("tessivo_private_memory_bytes" + selector);
    ASSERT_FALSE(memory.empty()) << pair_->server_output() << watcher.output();
    const double kernel = static_cast<double>(kernel_private_bytes(child.pid()));
    EXPECT_NEAR(std::stod(memory), kernel, kernel * 0.01) << "the kernel's own figure";
    EXPECT_GT(std::stod(memory), 32.0 * 1024 * 1024);
    const std::string cpu = value_of("tessivo_cpu_ratio" + selector);
    ASSERT_FALSE(cpu.empty());
    EXPECT_GE(std::stod(cpu), 0.0);
    EXPECT_LE(std::stod(cpu), 1.0);
    EXPECT_EQ(value_of("tessivo_target_up" + selector), "1");
    EXPECT_EQ(value_of("count(tessivo_target_up{pid=\"" + pid + "\"})"), "1") << "one series, one name";
    // Every reading rewrites the file: the counter goes on.
    const double readings = std::stod(value_of("tessivo_readings_total" + selector));
    EXPECT_TRUE(wait_until([&] {
        const std::string now = first_sample_value(pair_->query("tessivo_readings_total" + selector).body);
        return !now.empty() && std::stod(now) > readings;
    }, seconds(20)));

    // The target ends: the watcher ends and leaves target_up 0, which the server sees.
    child.stop();
    const int status = watcher.wait_for_end(seconds(20));
    ASSERT_NE(status, -1) << "the watcher did not end with its target\n" << watcher.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << watcher.output();
    const std::string last = testing::file_bytes(metrics);
    EXPECT_NE(last.find("tessivo_target_up{pid=\"" + pid + "\","), std::string::npos) << last;
    EXPECT_NE(last.find("} 0\n"), std::string::npos) << last;
    EXPECT_EQ(last.find("tessivo_private_memory_bytes"), std::string::npos) << last;
    EXPECT_TRUE(wait_until([&] {
        return first_sample_value(pair_->query("tessivo_target_up" + selector).body) == "0";
    }, seconds(20)));
    const std::string promtool = program_on_path("promtool");
    if (!promtool.empty()) {
        EXPECT_EQ(promtool_check_metrics(promtool, metrics).exit_code(), 0);
    }
    std::filesystem::remove(metrics);
}

}  // namespace
}  // namespace tessivo
