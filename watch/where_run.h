#pragma once
// tessivo-watch --where: the growth trace (or with --allocations, the
// allocation trace) of a running process, from its options to the report on
// standard output and the exit status.
#include "watch/options.h"

namespace tessivo::watch {

int where_main(const WatchOptions& options);

}  // namespace tessivo::watch
