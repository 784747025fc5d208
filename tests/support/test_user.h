#pragma once
// A user account of its own for a test, made with useradd and taken away with
// userdel at the end, so that a test can start processes of another user.
// Needs root (CI runs the tests as root); ok() is false elsewhere.
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace tessivo::testing {

class TestUser {
public:
    // `tag` keeps the names of parallel tests apart; the process id is added.
    explicit TestUser(const std::string& tag) : name_("tsv" + tag + std::to_string(::getpid() % 100000)) {
        if (::geteuid() != 0 || !std::filesystem::exists("/usr/sbin/useradd")) {
            return;
        }
        run_program({"/usr/sbin/userdel", name_}, {});  // a leftover of a killed run
        const ProgramResult made = run_program(
            {"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_}, {});
        const passwd* entry = made.exited() && made.exit_code() == 0 ? ::getpwnam(name_.c_str()) : nullptr;
        if (entry != nullptr) {
            user_id_ = entry->pw_uid;
            group_id_ = entry->pw_gid;
            made_ = true;
        }
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
    ~TestUser() {
        if (made_) {
            run_program({"/usr/sbin/userdel", name_}, {});
        }
    }

    bool ok() const { return made_ && std::filesystem::exists("/usr/bin/setpriv"); }
    const std::string& name() const { return name_; }
    uint32_t id() const { return user_id_; }

    // `command` run as this user: setpriv changes the user and then runs the
    // program in the same process, so that its id is the one started.
    std::vector<std::string> as_user(const std::vector<std::string>& command) const {
        std::vector<std::string> line{"/usr/bin/setpriv", "--reuid=" + std::to_string(user_id_),
                                      "--regid=" + std::to_string(group_id_), "--clear-groups"};
        line.insert(line.end(), command.begin(), command.end());
        return line;
    }

private:
    std::string name_;
    uint32_t user_id_ = 0;
    uint32_t group_id_ = 0;
    bool made_ = false;
};

}  // namespace tessivo::testing
