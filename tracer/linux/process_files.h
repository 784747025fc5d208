#pragma once
// What the traces read of a process and of the clock, on Linux.
#include <cstdint>
#include <string>

namespace tessivo::tracer {

// Milliseconds of a monotonic clock.
int64_t now_ms();
// A /proc or sysfs file read whole; false if it is not a regular file that reads to its end.
bool read_small_file(const std::string& path, std::string& text);
// Whether the process exists and has not ended (a zombie has).
bool process_running(int32_t process_id);
// The user a process runs as when it is not ours (its real, else effective,
// else saved user id, the first that differs from ours), else ours; -1 when
// its status cannot be read.
int64_t owner_of(int32_t process_id);

}  // namespace tessivo::tracer
