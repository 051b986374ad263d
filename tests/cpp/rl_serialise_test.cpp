// The byte form of a state: it restores exactly, and damaged bytes whose checksum has been made to
// fit again (so that the reader gets past it) are refused or read as exactly what they say,
// never as something else and never with a read out of bounds.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "game/action.hpp"
#include "rl/serialise.hpp"
#include "rl_test_support.hpp"

namespace tavrel::rl {
namespace {

using game::action::Call;
using game::action::Fold;
using game::action::Raise;
using testing::card;
using testing::made;
using testing::played;
using testing::setup_of;

// Replaces the last eight bytes with the FNV-1a checksum of the rest, as the writer computes it.
std::string with_checksum(std::string bytes) {
  if (bytes.size() < 8) {
    return bytes;
  }
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 0x100000001B3ULL;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[bytes.size() - 8 + i] = static_cast<char>((hash >> (8 * i)) & 0xFFU);
  }
  return bytes;
}

std::vector<State> states() {
  GameSetup fixed = setup_of({100, 250, 40}, 5, 99);
  fixed.hole_cards = {card("SA"), std::nullopt, std::nullopt, std::nullopt, card("H2"), card("H3")};
  fixed.board[4] = card("DK");
  fixed.player_ids = {"", "bé", "c"};
  return {
      made(setup_of({100, 100}, 10)),
      // Amounts at the top of the type's range need all of the bytes the form gives them.
      made(setup_of({std::numeric_limits<Amount>::max(), 0}, 0)),
      played(made(setup_of({100, 100, 100, 100}, 5)), {Call{}, Raise{20}, Fold{}, Call{}, Call{}}),
      played(made(fixed), {Call{}, Call{}, Call{}, Call{}, Call{}, Raise{7}}),
  };
}

TEST(Serialise, RestoresExactly) {
  for (const State& state : states()) {
    const Checked<State> restored = from_bytes(to_bytes(state));
    ASSERT_TRUE(std::holds_alternative<State>(restored));
    EXPECT_EQ(std::get<State>(restored).setup(), state.setup());
    EXPECT_EQ(std::get<State>(restored).steps(), state.steps());
    EXPECT_EQ(std::get<State>(restored).game(), state.game());
  }
}

// A card byte is a card index (0 to 51) or the "no card" byte: 52 names nothing. The card is
// rewritten both where it is fixed and where the replay's dealt cards are recorded, so that only
// the byte's own meaning can refuse it.
TEST(Serialise, CardBytesBeyondTheDeckAreRefused) {
  GameSetup setup = setup_of({100, 100}, 10);
  setup.hole_cards = {card("SA"), std::nullopt, std::nullopt, std::nullopt};
  const std::string bytes = to_bytes(made(setup));
  // Magic, version, seats; two seats of ("pN", stack); minimum bet and seed; then the fixed cards.
  // The dealt cards come last before the pot and the checksum.
  const std::size_t fixed_at = 6 + 2 * (4 + 2 + 8) + 16;
  const std::size_t dealt_at = bytes.size() - 8 - 8 - 4;
  ASSERT_EQ(static_cast<unsigned char>(bytes[fixed_at]), card("SA").rank_index());
  ASSERT_EQ(static_cast<unsigned char>(bytes[dealt_at]), card("SA").rank_index());
  const auto rewritten = [&](unsigned index) {
    std::string changed = bytes;
    changed[fixed_at] = changed[dealt_at] = static_cast<char>(index);
    return from_bytes(with_checksum(changed));
  };
  const Checked<State> clubs = rewritten(card("CA").rank_index());
  ASSERT_TRUE(std::holds_alternative<State>(clubs));
  EXPECT_EQ(std::get<State>(clubs).hole_cards(0)[0], card("CA"));
  const Checked<State> beyond = rewritten(rules::card::card_count);
  ASSERT_TRUE(std::holds_alternative<Invalid>(beyond));
  EXPECT_EQ(std::get<Invalid>(beyond).reason, "the serialised state is malformed");
}

TEST(Serialise, DamagedBytesAreRefusedOrReadAsWritten) {
  std::mt19937_64 rng(5);
  // Draws in the type of sizes, which are 32 bits wide on 32-bit targets.
  const auto below = [&rng](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
  };
  int accepted = 0;
  for (const State& state : states()) {
    const std::string bytes = to_bytes(state);
    for (int trial = 0; trial < 3000; ++trial) {
      std::string damaged = bytes;
      const std::size_t at = below(damaged.size() - 8);
      switch (below(3)) {
        case 0:
          damaged[at] = static_cast<char>(damaged[at] ^ (1 << below(8)));
          break;
        case 1:
          damaged.erase(at, 1 + below(4));
          break;
        default:
          damaged.insert(at, 1 + below(4), static_cast<char>(below(256)));
          break;
      }
      damaged = with_checksum(damaged);
      const Checked<State> read = from_bytes(damaged);
      if (const State* other = std::get_if<State>(&read)) {
        // A different game is only ever one the bytes describe exactly.
        EXPECT_EQ(to_bytes(*other), damaged);
        ++accepted;
      } else {
        EXPECT_FALSE(std::get<Invalid>(read).reason.empty());
      }
    }
  }
  EXPECT_GT(accepted, 0);  // Some damage (an identifier's letter, a stack) still reads.
}

}  // namespace
}  // namespace tavrel::rl
