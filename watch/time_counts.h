#pragma once
// The watcher's times are counts of platform::system_time_count(), which
// counts 100 ns: these turn them into milliseconds and seconds.
#include <cstdint>

namespace tessivo::watch {

inline constexpr int64_t COUNTS_PER_MS = 10'000;
inline constexpr int64_t COUNTS_PER_SECOND = 1000 * COUNTS_PER_MS;

}  // namespace tessivo::watch
