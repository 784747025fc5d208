#pragma once
// The targets of a name or a pattern over the command line (--name,
// --match), of the watcher's own user and those --user adds: the oldest
// such process, followed to the next one of the same user when it ends; or,
// with --all, every such process, and those that come later.
#include <memory>

#include "watch/target_set.h"

namespace tessivo::watch {

std::unique_ptr<TargetSet> name_targets(TargetContext context);

}  // namespace tessivo::watch
