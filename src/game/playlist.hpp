#pragma once

// The turn order. Every player of a game sits in exactly one of three sequences: `pending` (still
// to act in this pass; the front acts next), `visited` (acted in this pass, still in the hand) and
// `removed` (folded, in order of folding). A turn takes the front of `pending`, applies one step to
// it and puts it at the back of `visited` or of `removed`.
//
// The players are stored once, in seat order, and the three sequences are small rings of one-byte
// seat numbers: a turn moves a byte, not a player, and a copy of a round copies a few bytes of
// order. A game seats at most `max_items` players (GameState::new_with_players refuses more), which
// bounds every ring.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "amount.hpp"
#include "failure.hpp"
#include "game/action.hpp"
#include "game/index_iterator.hpp"
#include "game/player.hpp"

namespace tavrel::game::playlist {

// Two hole cards each and five table cards must fit one 52-card deck.
inline constexpr std::size_t max_items = 23;

enum class Decision : std::uint8_t {
  Keep,    // The item stays in play: it goes to the back of `visited`.
  Remove,  // The item leaves play for good: it goes to the back of `removed`.
};

template <class T>
class Playlist;

// One of a playlist's three sequences: a ring of seat numbers, read through the playlist's items.
// Only its playlist changes it, and it cannot be copied away from the items it refers to.
template <class T>
class Sequence {
 public:
  using ConstIterator = IndexIterator<Sequence, T>;
  using const_iterator = ConstIterator;

  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() = default;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  [[nodiscard]] const T& operator[](std::size_t index) const { return (*items_)[seat(index)]; }
  [[nodiscard]] const T& front() const { return (*this)[0]; }
  [[nodiscard]] const T& back() const { return (*this)[size_ - 1U]; }
  // The seats of the items in order, written to `out`; returns how many.
  std::size_t copy_seats(std::uint8_t* out) const {
    const std::size_t first = std::min<std::size_t>(size_, max_items - head_);
    std::copy_n(seats_.begin() + head_, first, out);
    std::copy_n(seats_.begin(), size_ - first, out + first);
    return size_;
  }
  // The place, in the order given to Playlist::create, of the item at `index`.
  [[nodiscard]] std::uint8_t seat(std::size_t index) const {
    std::size_t slot = head_ + index;
    if (slot >= max_items) {
      slot -= max_items;
    }
    return seats_[slot];
  }

  [[nodiscard]] ConstIterator begin() const { return {this, 0}; }
  [[nodiscard]] ConstIterator end() const { return {this, size_}; }

  // Same items in the same order; where they are stored does not matter.
  friend bool operator==(const Sequence& a, const Sequence& b) {
    if (a.size_ != b.size_) {
      return false;
    }
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a[i] == b[i])) {
        return false;
      }
    }
    return true;
  }

 private:
  friend class Playlist<T>;

  explicit Sequence(const std::vector<T>* items) : items_(items) {}
  // Takes the order of `other` and keeps reading this playlist's items.
  void assign_order(const Sequence& other) {
    seats_ = other.seats_;
    head_ = other.head_;
    size_ = other.size_;
  }

  void push_back(std::uint8_t seat_number) {
    std::size_t slot = head_ + size_;
    if (slot >= max_items) {
      slot -= max_items;
    }
    seats_[slot] = seat_number;
    ++size_;
  }

  // Fails with "There should always be a next item" when empty: that is the one way the turn order
  // runs dry.
  [[nodiscard]] std::uint8_t pop_front() {
    ensure(size_ != 0, "There should always be a next item");
    const std::uint8_t seat_number = seats_[head_];
    head_ = static_cast<std::uint8_t>(head_ + 1U == max_items ? 0U : head_ + 1U);
    --size_;
    return seat_number;
  }

  // Points back at the owning playlist's items, which every copy and move of the playlist resets.
  const std::vector<T>* items_;
  std::array<std::uint8_t, max_items> seats_{};  // Seat numbers, from head_ with wrap-around.
  std::uint8_t head_ = 0;                        // Slot of the front seat number.
  std::uint8_t size_ = 0;                        // Live seat numbers.
};

template <class T>
class Playlist {
 public:
  // All items pending, in the order given; the list's storage becomes the items' home.
  [[nodiscard]] static Playlist create(std::vector<T> items) {
    ensure(items.size() <= max_items, "A playlist holds at most 23 items");
    Playlist playlist(std::move(items));
    for (std::size_t i = 0; i < playlist.items_.size(); ++i) {
      playlist.pending.push_back(static_cast<std::uint8_t>(i));
    }
    return playlist;
  }

  Playlist(const Playlist& other) : items_(other.items_) { take_order(other); }
  Playlist(Playlist&& other) noexcept : items_(std::move(other.items_)) { take_order(other); }
  Playlist& operator=(const Playlist& other) {
    if (this != &other) {
      items_ = other.items_;
      take_order(other);
    }
    return *this;
  }
  Playlist& operator=(Playlist&& other) noexcept {
    if (this != &other) {
      items_ = std::move(other.items_);
      take_order(other);
    }
    return *this;
  }
  ~Playlist() = default;

  // The item at a seat, as Sequence::seat numbers them.
  [[nodiscard]] const T& item(std::uint8_t seat) const { return items_[seat]; }
  [[nodiscard]] std::size_t item_count() const { return items_.size(); }
  // Every item in seat order.
  [[nodiscard]] std::span<const T> items() const { return items_; }

  // Hands the front of `pending` to `step`, which may change it and decides where it goes. True
  // when the item was kept.
  template <class Step>
  bool next(Step&& step) {
    const std::uint8_t seat = pending.pop_front();
    if (std::forward<Step>(step)(items_[seat]) == Decision::Keep) {
      visited.push_back(seat);
      return true;
    }
    removed.push_back(seat);
    return false;
  }

  // After an accepted raise everybody else acts again, and at the end of a betting round the next
  // one starts in the order of the last turns: both are `visited` appended to `pending`.
  void move_visited_to_pending() {
    while (!visited.empty()) {
      pending.push_back(visited.pop_front());
    }
  }

  // Every item in the playlist's own storage, reordered in place: those in play in turn order
  // (pending, then visited), then the removed ones in order of removal. Moves items, never copies
  // them, and allocates nothing.
  [[nodiscard]] std::vector<T> into_turn_order() && {
    // order[i] is the seat whose item goes to place i; every seat is in exactly one sequence.
    std::array<std::uint8_t, max_items> order{};
    std::size_t count = pending.copy_seats(order.data());
    count += visited.copy_seats(order.data() + count);
    removed.copy_seats(order.data() + count);
    // Each cycle of the permutation is walked once: a place takes its item before the place that
    // item came from is overwritten.
    std::uint32_t placed = 0;
    for (std::size_t start = 0; start < items_.size(); ++start) {
      if (((placed >> start) & 1U) != 0) {
        continue;
      }
      T held = std::move(items_[start]);
      std::size_t place = start;
      while (order[place] != start) {
        items_[place] = std::move(items_[order[place]]);
        placed |= 1U << place;
        place = order[place];
      }
      items_[place] = std::move(held);
      placed |= 1U << place;
    }
    std::vector<T> items = std::move(items_);
    items_.clear();
    for (Sequence<T>* sequence : {&visited, &pending, &removed}) {
      sequence->head_ = 0;
      sequence->size_ = 0;
    }
    return items;
  }

  friend bool operator==(const Playlist& a, const Playlist& b) {
    return a.visited == b.visited && a.pending == b.pending && a.removed == b.removed;
  }

 private:
  explicit Playlist(std::vector<T> items) : items_(std::move(items)) {}

  void take_order(const Playlist& other) {
    visited.assign_order(other.visited);
    pending.assign_order(other.pending);
    removed.assign_order(other.removed);
  }

  // Declared first: the sequences refer to it.
  std::vector<T> items_;  // Every item of the game, in the order given to create.

 public:
  Sequence<T> visited{&items_};  // Acted in this pass and still in play, oldest first.
  Sequence<T> pending{&items_};  // Still to act in this pass; the front acts next.
  Sequence<T> removed{&items_};  // Out of play for good, in order of removal.
};

// The mutable part of a betting round that the fold, call and raise steps work on. The steps only
// move chips and decide; the round records what they did.
struct Table {
  Amount& pot;
  Amount& expected_bet;
  Amount minimum_bet;
};

// Leaves the player unchanged and in play; moves the big blind out of the first pass.
template <class T>
[[nodiscard]] Decision skip_step(T& /*item*/) noexcept {
  return Decision::Keep;
}

// The player leaves the hand; the chips it committed stay in the pot.
[[nodiscard]] Decision fold_step(player::DealtPlayer& player, const Table& table) noexcept;

// Pays what is owed, or all that remains if that is less; a check when nothing is owed. Never
// fails.
[[nodiscard]] Decision call_step(player::DealtPlayer& player, const Table& table) noexcept;

// The raises `player` may make, as amounts over expected_bet: from the minimum bet up to what the
// player has left after paying what is owed. Nullopt when not even the smallest is affordable.
struct RaiseBounds {
  Amount smallest;
  Amount largest;
};
[[nodiscard]] std::optional<RaiseBounds> raise_bounds(const player::DealtPlayer& player,
                                                      Amount expected_bet,
                                                      Amount minimum_bet) noexcept;

// Whether `player` may raise expected_bet by `amount`: within raise_bounds.
[[nodiscard]] bool raise_allowed(const player::DealtPlayer& player, Amount expected_bet,
                                 Amount minimum_bet, Amount amount) noexcept;

// Lifts expected_bet by `amount` and pays up to it. A raise that is not allowed becomes a fold.
[[nodiscard]] Decision raise_step(player::DealtPlayer& player, const Table& table,
                                  Amount amount) noexcept;

}  // namespace tavrel::game::playlist
