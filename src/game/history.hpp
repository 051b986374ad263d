#pragma once

// A game's record of who did what, one list per betting round.
//
// The entries live in one append-only log that every copy of a game and every observation taken
// from it shares; each holder keeps the number of entries it saw and where its rounds begin. Taking
// a snapshot or copying a game therefore copies no entry, and an append never disturbs what another
// holder reads: nobody reads past its own length, and entries never move once written. When two
// holders go on from the same point, the first to append keeps the log and the other copies the
// entries it holds into a log of its own (a fork), so copies stay independent values.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "amount.hpp"
#include "game/action.hpp"
#include "game/player.hpp"

namespace tavrel::game::history {

// One entry of a betting round's record, as the action took effect: a raise that was not allowed is
// recorded as the fold it became.
struct ActionHistory {
  std::string player_id;
  action::Action action;

  friend bool operator==(const ActionHistory&, const ActionHistory&) = default;
};

// An entry as the log keeps it: the seat instead of the identifier, and the action packed into one
// amount and a tag.
class Entry {
 public:
  Entry() = default;
  Entry(std::uint8_t seat, const action::Action& action)
      : raise_amount_(0), kind_(static_cast<std::uint8_t>(action.variant().index())), seat_(seat) {
    if (const auto* raise = std::get_if<action::Raise>(&action.variant())) {
      raise_amount_ = raise->amount;
    }
  }

  [[nodiscard]] std::uint8_t seat() const { return seat_; }
  [[nodiscard]] action::Action action() const;

 private:
  Amount raise_amount_;  // The raise's amount; 0 for a call or a fold.
  std::uint8_t kind_;    // The index of the action in action::Action::Variant.
  std::uint8_t seat_;    // The acting player's place in the game's seat order.
};

// The shared store behind every holder of one game's history. Appending is only ever done at the
// end, by the one holder whose length equals it; whoever finds the end taken forks instead.
class HistoryLog {
 public:
  // The identifiers of the players, in seat order.
  explicit HistoryLog(std::span<const player::DealtPlayer> players);
  explicit HistoryLog(std::span<const player::Player> players);
  HistoryLog(const HistoryLog&) = delete;
  HistoryLog& operator=(const HistoryLog&) = delete;
  ~HistoryLog();

  [[nodiscard]] std::string_view player_id(std::uint8_t seat) const;
  // Entry `index`; the caller holds at least index + 1 entries.
  [[nodiscard]] const Entry& operator[](std::size_t index) const;

  // Writes `entry` at `index` if that is where the log ends, and says whether it did. Throws only
  // when memory runs out, and then nothing has changed.
  [[nodiscard]] bool try_append(std::size_t index, const Entry& entry) {
    // Nearly always the entry goes into the last chunk, which has room.
    Chunk* tail = tail_.load(std::memory_order_acquire);
    if (tail != nullptr && index < tail->first + tail->capacity) [[likely]] {
      std::size_t expected = index;
      if (!length_.compare_exchange_strong(expected, index + 1, std::memory_order_acq_rel)) {
        return false;
      }
      tail->entries[index - tail->first] = entry;
      return true;
    }
    return try_append_opening_chunk(index, entry);
  }
  // Lets the sole holder of the log drop entries beyond `length` that nobody can see any more, so
  // that it can append again without a fork.
  void truncate(std::size_t length);
  // For the sole holder: empties the log and gives it the identifiers of `players`, keeping its
  // chunks for the next game, when its identifier block has room for them; false, with nothing
  // changed, when it has not.
  [[nodiscard]] bool try_restart(std::span<const player::Player> players) noexcept;
  // A log of its own with the same players and the first `length` entries.
  [[nodiscard]] std::shared_ptr<HistoryLog> fork(std::size_t length) const;

 private:
  // Entries [first, first + capacity). A chunk's place in the chain and its entries below the
  // log's length never change, so a holder can walk to any entry it sees while another appends.
  struct Chunk {
    Chunk(std::size_t first_entry, std::size_t entry_capacity)
        : first(first_entry), capacity(entry_capacity), entries(new Entry[entry_capacity]) {}

    std::size_t first;
    std::size_t capacity;
    std::unique_ptr<Entry[]> entries;
    std::atomic<Chunk*> next{nullptr};  // Owned; set once, by the holder that filled this chunk.
  };

  [[nodiscard]] bool try_append_opening_chunk(std::size_t index, const Entry& entry);
  // Writes the identifiers into ids_, which has room for them.
  template <class Seated>
  void write_ids(std::span<const Seated> players) noexcept;

  std::atomic<std::size_t> length_{0};  // Entries claimed so far, by whichever holder appended.
  // The chain of chunks, owned, and the one that takes the next entry; both change only under the
  // holder that appends, but others may read them meanwhile, before they find the end taken.
  std::atomic<Chunk*> head_{nullptr};  // Null until the first append.
  std::atomic<Chunk*> tail_{nullptr};
  // Every identifier in one block, since a live game holds one: the seat count, then where each
  // seat's text ends, then the texts one after the other.
  std::unique_ptr<std::size_t[]> ids_;
  std::size_t id_words_ = 0;  // Room in ids_, which a restart may leave partly unused.
};

// The entries of one betting round, read by value. Valid as long as the history it was taken from.
class RoundHistory {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ActionHistory;
    using difference_type = std::ptrdiff_t;
    using reference = ActionHistory;

    Iterator() = default;
    Iterator(const RoundHistory* round, std::size_t index) : round_(round), index_(index) {}

    reference operator*() const { return (*round_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const RoundHistory* round_ = nullptr;
    std::size_t index_ = 0;
  };

  RoundHistory(const HistoryLog* log, std::size_t begin, std::size_t end)
      : log_(log), begin_(begin), end_(end) {}

  [[nodiscard]] std::size_t size() const { return end_ - begin_; }
  [[nodiscard]] bool empty() const { return begin_ == end_; }
  [[nodiscard]] std::uint8_t seat(std::size_t index) const { return entry(index).seat(); }
  [[nodiscard]] std::string_view player_id(std::size_t index) const {
    return log_->player_id(seat(index));
  }
  [[nodiscard]] action::Action action(std::size_t index) const { return entry(index).action(); }
  [[nodiscard]] ActionHistory operator[](std::size_t index) const {
    return {std::string(player_id(index)), action(index)};
  }
  [[nodiscard]] ActionHistory back() const { return (*this)[size() - 1]; }

  [[nodiscard]] Iterator begin() const { return {this, 0}; }
  [[nodiscard]] Iterator end() const { return {this, size()}; }

  // As a plain list of its own.
  [[nodiscard]] std::vector<ActionHistory> to_list() const;

  friend bool operator==(const RoundHistory& a, const RoundHistory& b);

 private:
  [[nodiscard]] const Entry& entry(std::size_t index) const { return (*log_)[begin_ + index]; }

  const HistoryLog* log_;
  std::size_t begin_;  // The round's first entry in the log.
  std::size_t end_;    // One past its last entry that this holder sees.
};

// The history as one holder saw it: one round list per betting round so far, the current round's
// last. Copying it copies no entry, and later play never changes what it shows.
class SharedHistory {
 public:
  static constexpr std::size_t most_rounds = 4;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RoundHistory;
    using difference_type = std::ptrdiff_t;
    using reference = RoundHistory;

    Iterator() = default;
    Iterator(const SharedHistory* history, std::size_t index) : history_(history), index_(index) {}

    reference operator*() const { return (*history_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const SharedHistory* history_ = nullptr;
    std::size_t index_ = 0;
  };

  // No rounds at all; only a placeholder to assign to.
  SharedHistory() = default;

  // The number of round lists, 1 to 4.
  [[nodiscard]] std::size_t size() const { return rounds_; }
  [[nodiscard]] RoundHistory operator[](std::size_t round) const {
    const std::size_t begin = round == 0 ? 0 : starts_[round - 1];
    const std::size_t end = round + 1 < rounds_ ? starts_[round] : length_;
    return {log_.get(), begin, end};
  }
  [[nodiscard]] RoundHistory back() const { return (*this)[rounds_ - 1U]; }
  // Entries over all rounds.
  [[nodiscard]] std::size_t entry_count() const { return length_; }
  // The identifier of the player at a seat of the game.
  [[nodiscard]] std::string_view player_id(std::uint8_t seat) const {
    return log_->player_id(seat);
  }

  [[nodiscard]] Iterator begin() const { return {this, 0}; }
  [[nodiscard]] Iterator end() const { return {this, rounds_}; }

  friend bool operator==(const SharedHistory& a, const SharedHistory& b);

 private:
  friend class GameHistory;  // The one holder that writes.

  std::shared_ptr<HistoryLog> log_;  // Null only in a placeholder or a history moved from.
  std::size_t length_ = 0;           // Entries this holder sees.
  std::array<std::size_t, most_rounds - 1> starts_{};  // First entry of rounds 2 to 4.
  std::uint8_t rounds_ = 0;                            // Round lists, the current one included.
};

// The history a game in progress writes to: the rounds so far, of which it appends to the last.
class GameHistory : public SharedHistory {
 public:
  // One empty round list for the players, in seat order.
  explicit GameHistory(std::span<const player::DealtPlayer> players);
  // The same for a new game of `players`, in the log of `last` when nothing else holds that log,
  // so that its chunks serve again. Throws only when memory runs out, and then `last` is as it was.
  [[nodiscard]] static GameHistory reusing(SharedHistory& last,
                                           std::span<const player::Player> players);

  // Appends to the current round. Throws only when memory runs out, and then leaves the history as
  // it was.
  void append(std::uint8_t seat, const action::Action& action) {
    const Entry entry(seat, action);
    if (!log_->try_append(length_, entry)) [[unlikely]] {
      append_elsewhere(entry);
    }
    ++length_;
  }
  // Closes the current round's list and opens an empty one; a game has at most four.
  void open_round() noexcept;

  // What an observation keeps: the rounds as they are now.
  [[nodiscard]] SharedHistory share() const { return *this; }

 private:
  GameHistory() = default;

  // Somebody else has appended past this holder's end: reuse the log if nobody else holds it, or
  // fork it.
  void append_elsewhere(const Entry& entry);
};

}  // namespace tavrel::game::history

namespace tavrel::game {

using HistoryList = std::vector<history::ActionHistory>;
using history::GameHistory;
using history::RoundHistory;
using history::SharedHistory;

}  // namespace tavrel::game
