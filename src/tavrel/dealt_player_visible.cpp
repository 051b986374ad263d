// PyPokerDealtPlayerVisible: another player in play as the player to act sees them, without cards.

#include "binding/convert.hpp"
#include "binding/object_model.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

using Record = game::player::DealtPlayerVisible;

OwnedRef read_player_id(const Record& record) { return from_text(record.player_id); }
OwnedRef read_remaining_balance(const Record& record) {
  return from_amount(record.remaining_balance);
}
OwnedRef read_committed_balance(const Record& record) {
  return from_amount(record.committed_balance);
}

// The null third field in each entry is the setter, so assigning to the attribute from Python
// fails. The all-null entry ends the table and has to stay last, since CPython walks it until it
// meets a null name.
PyGetSetDef properties[] = {
    {"player_id", getter<Record, read_player_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", getter<Record, read_remaining_balance>, nullptr, nullptr, nullptr},
    {"committed_balance", getter<Record, read_committed_balance>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No construct or vectorcall is given, unlike for PyPokerPlayerInfo: records come in through
// new_dealt_player_visible. The same table feeds both properties and lookup, so a property added
// there reaches both.
PyTypeObject* make_type() {
  return create_class({.name = "builtins.PyPokerDealtPlayerVisible",
                       .basicsize = sizeof(Instance<Record>),
                       .dealloc = dealloc<Record>,
                       .properties = properties,
                       .lookup = property_lookup<properties>});
}

}  // namespace

PyTypeObject* dealt_player_visible_type() { return cached_type<make_type>(); }

// read_player_states passes a temporary record, so the instance has to keep its own copy,
// identifier included.
OwnedRef new_dealt_player_visible(const game::player::DealtPlayerVisible& record) {
  return new_instance(dealt_player_visible_type(), record);
}

}  // namespace tavrel::tavrel_ext
