#include "game/history.hpp"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "failure.hpp"

namespace tavrel::game::history {

namespace {

// Enough for nearly every game in one chunk; each further chunk doubles, so a long round costs a
// handful of allocations and reading entry i walks O(log i) chunks.
constexpr std::size_t first_chunk_entries = 32;

// The words of an identifier block for `seats` seats and `text` bytes of identifiers.
std::size_t block_words(std::size_t seats, std::size_t text) {
  return 1 + seats + (text + sizeof(std::size_t) - 1) / sizeof(std::size_t);
}

}  // namespace

action::Action Entry::action() const {
  switch (kind_) {
    case 0:
      return action::Raise{raise_amount_};
    case 1:
      return action::Call{};
    default:
      return action::Fold{};
  }
}

template <class Seated>
void HistoryLog::write_ids(std::span<const Seated> players) noexcept {
  ids_[0] = players.size();
  char* texts = reinterpret_cast<char*>(&ids_[1 + players.size()]);
  std::size_t end = 0;
  for (std::size_t seat = 0; seat < players.size(); ++seat) {
    const std::string& id = players[seat].player_id;
    std::copy(id.begin(), id.end(), texts + end);
    end += id.size();
    ids_[1 + seat] = end;
  }
}

namespace {

template <class Seated>
std::size_t id_words_of(std::span<const Seated> players) {
  std::size_t text = 0;
  for (const Seated& player : players) {
    text += player.player_id.size();
  }
  return block_words(players.size(), text);
}

}  // namespace

HistoryLog::HistoryLog(std::span<const player::DealtPlayer> players)
    : ids_(std::make_unique_for_overwrite<std::size_t[]>(id_words_of(players))),
      id_words_(id_words_of(players)) {
  write_ids(players);
}

HistoryLog::HistoryLog(std::span<const player::Player> players)
    : ids_(std::make_unique_for_overwrite<std::size_t[]>(id_words_of(players))),
      id_words_(id_words_of(players)) {
  write_ids(players);
}

bool HistoryLog::try_restart(std::span<const player::Player> players) noexcept {
  if (id_words_of(players) > id_words_) {
    return false;
  }
  write_ids(players);
  truncate(0);
  return true;
}

HistoryLog::~HistoryLog() {
  Chunk* chunk = head_.load(std::memory_order_acquire);
  while (chunk != nullptr) {
    Chunk* next = chunk->next.load(std::memory_order_relaxed);
    delete chunk;
    chunk = next;
  }
}

std::string_view HistoryLog::player_id(std::uint8_t seat) const {
  const std::size_t seats = ids_[0];
  const char* texts = reinterpret_cast<const char*>(&ids_[1 + seats]);
  const std::size_t begin = seat == 0 ? 0 : ids_[seat];
  return {texts + begin, ids_[1U + seat] - begin};
}

const Entry& HistoryLog::operator[](std::size_t index) const {
  const Chunk* chunk = head_.load(std::memory_order_acquire);
  while (index >= chunk->first + chunk->capacity) {
    chunk = chunk->next.load(std::memory_order_acquire);
  }
  return chunk->entries[index - chunk->first];
}

bool HistoryLog::try_append_opening_chunk(std::size_t index, const Entry& entry) {
  // The chunk is made before the end is claimed, so running out of memory leaves the log as it
  // was. After a truncation it may exist already.
  Chunk* tail = tail_.load(std::memory_order_acquire);
  const bool opens_chunk = tail == nullptr || index == tail->first + tail->capacity;
  Chunk* next = tail == nullptr ? head_.load(std::memory_order_acquire)
                                : tail->next.load(std::memory_order_acquire);
  std::unique_ptr<Chunk> fresh;
  if (opens_chunk && next == nullptr) {
    fresh =
        std::make_unique<Chunk>(index, tail == nullptr ? first_chunk_entries : 2 * tail->capacity);
  }
  std::size_t expected = index;
  if (!length_.compare_exchange_strong(expected, index + 1, std::memory_order_acq_rel)) {
    return false;
  }
  if (fresh != nullptr) {
    next = fresh.release();
    (tail == nullptr ? head_ : tail->next).store(next, std::memory_order_release);
  }
  if (opens_chunk) {
    tail = next;
    tail_.store(tail, std::memory_order_release);
  }
  tail->entries[index - tail->first] = entry;
  return true;
}

void HistoryLog::truncate(std::size_t length) {
  length_.store(length, std::memory_order_relaxed);
  // The entry at `length` goes into the chunk that holds that index, or after the last one.
  Chunk* chunk = head_.load(std::memory_order_relaxed);
  while (chunk != nullptr && length >= chunk->first + chunk->capacity) {
    Chunk* next = chunk->next.load(std::memory_order_relaxed);
    if (next == nullptr) {
      break;
    }
    chunk = next;
  }
  tail_.store(chunk, std::memory_order_relaxed);
}

std::shared_ptr<HistoryLog> HistoryLog::fork(std::size_t length) const {
  auto copy = std::make_shared<HistoryLog>(std::span<const player::DealtPlayer>{});
  const std::size_t seats = ids_[0];
  const std::size_t words = block_words(seats, seats == 0 ? 0 : ids_[seats]);
  copy->ids_ = std::make_unique<std::size_t[]>(words);
  copy->id_words_ = words;
  std::copy_n(ids_.get(), words, copy->ids_.get());
  if (length != 0) {
    auto chunk = std::make_unique<Chunk>(0, std::max(first_chunk_entries, std::bit_ceil(length)));
    std::size_t index = 0;
    for (const Chunk* from = head_.load(std::memory_order_acquire); index < length;
         from = from->next.load(std::memory_order_acquire)) {
      const std::size_t count = std::min(from->capacity, length - index);
      std::copy_n(from->entries.get(), count, chunk->entries.get() + index);
      index += count;
    }
    Chunk* only = chunk.release();
    copy->head_.store(only, std::memory_order_relaxed);
    copy->tail_.store(only, std::memory_order_relaxed);
  }
  copy->length_.store(length, std::memory_order_relaxed);
  return copy;
}

std::vector<ActionHistory> RoundHistory::to_list() const {
  std::vector<ActionHistory> list;
  list.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    list.push_back((*this)[i]);
  }
  return list;
}

bool operator==(const RoundHistory& a, const RoundHistory& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.player_id(i) != b.player_id(i) || !(a.action(i) == b.action(i))) {
      return false;
    }
  }
  return true;
}

bool operator==(const SharedHistory& a, const SharedHistory& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t round = 0; round < a.size(); ++round) {
    if (!(a[round] == b[round])) {
      return false;
    }
  }
  return true;
}

GameHistory::GameHistory(std::span<const player::DealtPlayer> players) {
  log_ = std::make_shared<HistoryLog>(players);
  rounds_ = 1;
}

GameHistory GameHistory::reusing(SharedHistory& last, std::span<const player::Player> players) {
  GameHistory history;
  history.rounds_ = 1;
  if (last.log_.use_count() == 1) {
    // As in append_elsewhere: whoever else held the log has let go of it.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (last.log_->try_restart(players)) {
      history.log_ = std::move(last.log_);
      return history;
    }
  }
  history.log_ = std::make_shared<HistoryLog>(players);
  return history;
}

void GameHistory::open_round() noexcept {
  starts_[rounds_ - 1U] = length_;
  ++rounds_;
}

void GameHistory::append_elsewhere(const Entry& entry) {
  if (log_.use_count() == 1) {
    // Whoever appended past this holder's end has let go of the log: the entries beyond are
    // nobody's. The fence pairs with the release of their reference.
    std::atomic_thread_fence(std::memory_order_acquire);
    log_->truncate(length_);
    if (log_->try_append(length_, entry)) {
      return;
    }
  }
  std::shared_ptr<HistoryLog> own = log_->fork(length_);
  const bool appended = own->try_append(length_, entry);
  ensure(appended, "A history of its own must take the next entry");
  log_ = std::move(own);
}

}  // namespace tavrel::game::history
