// Replacing a whole file at once (the metrics file) against the real file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "probes/platform.h"
#include "tests/support/temp_folder.h"

namespace tessivo {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What stands at the name decides: no file or a regular file is replaced; a
// link is not written through nor replaced (as root, /dev/stdout would have
// become a plain file); a folder or a pipe is refused at once, without
// blocking on the pipe. Nothing is left beside the name either way.
TEST(ReplaceFile, OnlyAbsentNamesAndRegularFilesAreReplaced) {
    struct Case {
        const char* at_the_name;
        std::function<void(const fs::path&)> make;
        bool replaced;
        const char* error_holds;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, true, ""},
        {"a regular file", [](const fs::path& name) { write_bytes(name, "old\n"); }, true, ""},
        {"a link to a regular file",
         [](const fs::path& name) {
             write_bytes(name.parent_path() / "target", "kept\n");
             fs::create_symlink(name.parent_path() / "target", name);
         },
         false, "symbolic link"},
        {"a link to nothing", [](const fs::path& name) { fs::create_symlink(name.parent_path() / "nowhere", name); }, false,
         "symbolic link"},
        {"a link to a device", [](const fs::path& name) { fs::create_symlink("/dev/null", name); }, false,
         "symbolic link"},
        {"a folder", [](const fs::path& name) { fs::create_directory(name); }, false, "not a regular file"},
        {"a pipe", [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, false,
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_the_name);
        const testing::TempFolder scratch;
        const fs::path folder = scratch.path();
        const auto entries = [&] {
            return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
        };
        const fs::path name = folder / "tessivo.prom";
        c.make(name);
        const std::size_t before = entries();
        const fs::file_status status_before = fs::symlink_status(name);
        std::string error;
        EXPECT_EQ(platform::replace_file(name.string(), "new\n", error), c.replaced) << error;
        if (c.replaced) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
            EXPECT_EQ(bytes_of(name), "new\n");
            EXPECT_EQ(entries(), 1U);
        } else {
            EXPECT_NE(error.find(c.error_holds), std::string::npos) << error;
            EXPECT_EQ(fs::symlink_status(name).type(), status_before.type()) << "left as it was";
            EXPECT_EQ(entries(), before) << "nothing left beside it";
            if (fs::exists(folder / "target")) {
                EXPECT_EQ(bytes_of(folder / "target"), "kept\n") << "not written through the link";
            }
        }
    }
}

}  // namespace
}  // namespace tessivo
