// tavrel_floor: the cheapest module a loop written against tavrel's classes can drive while it
// keeps tavrel's contract. Its game replays observations recorded beforehand and its advance()
// only moves on to the next one, so no engine runs; but every read of an attribute makes a new
// object, as tavrel's do, from native values prepared when the observation was recorded (texts as
// bytes, amounts as size_t), and get_environment() makes a new observation object each time. What
// a loop costs with it is the loop's own work, the bare calls and the objects that any module
// keeping the contract must make: the floor that tavrel is measured against. Attributes are found
// by their interned names before the interpreter's generic lookup, the cheapest way to a getter.
// Built for the benchmarks only, never installed.
//
//   env = tavrel_floor.PyPokerEnvironment(table_cards, (player_id, remaining, committed, hand),
//                                         [(player_id, remaining, committed), ...],
//                                         [[(player_id, action), ...], ...],
//                                         pot, minimum_bet, expected_bet)
//   tavrel_floor.scripts[len(players)][seed] = (env, ...)        # one game, by step
//   game = tavrel_floor.PyPokerGame(players, minimum_bet, seed)  # replays that script
//   tavrel_floor.measure(function, *args)                        # function(*args); callgrind
//                                                                # counts only inside it

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

PyObject* scripts = nullptr;  // dict: players -> dict: seed -> tuple of environments

// --- native values, kept for the life of the process -------------------------------------------

struct Seat {
  std::string player_id;
  std::size_t remaining_balance = 0;
  std::size_t committed_balance = 0;
};

struct Entry {
  std::string player_id;
  std::string action;
};

struct Observation {
  std::string table_cards;  // Two characters a card.
  Seat current;
  std::string hand;  // Two cards, two characters each.
  std::vector<Seat> others;
  std::vector<std::vector<Entry>> history;
  std::size_t pot = 0;
  std::size_t minimum_bet = 0;
  std::size_t expected_bet = 0;
};

// Observation objects and what they hand out point into this; it only grows, so no object outlives
// what it points to.
std::deque<Observation> recorded;

// --- making Python values
// -------------------------------------------------------------------------

PyObject* new_text(std::string_view text) {
  PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (made != nullptr) {
    std::memcpy(PyUnicode_1BYTE_DATA(made), text.data(), text.size());
  }
  return made;
}

PyObject* new_amount(std::size_t amount) { return PyLong_FromSize_t(amount); }

// A list of new texts of the cards, two characters each. tavrel refills a card list that only it
// still references, which nobody can tell from a new one; so does the floor, with the same rule
// (a few lists per length), or it would pay for lists that tavrel does not.
PyObject* new_cards(std::string_view cards) {
  constexpr std::size_t per_length = 4;
  static std::array<std::array<PyObject*, per_length>, 6> pool{};
  const std::size_t count = cards.size() / 2;
  std::array<PyObject*, 5> texts{};
  for (std::size_t i = 0; i < count; ++i) {
    texts[i] = new_text(cards.substr(2 * i, 2));
    if (texts[i] == nullptr) {
      for (std::size_t made = 0; made < i; ++made) {
        Py_DECREF(texts[made]);
      }
      return nullptr;
    }
  }
  PyObject* list = nullptr;
  for (PyObject*& kept : pool[count]) {
    if (kept == nullptr ||
        (Py_REFCNT(kept) == 1 && PyList_GET_SIZE(kept) == static_cast<Py_ssize_t>(count))) {
      if (kept == nullptr) {
        kept = PyList_New(static_cast<Py_ssize_t>(count));
      }
      list = kept == nullptr ? nullptr : Py_NewRef(kept);
      break;
    }
  }
  if (list == nullptr) {
    list = PyList_New(static_cast<Py_ssize_t>(count));
    if (list == nullptr) {
      for (std::size_t i = 0; i < count; ++i) {
        Py_DECREF(texts[i]);
      }
      return nullptr;
    }
  }
  std::array<PyObject*, 5> old{};
  for (std::size_t i = 0; i < count; ++i) {
    old[i] = PyList_GET_ITEM(list, static_cast<Py_ssize_t>(i));
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), texts[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    Py_XDECREF(old[i]);
  }
  return list;
}

template <class Item, class Make>
PyObject* new_list(const std::vector<Item>& items, Make make) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
  if (list == nullptr) {
    return nullptr;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* item = make(items[i]);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// --- objects that point at native values ------------------------------------------------------

template <class Value>
struct View {
  PyObject_HEAD const Value* value;
};

template <class Value>
const Value& value_of(PyObject* self) {
  return *reinterpret_cast<View<Value>*>(self)->value;
}

// The memory of dead observation objects, kept for the next ones as tavrel keeps the memory of
// its observations and dealt players; they all have one size.
struct FreeViews {
  static constexpr std::size_t most = 16;
  std::array<void*, most> blocks{};
  std::size_t count = 0;
};
FreeViews free_views;

// An object of `size` bytes whose header is set; the rest is the caller's to fill.
PyObject* new_object(PyTypeObject* type, std::size_t size) {
  void* memory = size == sizeof(View<void>) && free_views.count != 0
                     ? free_views.blocks[--free_views.count]
                     : PyObject_Malloc(size);
  if (memory == nullptr) {
    return PyErr_NoMemory();
  }
  return PyObject_Init(static_cast<PyObject*>(memory), type);
}

template <class Value>
PyObject* new_view(PyTypeObject* type, const Value& value) {
  PyObject* self = new_object(type, sizeof(View<Value>));
  if (self != nullptr) {
    reinterpret_cast<View<Value>*>(self)->value = &value;
  }
  return self;
}

void view_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  if (free_views.count < FreeViews::most) {
    free_views.blocks[free_views.count++] = self;
  } else {
    PyObject_Free(self);
  }
  Py_DECREF(type);
}

PyObject* refuse_construction(PyTypeObject* /*type*/, PyObject* /*args*/, PyObject* /*kwargs*/) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// A property made from a function of the object's native value.
template <class Value, PyObject* (*read)(const Value&)>
PyObject* get(PyObject* self, void* /*closure*/) {
  return read(value_of<Value>(self));
}

// Finds a property by its interned name first; anything else takes the generic path.
template <auto& properties>
struct QuickLookup {
  static constexpr std::size_t count = std::size(properties) - 1;
  static inline std::array<PyObject*, count> names{};

  static PyObject* getattro(PyObject* self, PyObject* name) {
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == name) {
        return properties[i].get(self, properties[i].closure);
      }
    }
    return PyObject_GenericGetAttr(self, name);
  }

  static bool prepare() {
    for (std::size_t i = 0; i < count; ++i) {
      names[i] = PyUnicode_InternFromString(properties[i].name);
      if (names[i] == nullptr) {
        return false;
      }
    }
    return true;
  }
};

template <auto& properties>
PyTypeObject* view_type(const char* name, newfunc construct, std::size_t size) {
  if (!QuickLookup<properties>::prepare()) {
    return nullptr;
  }
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(construct)},
      {Py_tp_dealloc, reinterpret_cast<void*>(view_dealloc)},
      {Py_tp_getset, properties},
      {Py_tp_getattro, reinterpret_cast<void*>(QuickLookup<properties>::getattro)},
      {0, nullptr},
  };
  PyType_Spec spec = {name, static_cast<int>(size), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

PyTypeObject* dealt_player_type = nullptr;
PyTypeObject* visible_type = nullptr;
PyTypeObject* history_type = nullptr;
PyTypeObject* environment_type = nullptr;

// PyPokerDealtPlayer: the player to act of an observation.
PyObject* dealt_id(const Observation& o) { return new_text(o.current.player_id); }
PyObject* dealt_remaining(const Observation& o) { return new_amount(o.current.remaining_balance); }
PyObject* dealt_committed(const Observation& o) { return new_amount(o.current.committed_balance); }
PyObject* dealt_hand(const Observation& o) { return new_cards(o.hand); }
PyGetSetDef dealt_player_properties[] = {
    {"player_id", get<Observation, dealt_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", get<Observation, dealt_remaining>, nullptr, nullptr, nullptr},
    {"committed_balance", get<Observation, dealt_committed>, nullptr, nullptr, nullptr},
    {"hand", get<Observation, dealt_hand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyPokerDealtPlayerVisible
PyObject* seat_id(const Seat& s) { return new_text(s.player_id); }
PyObject* seat_remaining(const Seat& s) { return new_amount(s.remaining_balance); }
PyObject* seat_committed(const Seat& s) { return new_amount(s.committed_balance); }
PyGetSetDef visible_properties[] = {
    {"player_id", get<Seat, seat_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", get<Seat, seat_remaining>, nullptr, nullptr, nullptr},
    {"committed_balance", get<Seat, seat_committed>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyPokerActionHistory
PyObject* entry_id(const Entry& e) { return new_text(e.player_id); }
PyObject* entry_action(const Entry& e) { return new_text(e.action); }
PyGetSetDef history_properties[] = {
    {"player_id", get<Entry, entry_id>, nullptr, nullptr, nullptr},
    {"action", get<Entry, entry_action>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyPokerEnvironment
PyObject* env_table(const Observation& o) { return new_cards(o.table_cards); }
PyObject* env_current(const Observation& o) { return new_view(dealt_player_type, o); }
PyObject* env_others(const Observation& o) {
  return new_list(o.others, [](const Seat& seat) { return new_view(visible_type, seat); });
}
PyObject* env_history(const Observation& o) {
  return new_list(o.history, [](const std::vector<Entry>& round) {
    return new_list(round, [](const Entry& entry) { return new_view(history_type, entry); });
  });
}
PyObject* env_pot(const Observation& o) { return new_amount(o.pot); }
PyObject* env_minimum(const Observation& o) { return new_amount(o.minimum_bet); }
PyObject* env_expected(const Observation& o) { return new_amount(o.expected_bet); }
PyGetSetDef environment_properties[] = {
    {"table_cards", get<Observation, env_table>, nullptr, nullptr, nullptr},
    {"current_player", get<Observation, env_current>, nullptr, nullptr, nullptr},
    {"player_states", get<Observation, env_others>, nullptr, nullptr, nullptr},
    {"game_history", get<Observation, env_history>, nullptr, nullptr, nullptr},
    {"pot", get<Observation, env_pot>, nullptr, nullptr, nullptr},
    {"minimum_bet", get<Observation, env_minimum>, nullptr, nullptr, nullptr},
    {"expected_bet", get<Observation, env_expected>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- recording an observation from plain Python values ----------------------------------------

bool read_text(PyObject* text, std::string& into) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) {
    return false;
  }
  into.assign(data, static_cast<std::size_t>(size));
  return true;
}

bool read_amount(PyObject* number, std::size_t& into) {
  into = PyLong_AsSize_t(number);
  return !PyErr_Occurred();
}

bool read_cards(PyObject* cards, std::string& into) {
  PyObject* items = PySequence_Fast(cards, "cards must be a sequence");
  if (items == nullptr) {
    return false;
  }
  bool read = true;
  for (Py_ssize_t i = 0; read && i < PySequence_Fast_GET_SIZE(items); ++i) {
    std::string card;
    read = read_text(PySequence_Fast_GET_ITEM(items, i), card);
    into += card;
  }
  Py_DECREF(items);
  return read;
}

bool read_seat(PyObject* seat, Seat& into) {
  PyObject *id = nullptr, *remaining = nullptr, *committed = nullptr;
  return PyArg_ParseTuple(seat, "UOO", &id, &remaining, &committed) != 0 &&
         read_text(id, into.player_id) && read_amount(remaining, into.remaining_balance) &&
         read_amount(committed, into.committed_balance);
}

bool read_entry(PyObject* entry, Entry& into) {
  PyObject *id = nullptr, *action = nullptr;
  return PyArg_ParseTuple(entry, "UU", &id, &action) != 0 && read_text(id, into.player_id) &&
         read_text(action, into.action);
}

template <class Item, class Read>
bool read_list(PyObject* sequence, std::vector<Item>& into, Read read) {
  PyObject* items = PySequence_Fast(sequence, "a sequence is expected");
  if (items == nullptr) {
    return false;
  }
  bool ok = true;
  for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(items); ++i) {
    ok = read(PySequence_Fast_GET_ITEM(items, i), into.emplace_back());
  }
  Py_DECREF(items);
  return ok;
}

PyObject* record_environment(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject *table = nullptr, *current = nullptr, *others = nullptr, *history = nullptr;
  PyObject *pot = nullptr, *minimum = nullptr, *expected = nullptr;
  if ((kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) ||
      PyArg_ParseTuple(args, "OOOOOOO", &table, &current, &others, &history, &pot, &minimum,
                       &expected) == 0) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_TypeError, "keywords are not taken");
    }
    return nullptr;
  }
  Observation o;
  PyObject *id = nullptr, *remaining = nullptr, *committed = nullptr, *hand = nullptr;
  const bool read = read_cards(table, o.table_cards) &&
                    PyArg_ParseTuple(current, "UOOO", &id, &remaining, &committed, &hand) != 0 &&
                    read_text(id, o.current.player_id) &&
                    read_amount(remaining, o.current.remaining_balance) &&
                    read_amount(committed, o.current.committed_balance) &&
                    read_cards(hand, o.hand) && read_list(others, o.others, read_seat) &&
                    read_list(history, o.history,
                              [](PyObject* round, std::vector<Entry>& entries) {
                                return read_list(round, entries, read_entry);
                              }) &&
                    read_amount(pot, o.pot) && read_amount(minimum, o.minimum_bet) &&
                    read_amount(expected, o.expected_bet);
  if (!read) {
    return nullptr;
  }
  return new_view(type, recorded.emplace_back(std::move(o)));
}

// --- PyPokerPlayerInfo: the only class a loop makes itself --------------------------------------

struct PlayerInfo {
  PyObject_HEAD std::string player_id;
  std::size_t balance;
};

PlayerInfo& info_of(PyObject* self) { return *reinterpret_cast<PlayerInfo*>(self); }

PyObject* make_player_info(PyTypeObject* type, PyObject* const* args, Py_ssize_t count) {
  if (count != 2 || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "PyPokerPlayerInfo takes (player_id, balance)");
    return nullptr;
  }
  std::string player_id;
  std::size_t balance = 0;
  if (!read_text(args[0], player_id) || !read_amount(args[1], balance)) {
    return nullptr;
  }
  PyObject* self = new_object(type, sizeof(PlayerInfo));
  if (self != nullptr) {
    new (&info_of(self).player_id) std::string(std::move(player_id));
    info_of(self).balance = balance;
  }
  return self;
}

PyObject* player_info_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                                 PyObject* kwnames) {
  if (kwnames != nullptr) {
    PyErr_SetString(PyExc_TypeError, "keywords are not taken");
    return nullptr;
  }
  return make_player_info(reinterpret_cast<PyTypeObject*>(type), args, PyVectorcall_NARGS(nargsf));
}

PyObject* player_info_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "keywords are not taken");
    return nullptr;
  }
  return make_player_info(type, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args));
}

void player_info_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  info_of(self).player_id.~basic_string();
  PyObject_Free(self);
  Py_DECREF(type);
}

PyObject* info_id(PyObject* self, void* /*closure*/) { return new_text(info_of(self).player_id); }
PyObject* info_balance(PyObject* self, void* /*closure*/) {
  return new_amount(info_of(self).balance);
}
PyGetSetDef player_info_properties[] = {
    {"player_id", info_id, nullptr, nullptr, nullptr},
    {"balance", info_balance, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* player_info_type() {
  if (!QuickLookup<player_info_properties>::prepare()) {
    return nullptr;
  }
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(player_info_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(player_info_dealloc)},
      {Py_tp_getset, player_info_properties},
      {Py_tp_getattro, reinterpret_cast<void*>(QuickLookup<player_info_properties>::getattro)},
      {0, nullptr},
  };
  PyType_Spec spec = {"tavrel_floor.PyPokerPlayerInfo", sizeof(PlayerInfo), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type != nullptr) {
    type->tp_vectorcall = player_info_vectorcall;
  }
  return type;
}

// --- the game -------------------------------------------------------------------------------

struct Game {
  PyObject_HEAD PyObject* script;  // tuple of environments
  Py_ssize_t next;                 // the step to show
};

PyObject* game_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                          PyObject* kwnames) {
  if (PyVectorcall_NARGS(nargsf) != 3 || kwnames != nullptr) {
    PyErr_SetString(PyExc_TypeError, "PyPokerGame takes (players, minimum_bet, seed)");
    return nullptr;
  }
  const Py_ssize_t players = PyObject_Length(args[0]);
  if (players < 0) {
    return nullptr;
  }
  PyObject* size = PyLong_FromSsize_t(players);  // a cached small int: no allocation
  if (size == nullptr) {
    return nullptr;
  }
  PyObject* table = PyDict_GetItemWithError(scripts, size);
  Py_DECREF(size);
  PyObject* script = table == nullptr ? nullptr : PyDict_GetItemWithError(table, args[2]);
  if (script == nullptr) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_KeyError, "no script recorded for this seed");
    }
    return nullptr;
  }
  auto* game_type = reinterpret_cast<PyTypeObject*>(type);
  PyObject* self = game_type->tp_alloc(game_type, 0);
  if (self == nullptr) {
    return nullptr;
  }
  auto* game = reinterpret_cast<Game*>(self);
  game->script = Py_NewRef(script);
  game->next = 0;
  return self;
}

void game_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(reinterpret_cast<Game*>(self)->script);
  type->tp_free(self);
  Py_DECREF(type);
}

// The same calling convention as tavrel's advance; the text is only checked to be a str.
PyObject* advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs != 1 || kwnames != nullptr || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "advance takes one str");
    return nullptr;
  }
  ++reinterpret_cast<Game*>(self)->next;
  Py_RETURN_NONE;
}

PyObject* is_finished(PyObject* self, PyObject* /*unused*/) {
  auto* game = reinterpret_cast<Game*>(self);
  return PyBool_FromLong(game->next >= PyTuple_GET_SIZE(game->script));
}

// A new observation object each time, over the step's recorded values.
PyObject* get_environment(PyObject* self, PyObject* /*unused*/) {
  auto* game = reinterpret_cast<Game*>(self);
  if (game->next >= PyTuple_GET_SIZE(game->script)) {
    PyErr_SetString(PyExc_ValueError, "Cannot get environment of finished game!");
    return nullptr;
  }
  PyObject* step = PyTuple_GET_ITEM(game->script, game->next);
  if (Py_TYPE(step) != environment_type) {
    PyErr_SetString(PyExc_TypeError, "a script holds PyPokerEnvironment objects");
    return nullptr;
  }
  return new_view(environment_type, value_of<Observation>(step));
}

template <class Function>
PyCFunction as_method(Function function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef game_methods[] = {
    {"advance", as_method(advance), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"is_finished", as_method(is_finished), METH_NOARGS, nullptr},
    {"get_environment", as_method(get_environment), METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* game_type() {
  PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(game_dealloc)},
      {Py_tp_methods, game_methods},
      {0, nullptr},
  };
  PyType_Spec spec = {"tavrel_floor.PyPokerGame", sizeof(Game), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type != nullptr) {
    type->tp_vectorcall = game_vectorcall;
  }
  return type;
}

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tavrel_floor",
    "The floor that tavrel's per-step cost is measured against.",
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Named so that callgrind can count only what runs inside it
// (--toggle-collect=floor_measured_call).
extern "C" [[gnu::noinline]] PyObject* floor_measured_call(PyObject* function,
                                                           PyObject* const* args,
                                                           std::size_t count) {
  return PyObject_Vectorcall(function, args, count, nullptr);
}

namespace {

PyObject* measure(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "measure(function, *args)");
    return nullptr;
  }
  return floor_measured_call(args[0], args + 1, static_cast<std::size_t>(nargs - 1));
}

PyMethodDef module_methods[] = {
    {"measure", as_method(measure), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMODINIT_FUNC PyInit_tavrel_floor() {
  module_def.m_methods = module_methods;
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) {
    return nullptr;
  }
  scripts = PyDict_New();
  dealt_player_type = view_type<dealt_player_properties>(
      "tavrel_floor.PyPokerDealtPlayer", refuse_construction, sizeof(View<Observation>));
  visible_type = view_type<visible_properties>("tavrel_floor.PyPokerDealtPlayerVisible",
                                               refuse_construction, sizeof(View<Seat>));
  history_type = view_type<history_properties>("tavrel_floor.PyPokerActionHistory",
                                               refuse_construction, sizeof(View<Entry>));
  environment_type = view_type<environment_properties>(
      "tavrel_floor.PyPokerEnvironment", record_environment, sizeof(View<Observation>));
  const struct {
    const char* name;
    PyTypeObject* type;
  } types[] = {
      {"PyPokerPlayerInfo", player_info_type()}, {"PyPokerGame", game_type()},
      {"PyPokerDealtPlayer", dealt_player_type}, {"PyPokerDealtPlayerVisible", visible_type},
      {"PyPokerActionHistory", history_type},    {"PyPokerEnvironment", environment_type},
  };
  if (scripts == nullptr || PyModule_AddObjectRef(module, "scripts", scripts) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  for (const auto& entry : types) {
    if (entry.type == nullptr ||
        PyModule_AddObjectRef(module, entry.name, reinterpret_cast<PyObject*>(entry.type)) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  return module;
}
