#pragma once
// A small deterministic generator. The standard distributions are left to each library's
// implementation, so the same seed could give other data elsewhere; these helpers cannot.

#include <cmath>
#include <cstdint>
#include <vector>

namespace demo {

// SplitMix64: one addition and three mixes per number, good enough for sample data.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A double in [0, 1) from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    double between(double low, double high) { return low + (high - low) * unit(); }

    // An integer in [low, high], both ends included.
    std::int64_t range(std::int64_t low, std::int64_t high) {
        auto span = static_cast<std::uint64_t>(high - low + 1);
        return low + static_cast<std::int64_t>(next() % span);
    }

    bool chance(double probability) { return unit() < probability; }

    // A standard normal number (Box-Muller); the 1 - unit() keeps the logarithm finite.
    double normal() {
        double radius = std::sqrt(-2.0 * std::log(1.0 - unit()));
        return radius * std::cos(2.0 * 3.14159265358979323846 * unit());
    }

    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(items.size()) - 1))];
    }

private:
    std::uint64_t state_;
};

// Derives an independent seed from a seed and a number, so each notice has its own stream.
inline std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t number) {
    Random mixer(seed ^ (number * 0xD1342543DE82EF95ull));
    mixer.next();
    return mixer.next();
}

}  // namespace demo
