#pragma once
// A file system mounted for one test (root only), unmounted at its end: a
// read-only folder, a small disk to fill up.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessivo::testing {

class ScopedMount {
public:
    ScopedMount(const std::string& source, const std::string& target, const char* type,
                unsigned long flags, const char* options)
        : target_(target) {
        mounted_ = ::mount(source.c_str(), target.c_str(), type, flags, options) == 0;
        error_ = mounted_ ? "" : std::strerror(errno);
    }
    ~ScopedMount() {
        if (mounted_) {
            ::umount2(target_.c_str(), MNT_DETACH);
        }
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Makes a bind mount read-only (a bind mount takes the flag only on a remount).
    bool make_read_only() {
        return ::mount("", target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string target_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace tessivo::testing
