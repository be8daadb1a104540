#pragma once
// Deterministic return series for the benchmarks (splitmix64 draws scaled to
// about +-1%), so every run measures the same work.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::bench {

inline std::vector<double> returns(std::uint64_t seed, std::size_t count) {
  std::vector<double> values;
  values.reserve(count);
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    values.push_back((static_cast<double>(z >> 11) / 9007199254740992.0 - 0.5) / 50.0);
  }
  return values;
}

}  // namespace velmora::bench
