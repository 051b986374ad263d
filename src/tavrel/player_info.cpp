// PyPokerPlayerInfo(player_id, balance): one player's identifier and chips, on the way into a game
// and on the way out of one.

#include <utility>

#include "binding/arguments.hpp"
#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "binding/object_model.hpp"
#include "tavrel/classes.hpp"

namespace tavrel::tavrel_ext {

using namespace binding;

namespace {

using Record = game::player::Player;

constexpr Signature<2> signature{"PyPokerPlayerInfo.__new__()", {"player_id", "balance"}};

// player_id is converted before balance, so when both are bad the failure reported is the one for
// player_id. The record is built only after both have succeeded. Whether balances add up to too
// much is checked later, by check_table when a game is made.
OwnedRef construct(PyTypeObject* type, const Bound<2>& arguments) {
  std::string player_id = convert_argument("player_id", [&] { return to_text(arguments[0]); });
  const Amount balance = convert_argument("balance", [&] { return to_amount(arguments[1]); });
  return new_instance(type, Record{std::move(player_id), balance});
}

OwnedRef read_player_id(const Record& record) { return from_text(record.player_id); }
OwnedRef read_balance(const Record& record) { return from_amount(record.balance); }

PyGetSetDef properties[] = {
    {"player_id", getter<Record, read_player_id>, nullptr, nullptr, nullptr},
    {"balance", getter<Record, read_balance>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// construct_new and construct_vectorcall share one signature and one construct, so both ways of
// calling the class bind and convert arguments alike.
PyTypeObject* make_type() {
  return create_class({.name = "builtins.PyPokerPlayerInfo",
                       .basicsize = sizeof(Instance<Record>),
                       .dealloc = dealloc<Record>,
                       .doc = "PyPokerPlayerInfo(player_id, balance)\n--\n\n",
                       .construct = construct_new<signature, construct>,
                       .vectorcall = construct_vectorcall<signature, construct>,
                       .properties = properties,
                       .lookup = property_lookup<properties>});
}

}  // namespace

PyTypeObject* PlayerInfoClass::type() { return cached_type<make_type>(); }

// Reads the object's memory as this class's instance, so the type must be checked first, as
// to_players does. Returning by value lets the game move the result away while the Python object
// keeps its own.
PlayerInfoClass::Record PlayerInfoClass::record(Borrowed object) {
  return instance_of<Record>(object).record;
}

// Taken by value so that a temporary's identifier can be moved all the way into the instance.
OwnedRef new_player_info(game::player::Player player) {
  return new_instance(PlayerInfoClass::type(), std::move(player));
}

}  // namespace tavrel::tavrel_ext
