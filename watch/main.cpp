#include <string>
#include <vector>

#include "watch/watcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int at = 1; at < argc; ++at) {
        arguments.emplace_back(argv[at]);
    }
    return tessivo::watch::watch_main(arguments);
}
