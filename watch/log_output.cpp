/*
 * Says at most once per target that its log was made again after being deleted, and at most once
 * that it could not be opened or written.
 */
#include "watch/log_output.h"

#include <string>

#include "watch/terminal.h"

namespace tessivo::watch {

void LogOutput::note(const Target& target, const LogWriteResult& result) {
    // The first call for a target makes a fresh Told with both flags false.
    Told& told = told_[&target];
    if (result.recreated && !told.recreated) {
        told.recreated = true;
        say("the log file had been deleted; made again: " + in_quotes(result.path));
    }
    if ((result.open_failed || result.write_failed) && !told.failure) {
        told.failure = true;
        say(std::string(result.open_failed ? "cannot open the log file " : "cannot write the log file ") +
            in_quotes(result.path) + ": " + result.error);
    }
}

}  // namespace tessivo::watch
