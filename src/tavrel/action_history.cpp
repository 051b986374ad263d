// PyPokerActionHistory: one entry of a betting round's history.

#include "binding/convert.hpp"
#include "binding/object_model.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

using Record = game::history::ActionHistory;

OwnedRef read_player_id(const Record& record) { return from_text(record.player_id); }
OwnedRef read_action(const Record& record) { return from_text(record.action.to_string()); }

PyGetSetDef properties[] = {
    {"player_id", getter<Record, read_player_id>, nullptr, nullptr, nullptr},
    {"action", getter<Record, read_action>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_type() {
  return create_class({.name = "builtins.PyPokerActionHistory",
                       .basicsize = sizeof(Instance<Record>),
                       .dealloc = dealloc<Record>,
                       .properties = properties,
                       .lookup = property_lookup<properties>});
}

}  // namespace

PyTypeObject* action_history_type() { return cached_type<make_type>(); }

OwnedRef new_action_history(const game::history::ActionHistory& record) {
  return new_instance(action_history_type(), record);
}

}  // namespace tavrel::tavrel_ext
