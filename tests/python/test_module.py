"""The module object, what its six classes have in common, and InternalFailure."""

from __future__ import annotations

import inspect
import pickle
import shutil
import subprocess
import sys
import textwrap
import types

import pytest
import tavrel
from tavrel import (
    PyPokerActionHistory,
    PyPokerDealtPlayer,
    PyPokerDealtPlayerVisible,
    PyPokerEnvironment,
    PyPokerGame,
    PyPokerPlayerInfo,
)

CLASS_ORDER = [
    "PyPokerPlayerInfo",
    "PyPokerGame",
    "PyPokerDealtPlayer",
    "PyPokerDealtPlayerVisible",
    "PyPokerActionHistory",
    "PyPokerEnvironment",
]

PROPERTIES = {
    PyPokerPlayerInfo: ["player_id", "balance"],
    PyPokerGame: [],
    PyPokerDealtPlayer: ["player_id", "remaining_balance", "committed_balance", "hand"],
    PyPokerDealtPlayerVisible: ["player_id", "remaining_balance", "committed_balance"],
    PyPokerActionHistory: ["player_id", "action"],
    PyPokerEnvironment: [
        "table_cards",
        "current_player",
        "player_states",
        "game_history",
        "pot",
        "minimum_bet",
        "expected_bet",
    ],
}

WITHOUT_CONSTRUCTOR = [
    PyPokerDealtPlayer,
    PyPokerDealtPlayerVisible,
    PyPokerActionHistory,
    PyPokerEnvironment,
]


@pytest.fixture
def instances(game: PyPokerGame) -> dict[type, object]:
    """One instance of every class; the ones without a constructor come out of a game."""
    game.advance("CALL")
    environment = game.get_environment()
    return {
        PyPokerPlayerInfo: PyPokerPlayerInfo("a", 1),
        PyPokerGame: game,
        PyPokerDealtPlayer: environment.current_player,
        PyPokerDealtPlayerVisible: environment.player_states[0],
        PyPokerActionHistory: environment.game_history[0][0],
        PyPokerEnvironment: environment,
    }


def test_module_attributes_are_the_classes_in_registration_order():
    assert tavrel.__all__ == CLASS_ORDER
    for name in CLASS_ORDER:
        cls = getattr(tavrel, name)
        assert isinstance(cls, type)
        assert cls.__name__ == cls.__qualname__ == name
    public = {name for name in vars(tavrel) if not name.startswith("_")}
    assert public == set(CLASS_ORDER)
    assert tavrel.__doc__ == "Seeded games of simplified Texas Hold'em, implemented in native code."


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm from binutils")
def test_the_shared_object_exports_only_its_entry_point():
    # Anything else exported could clash with symbols of other extensions in the same process.
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", tavrel.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_tavrel"]


@pytest.mark.parametrize("cls", PROPERTIES, ids=lambda cls: cls.__name__)
def test_class_shape(cls: type):
    assert cls.__module__ == "builtins"
    assert cls.__dictoffset__ == 0
    assert cls.__weakrefoffset__ == 0
    # Attributes that never change are member slots, the others properties; either way read-only,
    # and listed in the order the class declares them.
    declared = [
        name
        for name, value in vars(cls).items()
        if inspect.isgetsetdescriptor(value) or inspect.ismemberdescriptor(value)
    ]
    assert declared == PROPERTIES[cls]
    with pytest.raises(TypeError, match="not an acceptable base type"):
        types.new_class("Sub", (cls,))


@pytest.mark.parametrize("cls", PROPERTIES, ids=lambda cls: cls.__name__)
def test_instances_have_read_only_properties_and_no_extras(cls: type, instances):
    instance = instances[cls]
    for name in PROPERTIES[cls]:
        before = getattr(instance, name)
        # The words of a property without a setter, whether the attribute is one or a slot.
        refusal = f"^attribute '{name}' of 'builtins.{cls.__name__}' objects is not writable$"
        with pytest.raises(AttributeError, match=refusal):
            setattr(instance, name, before)
        with pytest.raises(AttributeError, match=refusal):
            delattr(instance, name)
    with pytest.raises(AttributeError):
        instance.extra = 1
    assert not hasattr(instance, "__dict__")
    with pytest.raises(TypeError):
        __import__("weakref").ref(instance)


@pytest.mark.parametrize("cls", PROPERTIES, ids=lambda cls: cls.__name__)
def test_instances_keep_the_plain_object_defaults(cls: type, instances):
    instance = instances[cls]
    assert instance == instance
    assert instance != object()
    assert hash(instance) == object.__hash__(instance)
    assert repr(instance).startswith(f"<builtins.{cls.__name__} object at 0x")
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(instance)
    with pytest.raises(TypeError):
        iter(instance)


def test_equal_fields_do_not_make_equal_objects():
    assert PyPokerPlayerInfo("a", 1) != PyPokerPlayerInfo("a", 1)


@pytest.mark.parametrize("cls", WITHOUT_CONSTRUCTOR, ids=lambda cls: cls.__name__)
@pytest.mark.parametrize(
    "call",
    [
        lambda cls: cls(),
        lambda cls: cls("a", 1, 2, key=3),
        lambda cls: cls.__new__(cls),
    ],
    ids=["no arguments", "any arguments", "__new__"],
)
def test_classes_without_constructor_refuse_to_be_called(cls: type, call):
    with pytest.raises(TypeError) as info:
        call(cls)
    assert str(info.value) == "No constructor defined"
    assert cls.__doc__ is None


@pytest.mark.parametrize(
    ("cls", "parameters"),
    [
        (PyPokerPlayerInfo, ["player_id", "balance"]),
        (PyPokerGame, ["players", "minimum_bet", "seed"]),
    ],
)
def test_constructors_report_their_signature(cls: type, parameters: list[str]):
    signature = inspect.signature(cls)
    assert list(signature.parameters) == parameters
    assert all(
        p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD and p.default is p.empty
        for p in signature.parameters.values()
    )
    assert not cls.__doc__  # the docstring is the signature and nothing else


def test_game_methods_in_registration_order_with_signatures():
    methods = [
        name for name, value in vars(PyPokerGame).items() if inspect.ismethoddescriptor(value)
    ]
    assert methods[:4] == ["advance", "is_finished", "get_environment", "get_players"]
    assert "__init__" not in vars(PyPokerGame)
    assert list(inspect.signature(PyPokerGame.advance).parameters) == ["self", "action"]
    for name in methods[1:4]:
        method = getattr(PyPokerGame, name)
        assert list(inspect.signature(method).parameters) == ["self"]
        assert method.__doc__ is None


@pytest.mark.parametrize("name", ["is_finished", "get_environment", "get_players"])
def test_no_argument_methods_refuse_arguments(game: PyPokerGame, name: str):
    method = getattr(game, name)
    with pytest.raises(TypeError, match="takes no arguments"):
        method(1)
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        method(x=1)


def test_internal_failure_is_a_base_exception_outside_the_module(internal_failure):
    assert internal_failure.__bases__ == (BaseException,)
    assert not issubclass(internal_failure, Exception)
    assert internal_failure.__module__ == "tavrel_runtime"
    assert internal_failure.__qualname__ == "InternalFailure"
    assert "fails internally" in internal_failure.__doc__
    assert "SystemExit" in internal_failure.__doc__
    assert internal_failure not in vars(tavrel).values()


def test_internal_failure_passes_except_exception_and_carries_the_message(internal_failure):
    with pytest.raises(BaseException) as info:
        try:
            PyPokerGame([], 5, 42)
        except Exception:
            pytest.fail("InternalFailure was caught as an Exception")
    assert type(info.value) is internal_failure  # the class is made once and reused
    assert info.value.args == ("There should always be a next item",)
    assert str(info.value) == "There should always be a next item"


def run_python(code: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=60,
        check=False,
    )


@pytest.mark.parametrize(
    "second_initialisation",
    [
        "del sys.modules['tavrel']; importlib.import_module('tavrel')",
        "importlib.util.module_from_spec(importlib.util.find_spec('tavrel'))",
    ],
    ids=["re-import", "module_from_spec"],
)
def test_second_initialisation_is_refused(second_initialisation: str):
    result = run_python(
        f"""
        import importlib, importlib.util, sys
        import tavrel
        first = tavrel
        try:
            {second_initialisation}
        except ImportError as error:
            print("ImportError:", error)
        else:
            print("initialised twice")
        print(first.PyPokerPlayerInfo("a", 5).balance)
        """
    )
    assert result.returncode == 0, result.stderr
    refused, still_working = result.stdout.splitlines()
    assert refused.startswith("ImportError:")
    assert "once per interpreter process" in refused
    assert still_working == "5"


# Defines in_subinterpreter(kind, code), which runs `code` in a new sub-interpreter of one kind:
# isolated (its own GIL), sharing the main interpreter's GIL but otherwise isolated, or legacy (the
# old Py_NewInterpreter kind). Exits with 3 where the interpreter lacks the test hooks.
IN_SUBINTERPRETER = """
import sys
try:
    import _testcapi
except ImportError:
    raise SystemExit(3)

def in_subinterpreter(kind, code):
    if sys.version_info < (3, 13):
        import _xxsubinterpreters as interpreters
        if kind == "isolated":
            interpreter = interpreters.create(isolated=True)
            interpreters.run_string(interpreter, code)
            interpreters.destroy(interpreter)
        elif kind == "shared GIL":
            _testcapi.run_in_subinterp_with_config(
                code, use_main_obmalloc=False, allow_fork=False, allow_exec=False,
                allow_threads=True, allow_daemon_threads=False,
                check_multi_interp_extensions=True, gil=1,
            )
        else:
            _testcapi.run_in_subinterp(code)
        return
    import _interpreters as interpreters
    config = {
        "isolated": "isolated",
        "shared GIL": interpreters.new_config("isolated", gil="shared"),
        "legacy": "legacy",
    }[kind]
    interpreter = interpreters.create(config)
    failure = interpreters.exec(interpreter, code)
    interpreters.destroy(interpreter)
    assert failure is None, failure
"""

# A sub-interpreter's attempt to import MODULE, reporting its outcome through a pipe.
IMPORT_ATTEMPT = """
import os
try:
    import MODULE
    outcome = "imported"
except ImportError as error:
    outcome = "ImportError: " + str(error)
os.write(WRITE, (outcome + "\\n").encode())
"""

# What the interpreter says when it refuses a module that supports only the main interpreter, and
# what each extension says where it sees the attempt first.
SUBINTERPRETER_REFUSALS = (
    "does not support loading in subinterpreters",
    "tavrel can only be used in the main interpreter",
    "tavrel_rl._core can only be used in the main interpreter",
)

# Per extension: the package a program imports, the native module, and a call that works.
EXTENSIONS = {
    "tavrel": ("tavrel", "tavrel", "tavrel.PyPokerPlayerInfo('a', 5).balance"),
    "tavrel_rl": ("tavrel_rl", "tavrel_rl._core", "tavrel_rl.observation_size(2) and 5"),
}


@pytest.mark.parametrize("extension", EXTENSIONS)
@pytest.mark.parametrize("kind", ["isolated", "shared GIL", "legacy"])
@pytest.mark.parametrize("main_first", [False, True], ids=["sub first", "main first"])
def test_sub_interpreters_are_refused_and_never_lock_the_main_one_out(extension, kind, main_first):
    package, native, works = EXTENSIONS[extension]
    attempt = IMPORT_ATTEMPT.replace("MODULE", package)
    result = run_python(
        IN_SUBINTERPRETER
        + f"""
import importlib, os
if {main_first}:
    import {package}
read, write = os.pipe()
for _ in range(2):
    in_subinterpreter({kind!r}, {attempt!r}.replace("WRITE", str(write)))
os.close(write)
print(os.read(read, 4096).decode(), end="")
import {package}
print({works})
first = sys.modules[{native!r}]
del sys.modules[{native!r}]
try:
    importlib.import_module({native!r})
except ImportError as error:
    print("ImportError:", error)
"""
    )
    if result.returncode == 3:
        pytest.skip("this interpreter has no _testcapi")
    assert result.returncode == 0, result.stderr
    *attempts, worked, again = result.stdout.splitlines()
    assert len(attempts) == 2
    for outcome in attempts:
        assert outcome.startswith("ImportError: ")
        assert outcome.endswith(SUBINTERPRETER_REFUSALS)
    assert worked == "5"
    assert again == f"ImportError: {native} can only be initialised once per interpreter process"


# Defines outcomes(call, attempts): the kinds of exception `call` raised when every allocation from
# the start-th on failed, for each start below `attempts`.
NOMEMORY_PROBE = """
import sys
try:
    from _testcapi import remove_mem_hooks, set_nomemory
except ImportError:
    raise SystemExit(3)

def outcomes(call, attempts):
    seen = set()
    for start in range(attempts):
        set_nomemory(start, 0)
        try:
            call()
        except BaseException as error:
            remove_mem_hooks()
            seen.add(type(error).__name__)
        else:
            remove_mem_hooks()
            seen.add("nothing")
    return sorted(seen)
"""


@pytest.mark.parametrize(
    "call",
    [
        "tavrel.PyPokerGame([], 5, 42)",
        "tavrel.PyPokerGame([tavrel.PyPokerPlayerInfo('a', 1)], 1, 1).advance('CALL')",
    ],
    ids=["creation", "advance"],
)
def test_an_internal_failure_under_memory_pressure_raises_memory_error(call):
    # The first internal failure of a process also creates the InternalFailure class: at first the
    # class cannot be made, later only the exception.
    result = run_python(
        NOMEMORY_PROBE
        + f"""
import tavrel
print(outcomes(lambda: {call}, 60))
"""
    )
    if result.returncode == 3:
        pytest.skip("this interpreter has no _testcapi")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "['InternalFailure', 'MemoryError']"
