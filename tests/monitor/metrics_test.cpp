// The metrics file: label arguments, escaping of hostile names, the exposition
// text, and the file replaced whole on real folders, including ones that
// cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../support/scoped_mount.h"
#include "monitor/metrics.h"
#include "probes/platform.h"
#include "recording_surfaces.h"

namespace tessivo {
namespace {

using testing::ScopedMount;
using testing::TempFolder;
using testing::file_bytes;
using testing::files_in;

// The bytes the escaper puts in place of what it will not keep. Each refused byte gets one copy:
// the cut, overlong, surrogate and out-of-range cases expect two, two, three and four copies, one
// per input byte.
const std::string FFFD = "\xEF\xBF\xBD";

// Each case starts from an empty vector. A refusal must leave it empty, and an acceptance must add
// exactly one label, split at the first equals sign.
TEST(MetricLabelArgument, AcceptsLabelNamesAndRefusesWhatWouldBreakOrHideASeries) {
    struct Case {
        const char* shows;
        std::string argument;
        std::string error_has;  // empty: accepted
    };
    const Case cases[] = {
        {"a plain pair", "service=api", ""},
        {"underscores and digits after the first character", "_Zone_2=eu-1", ""},
        {"the value keeps further equals signs", "query=a=b", ""},
        {"a value with quotes and a line feed is escaped later, not refused", "v=\"x\"\ny", ""},
        {"no equals sign", "service", "expected KEY=VALUE"},
        {"an empty name", "=api", "a label name has"},
        {"a name starting with a digit", "2zone=eu", "a label name has"},
        {"a dash in the name", "my-label=x", "a label name has"},
        {"a dot in the name", "app.kubernetes=x", "a label name has"},
        {"a reserved name", "__name__=x", "reserved by Prometheus"},
        {"the file's own pid", "pid=1", "carry this label themselves"},
        {"the file's own name", "name=x", "carry this label themselves"},
        {"an empty value would drop the label unseen", "service=", "the value is empty"},
    };
    for (const Case& c : cases) {
        std::vector<MetricLabel> labels;
        // The returned text is empty on success and otherwise the refusal message, which is
        // matched only by the substring in error_has.
        const std::string error = add_metric_label(labels, c.argument);
        if (c.error_has.empty()) {
            EXPECT_EQ(error, "") << c.shows;
            ASSERT_EQ(labels.size(), 1u) << c.shows;
            // The name ends at the first '=', so "query=a=b" gives name "query" and value "a=b".
            // The value is kept raw; quotes and line feeds are escaped only when the text is
            // written.
            const std::size_t equals = c.argument.find('=');
            EXPECT_EQ(labels[0].name, c.argument.substr(0, equals)) << c.shows;
            EXPECT_EQ(labels[0].value, c.argument.substr(equals + 1)) << c.shows;
        } else {
            EXPECT_NE(error.find(c.error_has), std::string::npos) << c.shows << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.shows << ": one line";
            EXPECT_TRUE(labels.empty()) << c.shows;
        }
    }
}

// A repeated name is refused with "given twice" and changes nothing. The first env value stays
// "prod", and the role label added between them stays second.
TEST(MetricLabelArgument, ANameGivenTwiceIsRefusedAndTheFirstStays) {
    std::vector<MetricLabel> labels;
    ASSERT_EQ(add_metric_label(labels, "env=prod"), "");
    ASSERT_EQ(add_metric_label(labels, "role=db"), "");
    EXPECT_NE(add_metric_label(labels, "env=test").find("given twice"), std::string::npos);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].value, "prod");
    EXPECT_EQ(labels[1].name, "role");
}

// Backslash, quote and line feed become two-character escapes. Other control characters and
// malformed UTF-8 become replacement bytes, and valid multi-byte characters are kept. The result
// is that no value can close its own quotes or start a new line.
TEST(LabelValueEscape, KeepsTextAndEscapesOrReplacesWhatCouldForgeALine) {
    struct Case {
        const char* shows;
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain text as it is", "server-1.bin", "server-1.bin"},
        {"an empty name", "", ""},
        {"a backslash doubled", "a\\b", "a\\\\b"},
        {"a quote escaped", "say \"hi\"", "say \\\"hi\\\""},
        {"a line feed written as \\n", "one\ntwo", "one\\ntwo"},
        {"a backslash before n stays two characters", "\\n", "\\\\n"},
        {"an escaped quote at the end cannot close the value", "x\\\"", "x\\\\\\\""},
        {"Chinese and a four-byte character kept", "内存🙂", "内存🙂"},
        {"carriage return, tab and DEL replaced", "a\rb\tc\x7F", "a" + FFFD + "b" + FFFD + "c" + FFFD},
        {"a C1 control (U+0085, next line) replaced", "a\xC2\x85" "b", "a" + FFFD + "b"},
        {"a lone byte that is not UTF-8", "a\xFFz", "a" + FFFD + "z"},
        {"a cut sequence at the end", "ab\xE5\x86", "ab" + FFFD + FFFD},
        {"an overlong slash", "\xC0\xAF", FFFD + FFFD},
        {"a surrogate half", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_label_value(c.text), c.escaped) << c.shows;
    }
}

TEST(SampleValueText, ShortestTextThatReadsBackAndTheFormatsSpecialValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},          {1.0, "1"},       {0.0052, "0.0052"},    {0.25, "0.25"},
        {1765557901.5, "1765557901.5"},        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sample_value_text(c.value), c.text) << c.value;
    }
}

// Extra labels shared by several tests. They follow pid and name in every sample, in the order
// given here.
const std::vector<MetricLabel> LABELS = {{"service", "api"}, {"host_role", "db"}};

// Each search restarts one character past the last hit. Counting "# HELP " shows that a family's
// header is written once, however many processes share the file.
std::size_t occurrences_of_help(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("# HELP "); at != std::string::npos; at = text.find("# HELP ", at + 1)) {
        ++count;
    }
    return count;
}

// The whole text is compared at once, which fixes the family order, the HELP and TYPE wording, and
// the label order: pid, name, then the extra labels. Memory bytes are written as given (12345 ×
// 1024 = 12641280), and cpu_percent 12.5 becomes the ratio 0.125. The readings count 7 and the
// start time 1765557901.25 come from the third and fourth arguments.
TEST(MetricsText, EveryFamilyWithHelpTypeAndTheLabelsOfTheReading) {
    MetricsReading reading;
    reading.process_id = 4242;
    reading.process_name = "server";
    reading.target_up = true;
    reading.private_memory_bytes = 12345 * 1024;
    reading.cpu_percent = 12.5;
    // The label set every sample carries here, with pid and name taken from the reading ahead of
    // the extra labels.
    const std::string set = "{pid=\"4242\",name=\"server\",service=\"api\",host_role=\"db\"}";
    EXPECT_EQ(metrics_text(reading, LABELS, 7, 1765557901.25),
              "# HELP tessivo_private_memory_bytes Private working set of the watched process: the resident pages it allocated and wrote itself, none of a file it only reads.\n"
              "# TYPE tessivo_private_memory_bytes gauge\n"
              "tessivo_private_memory_bytes" + set + " 12641280\n"
              "# HELP tessivo_cpu_ratio CPU time of the watched process since the previous reading, as a share of the whole machine (1 = every processor busy).\n"
              "# TYPE tessivo_cpu_ratio gauge\n"
              "tessivo_cpu_ratio" + set + " 0.125\n"
              "# HELP tessivo_readings_total Readings the watcher has taken.\n"
              "# TYPE tessivo_readings_total counter\n"
              "tessivo_readings_total" + set + " 7\n"
              "# HELP tessivo_watch_start_time_seconds When the watch started, in seconds since the Unix epoch.\n"
              "# TYPE tessivo_watch_start_time_seconds gauge\n"
              "tessivo_watch_start_time_seconds" + set + " 1765557901.25\n"
              "# HELP tessivo_target_up 1 while the watched process runs and is watched, 0 once it has ended or the watch has stopped.\n"
              "# TYPE tessivo_target_up gauge\n"
              "tessivo_target_up" + set + " 1\n");
}

// The sample lines of a file, without the comment lines.
std::vector<std::string> sample_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        // For a last line without a line feed, find gives npos, and substr then takes the rest of
        // the text.
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with("#")) {
            lines.push_back(line);
        }
        // Steps past the line feed, or ends the loop when there was none. A text ending in '\n'
        // therefore yields no empty last line.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A negative cpu_percent (-1 or -2) and a memory figure of 0 both mean no figure, and that series
// is left out rather than written as zero. The readings, start time and target_up samples are
// written in every case here.
TEST(MetricsText, AReadingWithoutAFigureLeavesThatSeriesOut) {
    struct Case {
        const char* shows;
        uint64_t bytes;
        double cpu_percent;
        bool memory_written;
        bool cpu_written;
    };
    const Case cases[] = {
        {"both figures", 4096, 0.0, true, true},
        {"the CPU baseline was just taken", 4096, -2.0, true, false},
        {"no CPU reading this time", 4096, -1.0, true, false},
        {"no memory figure (0 bytes)", 0, 3.0, false, true},
        {"neither", 0, -1.0, false, false},
    };
    for (const Case& c : cases) {
        MetricsReading reading;
        reading.process_id = 1;
        reading.private_memory_bytes = c.bytes;
        reading.cpu_percent = c.cpu_percent;
        const std::string text = metrics_text(reading, {}, 1, 0);
        EXPECT_EQ(text.find("tessivo_private_memory_bytes{") != std::string::npos, c.memory_written) << c.shows;
        EXPECT_EQ(text.find("tessivo_cpu_ratio{") != std::string::npos, c.cpu_written) << c.shows;
        // The bools add as 0 or 1, so "neither" expects 3 sample lines and "both figures" 5.
        EXPECT_EQ(sample_lines(text).size(), 3u + c.memory_written + c.cpu_written) << c.shows;
    }
}

// Counts as they are, sizes in bytes, each only when it was read; the split by kind as one family.
TEST(MetricsText, ResourcesAndMemoryKindsThatWereRead) {
    // The aggregate sets pid 42, name svc, target_up, 4096 memory bytes and cpu_percent 1.0, in
    // field order.
    MetricsReading reading{42, "svc", true, 4096, 1.0};
    reading.resources[Resource::threads] = 12;
    // A resource counted in kilobytes is written in bytes under a _bytes name: 3 gives
    // tessivo_swap_bytes 3072. A count such as threads is written as it is.
    reading.resources[Resource::swap_kb] = 3;
    const std::string text = metrics_text(reading, {}, 1, 0);
    EXPECT_NE(text.find("\ntessivo_threads{pid=\"42\",name=\"svc\"} 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntessivo_swap_bytes{pid=\"42\",name=\"svc\"} 3072\n"), std::string::npos) << text;
    // open_fds was not set on this reading, so its family is absent, not written as 0.
    EXPECT_EQ(text.find("tessivo_open_fds"), std::string::npos) << "not read at this reading";
    EXPECT_EQ(text.find("tessivo_private_memory_kind_bytes"), std::string::npos);
    // With kinds set, the split family appears with one sample per kind and a kind label after
    // name. The first kind is heap at 100 × 1024 = 102400 bytes. A kind of 0 is still written, as
    // the file_written check shows, unlike a private memory figure of 0.
    reading.kinds.kb = {100, 200, 132, 0};
    const std::string split = metrics_text(reading, {}, 1, 0);
    EXPECT_NE(split.find("\ntessivo_private_memory_kind_bytes{pid=\"42\",name=\"svc\",kind=\"heap\"} 102400\n"),
              std::string::npos)
        << split;
    EXPECT_NE(split.find("kind=\"file_written\"} 0\n"), std::string::npos) << split;
    std::vector<MetricLabel> labels;
    // kind is refused as a user label because the split family writes that label itself.
    EXPECT_NE(add_metric_label(labels, "kind=x"), "") << "the split sets kind itself";
}

TEST(MetricsText, AHostileProcessNameStaysInsideItsLabelOnEveryLine) {
    MetricsReading reading;
    reading.process_id = 99;
    // The name tries to close its quote and brace, end the line and add a forged target_up sample
    // for pid 1, and it ends in a lone backslash.
    reading.process_name = "evil\"} 1\ntessivo_target_up{pid=\"1\"} 0\n\\";
    reading.target_up = true;
    reading.private_memory_bytes = 8192;
    reading.cpu_percent = 1;
    const std::string text = metrics_text(reading, {}, 1, 0);
    const std::vector<std::string> samples = sample_lines(text);
    // Still exactly five sample lines: the forged line must not have become a sixth.
    ASSERT_EQ(samples.size(), 5u) << text;
    // The escaped form: each quote becomes \" and each line feed \n, and the trailing backslash is
    // doubled. The quote written after it therefore really closes the value.
    const std::string name_label = "name=\"evil\\\"} 1\\ntessivo_target_up{pid=\\\"1\\\"} 0\\n\\\\\"}";
    for (const std::string& line : samples) {
        EXPECT_TRUE(line.starts_with("tessivo_")) << line;
        EXPECT_NE(line.find("{pid=\"99\"," + name_label + " "), std::string::npos) << line;
    }
}

// A bare name gives ".", and a file right under the root gives "/". Otherwise the path is cut at
// its last slash.
TEST(FolderOfPath, TheFolderAFileGoesInto) {
    EXPECT_EQ(folder_of_path("tessivo.prom"), ".");
    EXPECT_EQ(folder_of_path("/tessivo.prom"), "/");
    EXPECT_EQ(folder_of_path("/var/lib/node/tessivo.prom"), "/var/lib/node");
    EXPECT_EQ(folder_of_path("out/x.prom"), "out");
}

// ---- the file on disk ----

MetricsReading running_reading(int32_t pid, uint64_t bytes) {
    // A running process at 50 % CPU; the tests vary only the pid and the memory bytes.
    MetricsReading reading;
    reading.process_id = pid;
    reading.process_name = "server";
    reading.target_up = true;
    reading.private_memory_bytes = bytes;
    reading.cpu_percent = 50;
    return reading;
}

// Several processes: each family once, a sample per process; a program
// followed by name has no pid label, and its id is a sample of its own.
TEST(MetricsText, SeveralProcessesAndAProgramFollowedByName) {
    const MetricsReading first = running_reading(10, 4096);
    MetricsReading ended = first;
    ended.process_id = 11;
    ended.target_up = false;
    ended.private_memory_bytes = 0;
    ended.cpu_percent = -1;
    // Readings and readings counts go in parallel: {5, 3} become the readings_total values of pid
    // 10 and pid 11.
    const std::string two = metrics_text({first, ended}, {5, 3}, {}, 0);
    // The cpu_ratio header right after pid 10's memory sample shows two things: the ended pid 11
    // wrote no memory sample, and a family's samples all come before the next family's header.
    EXPECT_NE(two.find("tessivo_private_memory_bytes{pid=\"10\",name=\"server\"} 4096\n# HELP tessivo_cpu_ratio"),
              std::string::npos)
        << "the ended process has no memory sample:\n" << two;
    EXPECT_NE(two.find("tessivo_readings_total{pid=\"10\",name=\"server\"} 5\n"
                       "tessivo_readings_total{pid=\"11\",name=\"server\"} 3\n"),
              std::string::npos)
        << two;
    EXPECT_NE(two.find("tessivo_target_up{pid=\"11\",name=\"server\"} 0\n"), std::string::npos) << two;
    // While pids are labels, no tessivo_process_id family is written.
    EXPECT_EQ(two.find("tessivo_process_id"), std::string::npos) << two;
    // Five families, each with one header, though two processes are written.
    EXPECT_EQ(occurrences_of_help(two), 5u);

    // A later process under the id of one that ended: series of its own.
    MetricsReading later = first;
    later.process_id = 11;
    // reuse 1 puts reuse="1" between pid and name, so the later process on pid 11 gets series
    // apart from the ended one. Users may not set this label.
    later.reuse = 1;
    const std::string reused = metrics_text({ended, later}, {3, 1}, {}, 0);
    EXPECT_NE(reused.find("tessivo_target_up{pid=\"11\",name=\"server\"} 0\n"
                          "tessivo_target_up{pid=\"11\",reuse=\"1\",name=\"server\"} 1\n"),
              std::string::npos)
        << reused;
    std::vector<MetricLabel> labels;
    EXPECT_NE(add_metric_label(labels, "reuse=2"), "") << "the file sets reuse itself";

    MetricsReading followed = first;
    // With pid_label off, pid leaves the label set and becomes a tessivo_process_id sample of its
    // own, 10 here.
    followed.pid_label = false;
    const std::string one = metrics_text(followed, LABELS, 2, 0);
    EXPECT_NE(one.find("tessivo_private_memory_bytes{name=\"server\",service=\"api\",host_role=\"db\"} 4096\n"),
              std::string::npos)
        << one;
    EXPECT_NE(one.find("\ntessivo_process_id{name=\"server\",service=\"api\",host_role=\"db\"} 10\n"),
              std::string::npos)
        << one;
    // No "pid=" anywhere in the text, neither as a label nor elsewhere.
    EXPECT_EQ(one.find("pid="), std::string::npos) << one;
}

TEST(MetricsFile, EachWriteReplacesTheFileWholeAndCountsTheReading) {
    TempFolder folder;
    const std::string path = folder.path() + "/tessivo.prom";
    // The labels and the start time 1000.5 are fixed here. Each write renders metrics_text with
    // the count of writes so far.
    MetricsFile file(path, LABELS, 1000.5);
    ASSERT_EQ(file.check(), "");
    std::string error;
    ASSERT_TRUE(file.write(running_reading(7, 4096), error)) << error;
    // A reader that opened the first file keeps reading it whole: the second
    // write is a new file under the name, not a rewrite of the old one.
    std::ifstream first_reader(path, std::ios::binary);
    ASSERT_TRUE(file.write(running_reading(7, 8192), error)) << error;
    const std::string first(std::istreambuf_iterator<char>(first_reader), {});
    // The early reader still gets reading 1 with 4096 bytes, while the name now holds reading 2
    // with 8192 bytes.
    EXPECT_EQ(first, metrics_text(running_reading(7, 4096), LABELS, 1, 1000.5));
    EXPECT_EQ(file_bytes(path), metrics_text(running_reading(7, 8192), LABELS, 2, 1000.5));
    EXPECT_EQ(file.readings_total(), 2u);
    // Only the metrics file may remain in the folder after the writes.
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"tessivo.prom"}) << "no temporary file left";

    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, group and others read.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "an exporter running as another user reads it";
}

// finish rewrites the file from a reading that keeps only pid and name, with the count 2 and start
// time 10. target_up becomes 0, and the memory and CPU series drop out.
TEST(MetricsFile, TheEndOfTheWatchLeavesTargetUpZeroWithoutFigures) {
    TempFolder folder;
    const std::string path = folder.path() + "/tessivo.prom";
    MetricsFile file(path, {}, 10);
    std::string error;
    ASSERT_TRUE(file.write(running_reading(7, 4096), error)) << error;
    ASSERT_TRUE(file.write(running_reading(7, 4096), error)) << error;
    ASSERT_TRUE(file.finish(error)) << error;
    MetricsReading ended;
    ended.process_id = 7;
    ended.process_name = "server";
    EXPECT_EQ(file_bytes(path), metrics_text(ended, {}, 2, 10));
    EXPECT_NE(file_bytes(path).find("tessivo_target_up{pid=\"7\",name=\"server\"} 0\n"), std::string::npos);
}

TEST(MetricsFile, ALongFileNameStillGetsItsTemporaryNeighbour) {
    TempFolder folder;
    // 250 characters plus ".prom" make a 255-byte name. The write must still find a name for its
    // temporary file beside it and leave nothing but the one file.
    const std::string path = folder.path() + "/" + std::string(250, 'm') + ".prom";  // 255 bytes
    MetricsFile file(path, {}, 0);
    std::string error;
    EXPECT_TRUE(file.write(running_reading(1, 4096), error)) << error;
    EXPECT_EQ(files_in(folder.path()).size(), 1u);
}

TEST(MetricsFile, APlaceThatCannotTakeTheFileIsToldAtStartInOneLine) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() + "/sub");
    // Names the file would replace rather than write: as root, a metrics file
    // named /dev/stdout would have turned that link into a plain file.
    std::filesystem::create_symlink("/dev/null", folder.path() + "/link.prom");
    // A FIFO, which check must refuse as not a regular file; opening one for writing could block
    // with no reader.
    ASSERT_EQ(::mkfifo((folder.path() + "/pipe.prom").c_str(), 0600), 0);
    struct Case {
        const char* shows;
        std::string path;
        std::string error_has;
    };
    const Case cases[] = {
        {"a folder that does not exist", folder.path() + "/missing/x.prom", "cannot write files in"},
        {"the path is a folder", folder.path() + "/sub", "is a folder"},
        {"the path is a symbolic link", folder.path() + "/link.prom", "it is a symbolic link"},
        {"the path is a pipe", folder.path() + "/pipe.prom", "not a regular file"},
        {"a path ending in a separator", folder.path() + "/sub/", "not a file name"},
        {"no path at all", "", "not a file name"},
        {"a hostile path stays one line", folder.path() + "/no\nsuch/x.prom", "cannot write files in"},
    };
    for (const Case& c : cases) {
        // A fresh MetricsFile for each case. check runs before any write, so the problem is
        // reported at start.
        const std::string error = MetricsFile(c.path, {}, 0).check();
        EXPECT_NE(error.find(c.error_has), std::string::npos) << c.shows << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.shows;
        // Every refusal names the --metrics option first, is one line even for a path holding a
        // line feed, and contains the reason.
        EXPECT_TRUE(error.starts_with("--metrics ")) << c.shows;
    }
}

// Needs root to mount tmpfs. The read-only mount must be refused by check, and the 16k mount is
// filled so that a later write fails with ENOSPC.
TEST(MetricsFile, AReadOnlyFolderIsToldAtStartAndAFullDiskKeepsTheLastFileWhole) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "a read-only mount and a small disk to fill need root";
    }
    TempFolder scratch;
    const std::string read_only = scratch.path() + "/ro";
    const std::string small = scratch.path() + "/small";
    std::filesystem::create_directories(read_only);
    std::filesystem::create_directories(small);

    ScopedMount ro_mount("tmpfs", read_only, "tmpfs", MS_RDONLY, "size=64k");
    ASSERT_TRUE(ro_mount.mounted()) << ro_mount.error();
    EXPECT_NE(MetricsFile(read_only + "/x.prom", {}, 0).check().find("cannot write files in"),
              std::string::npos);

    ScopedMount small_mount("tmpfs", small, "tmpfs", 0, "size=16k");
    ASSERT_TRUE(small_mount.mounted()) << small_mount.error();
    const std::string path = small + "/tessivo.prom";
    MetricsFile file(path, {}, 0);
    ASSERT_EQ(file.check(), "");
    std::string error;
    ASSERT_TRUE(file.write(running_reading(7, 4096), error)) << error;
    // The bytes of the last good file, compared after the failed write.
    const std::string before = file_bytes(path);
    {
        std::ofstream fill(small + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // At most 64 blocks of 4096 bytes, 256 KiB, far beyond the 16k mount. Flushing each block
        // surfaces the full disk, and the loop stops once the stream fails.
        for (int i = 0; i < 64 && fill; ++i) {
            fill << block << std::flush;
        }
    }
    // The failed write returns false with the strerror text of ENOSPC. The file keeps the earlier
    // content whole, not a partial new one.
    EXPECT_FALSE(file.write(running_reading(7, 8192), error));
    EXPECT_EQ(error, std::strerror(ENOSPC));
    EXPECT_EQ(file_bytes(path), before) << "the earlier reading is still served whole";
    EXPECT_EQ(files_in(small), (std::vector<std::string>{"filler", "tessivo.prom"})) << "no temporary file left";

    std::filesystem::remove(small + "/filler");
    // With room again the write succeeds. Its count of 3 shows that the failed write was counted
    // too.
    EXPECT_TRUE(file.write(running_reading(7, 8192), error)) << error;
    EXPECT_EQ(file_bytes(path), metrics_text(running_reading(7, 8192), {}, 3, 0))
        << "the next reading writes again and the failed one was counted";
}

}  // namespace
}  // namespace tessivo
