#pragma once
// The logs are written by each target's session; this output tells what
// writing them met (a log made again after it was deleted, a log that cannot
// be written), each kind once per target.
#include <unordered_map>

#include "watch/outputs.h"

namespace tessivo::watch {

class LogOutput : public Output {
public:
    void begun(const Target& target, const Reading& first) override { note(target, first.log); }
    bool reading(const Target& target, const Reading& reading, const platform::LocalTime&, double) override {
        if (reading.recorded) {
            note(target, reading.log);
        }
        return true;
    }
    void ended(const Target& target) override { told_.erase(&target); }

private:
    struct Told {
        bool recreated = false;
        bool failure = false;
    };
    void note(const Target& target, const LogWriteResult& result);

    std::unordered_map<const Target*, Told> told_;
};

}  // namespace tessivo::watch
