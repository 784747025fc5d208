#pragma once
// A thread of the test process that idles until it goes: an id that names a
// thread, not a process.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace tessivo::testing {

class IdleThread {
public:
    IdleThread()
        : worker_([this] {
              id_ = static_cast<int32_t>(::syscall(SYS_gettid));
              while (!done_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {
        while (id_ == 0) {
            std::this_thread::yield();
        }
    }
    IdleThread(const IdleThread&) = delete;
    IdleThread& operator=(const IdleThread&) = delete;
    ~IdleThread() {
        done_ = true;
        worker_.join();
    }
    int32_t id() const { return id_; }

private:
    std::atomic<int32_t> id_{0};
    std::atomic<bool> done_{false};
    std::thread worker_;
};

}  // namespace tessivo::testing
