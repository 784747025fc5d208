/*
 * Runs the watch on the arguments; its result is the exit status.
 */
#include <string>
#include <vector>

#include "probes/platform.h"
#include "watch/watcher.h"

int main(int argc, char** argv) {
    return tessivo::watch::watch_main(tessivo::platform::program_arguments(argc, argv));
}
