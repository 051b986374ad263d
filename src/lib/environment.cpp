// PyPokerEnvironment: the table as the player to act sees it. The record is the engine's
// observation itself, built in place; every read converts what it hands out, so the parts a caller
// never reads (the history, most often) are never turned into Python objects or text.

#include "lib/classes.hpp"
#include "lib/convert.hpp"
#include "lib/object_model.hpp"
#include "rules/card.hpp"

namespace tavrel::lib {

namespace {

using Record = game::Environment;

OwnedRef read_table_cards(const Record& record) {
  return list_of(record.table_cards, [](rules::card::Card card) { return card_text(card); });
}
OwnedRef read_current_player(const Record& record) {
  return new_dealt_player(record.current_player);
}
OwnedRef read_player_states(const Record& record) {
  return list_of(record.player_states, [](const game::player::DealtPlayerVisible& player) {
    return new_dealt_player_visible(player);
  });
}
OwnedRef read_game_history(const Record& record) {
  return list_of(record.game_history, [](const game::RoundHistory& round) {
    return list_of(
        round, [](const game::history::ActionHistory& entry) { return new_action_history(entry); });
  });
}
OwnedRef read_pot(const Record& record) { return from_amount(record.pot); }
OwnedRef read_minimum_bet(const Record& record) { return from_amount(record.minimum_bet); }
OwnedRef read_expected_bet(const Record& record) { return from_amount(record.expected_bet); }

PyGetSetDef properties[] = {
    {"table_cards", getter<Record, read_table_cards>, nullptr, nullptr, nullptr},
    {"current_player", getter<Record, read_current_player>, nullptr, nullptr, nullptr},
    {"player_states", getter<Record, read_player_states>, nullptr, nullptr, nullptr},
    {"game_history", getter<Record, read_game_history>, nullptr, nullptr, nullptr},
    {"pot", getter<Record, read_pot>, nullptr, nullptr, nullptr},
    {"minimum_bet", getter<Record, read_minimum_bet>, nullptr, nullptr, nullptr},
    {"expected_bet", getter<Record, read_expected_bet>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_type() {
  return create_record_type<Record>("builtins.PyPokerEnvironment", properties);
}

}  // namespace

PyTypeObject* environment_type() { return cached_type<make_type>(); }

OwnedRef new_environment(const game::BettingRound& round) {
  return emplace_instance<Record>(environment_type(), [&] { return round.get_environment(); });
}

}  // namespace tavrel::lib
