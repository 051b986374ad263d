#include "rules/deck.hpp"

#include <bit>

#include "failure.hpp"

namespace tavrel::rules::deck {
namespace {

// "expand 32-byte k"
constexpr std::array<std::uint32_t, 4> chacha_constants{0x61707865U, 0x3320646EU, 0x79622D32U,
                                                        0x6B206574U};

constexpr void quarter_round(ChaChaState& x, std::size_t a, std::size_t b, std::size_t c,
                             std::size_t d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

// PCG32 with the XSH-RR output: the state advances before each output.
constexpr std::array<std::uint32_t, 8> key_from_seed(std::uint64_t seed) {
  constexpr std::uint64_t multiplier = 6364136223846793005ULL;
  constexpr std::uint64_t increment = 11634580027462260723ULL;
  std::array<std::uint32_t, 8> key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    state = state * multiplier + increment;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18U) ^ state) >> 27U);
    const auto rotation = static_cast<int>(state >> 59U);
    word = std::rotr(xorshifted, rotation);
  }
  return key;
}

}  // namespace

ChaChaState chacha_block(const ChaChaState& input, int rounds) {
  ChaChaState x = input;
  for (int round = 0; round < rounds; round += 2) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += input[i];
  }
  return x;
}

void fail_empty_range() { fail("cannot sample empty range"); }

SeededRandom SeededRandom::from_seed_u64(std::uint64_t seed) {
  SeededRandom rng;
  rng.key_ = key_from_seed(seed);
  return rng;
}

void SeededRandom::refill() {
  ChaChaState input{};
  for (std::size_t i = 0; i < chacha_constants.size(); ++i) {
    input[i] = chacha_constants[i];
  }
  for (std::size_t i = 0; i < key_.size(); ++i) {
    input[4 + i] = key_[i];
  }
  input[14] = static_cast<std::uint32_t>(nonce_);
  input[15] = static_cast<std::uint32_t>(nonce_ >> 32U);
  for (std::size_t block = 0; block < blocks_per_refill; ++block) {
    const std::uint64_t counter = counter_ + block;
    input[12] = static_cast<std::uint32_t>(counter);
    input[13] = static_cast<std::uint32_t>(counter >> 32U);
    const ChaChaState output = chacha_block(input, chacha_rounds);
    for (std::size_t i = 0; i < output.size(); ++i) {
      buffer_[16 * block + i] = output[i];
    }
  }
  counter_ += blocks_per_refill;
  index_ = 0;
}

card::Card Deck::draw_one() {
  if (plan_ != nullptr) [[unlikely]] {
    const std::uint8_t planned = plan_->cards[static_cast<std::size_t>(drawn_count())];
    if (planned != DrawPlan::random) {
      const std::uint64_t bit = std::uint64_t{1} << planned;
      ensure((drawn_ & bit) == 0, "A planned card was dealt before its turn");
      drawn_ |= bit;
      return card::Card::from_rank_index(planned);
    }
    return draw_random(plan_->reserved);
  }
  return draw_random(0);
}

card::Card Deck::draw_random(std::uint64_t excluded) {
  constexpr std::uint64_t all_dealt = (std::uint64_t{1} << card::card_count) - 1U;
  const std::uint64_t unavailable = drawn_ | excluded;
  ensure(unavailable != all_dealt, "The deck has no card left to deal");
  while (true) {
    const auto suit = static_cast<card::CardSuit>(rng_.uniform_int(0, 4));
    const auto value = static_cast<card::CardValue>(rng_.uniform_int(2, 15));
    const card::Card card{suit, value};
    const std::uint64_t bit = std::uint64_t{1} << card.rank_index();
    if ((unavailable & bit) == 0) {
      drawn_ |= bit;
      return card;
    }
  }
}

int Deck::drawn_count() const { return std::popcount(drawn_); }

}  // namespace tavrel::rules::deck
