#pragma once

// The seeds of a batch's games. Game number `game` (0, 1, 2, ...) of the env at position `env`
// in a batch seeded with `seed` is dealt from
//
//   stream_seed(seed, env, game) = mix(mix(seed + golden * (env + 1)) + golden * (game + 1))
//
// with `mix` the SplitMix64 finaliser and golden = 0x9E3779B97F4A7C15, all modulo 2^64. It depends
// on nothing else: not on how many envs the batch has, on the threads or on timing, so any game
// of any env can be dealt again by itself from its three numbers.

#include <cstdint>

namespace tavrel::rl {

inline constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15U;

[[nodiscard]] constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
  return z ^ (z >> 31U);
}

[[nodiscard]] constexpr std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t env,
                                                  std::uint64_t game) {
  return mix64(mix64(seed + golden_gamma * (env + 1U)) + golden_gamma * (game + 1U));
}

}  // namespace tavrel::rl
