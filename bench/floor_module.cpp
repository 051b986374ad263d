// tavrel_floor: the cheapest module a loop written against tavrel's classes can drive. Its game
// replays observations recorded beforehand (prebuilt objects whose attributes are member slots)
// and its advance() only moves to the next one, so what a loop costs with it is the loop's own
// work plus the bare calls: the floor that tavrel is measured against. Built for the benchmarks
// only, never installed.
//
//   tavrel_floor.scripts[len(players)][seed] = (PyPokerEnvironment(...), ...)   # one game, by step
//   game = tavrel_floor.PyPokerGame(players, minimum_bet, seed)  # replays that script
//   tavrel_floor.measure(function, *args)                        # function(*args); callgrind
//                                                                # counts only inside it

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <cstddef>

namespace {

PyObject* scripts = nullptr;  // dict: players -> dict: seed -> tuple of environments

// --- records with member slots --------------------------------------------------------------

struct PlayerInfo {
  PyObject_HEAD PyObject* player_id;
  PyObject* balance;
};

struct DealtPlayer {
  PyObject_HEAD PyObject* player_id;
  PyObject* remaining_balance;
  PyObject* committed_balance;
  PyObject* hand;
};

struct Environment {
  PyObject_HEAD PyObject* table_cards;
  PyObject* current_player;
  PyObject* player_states;
  PyObject* game_history;
  PyObject* pot;
  PyObject* minimum_bet;
  PyObject* expected_bet;
};

struct Game {
  PyObject_HEAD PyObject* script;  // tuple of environments
  Py_ssize_t next;                 // the step to show
};

// Every record is a fixed run of object pointers after the header.
template <class Record>
constexpr Py_ssize_t field_count = (sizeof(Record) - sizeof(PyObject)) / sizeof(PyObject*);

template <class Record>
PyObject** fields(PyObject* self) {
  return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + sizeof(PyObject));
}

template <class Record>
PyObject* make_record(PyTypeObject* type, PyObject* const* args, std::size_t nargsf,
                      PyObject* kwnames) {
  const Py_ssize_t count = PyVectorcall_NARGS(nargsf);
  if (count != field_count<Record> || kwnames != nullptr) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments", type->tp_name,
                 field_count<Record>);
    return nullptr;
  }
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) {
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    fields<Record>(self)[i] = Py_NewRef(args[i]);
  }
  return self;
}

template <class Record>
PyObject* vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  return make_record<Record>(reinterpret_cast<PyTypeObject*>(type), args, nargsf, kwnames);
}

template <class Record>
PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "keywords are not taken");
    return nullptr;
  }
  return make_record<Record>(type, &PyTuple_GET_ITEM(args, 0),
                             static_cast<std::size_t>(PyTuple_GET_SIZE(args)), nullptr);
}

template <class Record>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  for (Py_ssize_t i = 0; i < field_count<Record>; ++i) {
    Py_XDECREF(fields<Record>(self)[i]);
  }
  type->tp_free(self);
  Py_DECREF(type);
}

#define FLOOR_MEMBER(Record, name) \
  { #name, Py_T_OBJECT_EX, offsetof(Record, name), Py_READONLY, nullptr }

PyMemberDef player_info_members[] = {
    FLOOR_MEMBER(PlayerInfo, player_id),
    FLOOR_MEMBER(PlayerInfo, balance),
    {nullptr, 0, 0, 0, nullptr},
};
PyMemberDef dealt_player_members[] = {
    FLOOR_MEMBER(DealtPlayer, player_id),
    FLOOR_MEMBER(DealtPlayer, remaining_balance),
    FLOOR_MEMBER(DealtPlayer, committed_balance),
    FLOOR_MEMBER(DealtPlayer, hand),
    {nullptr, 0, 0, 0, nullptr},
};
PyMemberDef environment_members[] = {
    FLOOR_MEMBER(Environment, table_cards),   FLOOR_MEMBER(Environment, current_player),
    FLOOR_MEMBER(Environment, player_states), FLOOR_MEMBER(Environment, game_history),
    FLOOR_MEMBER(Environment, pot),           FLOOR_MEMBER(Environment, minimum_bet),
    FLOOR_MEMBER(Environment, expected_bet),  {nullptr, 0, 0, 0, nullptr},
};

// --- the game -------------------------------------------------------------------------------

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

PyObject* get_environment(PyObject* self, PyObject* /*unused*/) {
  auto* game = reinterpret_cast<Game*>(self);
  if (game->next >= PyTuple_GET_SIZE(game->script)) {
    PyErr_SetString(PyExc_ValueError, "Cannot get environment of finished game!");
    return nullptr;
  }
  return Py_NewRef(PyTuple_GET_ITEM(game->script, game->next));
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

// --- types and module -----------------------------------------------------------------------

template <class Record>
PyTypeObject* record_type(const char* name, PyMemberDef* members) {
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(tp_new<Record>)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Record>)},
      {Py_tp_members, members},
      {0, nullptr},
  };
  PyType_Spec spec = {name, sizeof(Record), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                      slots};
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  if (type != nullptr) {
    type->tp_vectorcall = vectorcall<Record>;
  }
  return type;
}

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
  const struct {
    const char* name;
    PyTypeObject* type;
  } types[] = {
      {"PyPokerPlayerInfo",
       record_type<PlayerInfo>("tavrel_floor.PyPokerPlayerInfo", player_info_members)},
      {"PyPokerGame", game_type()},
      {"PyPokerDealtPlayer",
       record_type<DealtPlayer>("tavrel_floor.PyPokerDealtPlayer", dealt_player_members)},
      {"PyPokerEnvironment",
       record_type<Environment>("tavrel_floor.PyPokerEnvironment", environment_members)},
  };
  if (scripts == nullptr || PyModule_AddObjectRef(module, "scripts", scripts) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  for (const auto& entry : types) {
    if (entry.type == nullptr ||
        PyModule_AddObject(module, entry.name, reinterpret_cast<PyObject*>(entry.type)) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  }
  return module;
}
