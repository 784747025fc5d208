#pragma once
// Uniform noise in [-1, 1) from a fixed seed, the same on every platform:
// synthetic runs for the trend's tests and benchmarks.
#include <cstdint>

namespace tessivo::testing {

class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed * 2654435761u + 1) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }

private:
    uint64_t state_;
};

}  // namespace tessivo::testing
