"""How calls reach native code: argument binding, conversions and their messages, the game's limits,
failures inside the caller's own hooks, reference counts, and the borrow counter."""

from __future__ import annotations

import contextlib
import itertools
import operator
import os
import signal
import subprocess
import sys
import textwrap
import threading
from collections.abc import Callable

import pytest
from replay import AMOUNT_MAX, raises_internal_failure
from tavrel import PyPokerGame, PyPokerPlayerInfo
from tavrel_rl import State, equity, evaluate

A = PyPokerPlayerInfo("a", 100)
B = PyPokerPlayerInfo("b", 100)
PLAYERS = [A, B]


def new_game() -> PyPokerGame:
    return PyPokerGame(PLAYERS, 5, 42)


def call_advance(*args, **kwargs):
    return new_game().advance(*args, **kwargs)


INFO = "PyPokerPlayerInfo.__new__()"
GAME = "PyPokerGame.__new__()"
ADVANCE = "PyPokerGame.advance()"

BINDING_FAILURES = [
    # (callable, args, kwargs, message)
    (PyPokerPlayerInfo, ("a",), {}, f"{INFO} missing 1 required positional argument: 'balance'"),
    (
        PyPokerPlayerInfo,
        (),
        {"balance": 1},
        f"{INFO} missing 1 required positional argument: 'player_id'",
    ),
    (
        PyPokerPlayerInfo,
        (),
        {},
        f"{INFO} missing 2 required positional arguments: 'player_id' and 'balance'",
    ),
    (
        PyPokerPlayerInfo,
        ("a", 1, 2),
        {},
        f"{INFO} takes 2 positional arguments but 3 were given",
    ),
    # Too many positionals is found before any keyword is looked at.
    (
        PyPokerPlayerInfo,
        ("a", 1, 2),
        {"x": 1},
        f"{INFO} takes 2 positional arguments but 3 were given",
    ),
    (
        PyPokerPlayerInfo,
        ("a", 1),
        {"player_id": "b"},
        f"{INFO} got multiple values for argument 'player_id'",
    ),
    (PyPokerPlayerInfo, ("a", 1), {"x": 1}, f"{INFO} got an unexpected keyword argument 'x'"),
    # Keywords are taken in the order the call passes them, and before anything is found missing.
    (
        PyPokerPlayerInfo,
        ("a",),
        {"x": 1, "player_id": "b"},
        f"{INFO} got an unexpected keyword argument 'x'",
    ),
    (
        PyPokerPlayerInfo,
        ("a",),
        {"player_id": "b", "x": 1},
        f"{INFO} got multiple values for argument 'player_id'",
    ),
    (PyPokerPlayerInfo, (), {"ünï": 1}, f"{INFO} got an unexpected keyword argument 'ünï'"),
    (PyPokerGame, (PLAYERS, 5), {}, f"{GAME} missing 1 required positional argument: 'seed'"),
    (
        PyPokerGame,
        (PLAYERS,),
        {},
        f"{GAME} missing 2 required positional arguments: 'minimum_bet' and 'seed'",
    ),
    (
        PyPokerGame,
        (),
        {"minimum_bet": 5},
        f"{GAME} missing 2 required positional arguments: 'players' and 'seed'",
    ),
    (
        PyPokerGame,
        (),
        {},
        f"{GAME} missing 3 required positional arguments: 'players', 'minimum_bet', and 'seed'",
    ),
    (PyPokerGame, (PLAYERS, 5, 1, 2), {}, f"{GAME} takes 3 positional arguments but 4 were given"),
    (PyPokerGame, (PLAYERS, 5, 1), {"seed": 2}, f"{GAME} got multiple values for argument 'seed'"),
    (
        PyPokerGame,
        (PLAYERS, 5, 1),
        {"players": 2},
        f"{GAME} got multiple values for argument 'players'",
    ),
    (
        PyPokerGame,
        (PLAYERS, 5, 42),
        {"x": 1, "players": PLAYERS},
        f"{GAME} got an unexpected keyword argument 'x'",
    ),
    (
        PyPokerGame,
        (PLAYERS, 5, 42),
        {"players": PLAYERS, "x": 1},
        f"{GAME} got multiple values for argument 'players'",
    ),
    (call_advance, (), {}, f"{ADVANCE} missing 1 required positional argument: 'action'"),
    (call_advance, ("CALL", 1), {}, f"{ADVANCE} takes 1 positional arguments but 2 were given"),
    (
        call_advance,
        ("CALL",),
        {"action": "FOLD"},
        f"{ADVANCE} got multiple values for argument 'action'",
    ),
    (call_advance, (), {"act": "CALL"}, f"{ADVANCE} got an unexpected keyword argument 'act'"),
]


def through_new(cls):
    # cls.__new__ takes the tuple-and-dict route; calling the class takes the vectorcall route.
    if cls is call_advance:
        return lambda *args, **kwargs: PyPokerGame.advance(new_game(), *args, **kwargs)
    return lambda *args, **kwargs: cls.__new__(cls, *args, **kwargs)


@pytest.mark.parametrize("route", [lambda cls: cls, through_new], ids=["call", "__new__"])
@pytest.mark.parametrize(("target", "args", "kwargs", "message"), BINDING_FAILURES)
def test_binding_failures(route, target, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        route(target)(*args, **kwargs)
    assert type(info.value) is TypeError
    assert str(info.value) == message


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((PLAYERS, 5, 42), {}),
        ((), {"players": PLAYERS, "minimum_bet": 5, "seed": 42}),
        ((), {"seed": 42, "players": PLAYERS, "minimum_bet": 5}),
        ((tuple(PLAYERS),), {"seed": 42, "minimum_bet": 5}),
    ],
)
def test_game_arguments_bind_by_position_or_keyword(args, kwargs):
    game = PyPokerGame(*args, **kwargs)
    reference = new_game()
    for step in range(3):
        (game.advance if step % 2 else lambda text: game.advance(action=text))("CALL")
        reference.advance("CALL")
        assert cards_and_balances(game) == cards_and_balances(reference)


def cards_and_balances(game: PyPokerGame):
    environment = game.get_environment()
    return (
        environment.current_player.hand,
        environment.table_cards,
        [(p.player_id, p.balance) for p in game.get_players()[1]],
    )


class Holder:
    class Thing:
        pass


class Index:
    def __init__(self, result: Callable[[], object]) -> None:
        self.result = result

    def __index__(self):
        return self.result()


def raise_(error: BaseException):
    def fail():
        raise error

    return fail


def type_error_with_cause():
    cause = KeyError("the cause")
    try:
        raise cause
    except KeyError as error:
        raise TypeError("broken") from error


def yields_then(fail: Callable[[], object]):
    """An iteration that yields one player and then calls `fail`, which raises."""

    def iterate():
        yield A
        fail()

    return iterate


# A call whose named argument runs `fail` while it is converted: __index__ for an amount or a seed,
# the iteration for the players.
FAILING_ARGUMENT = {
    "balance": lambda fail: player_info_with(balance=Index(fail)),
    "minimum_bet": lambda fail: game_with(minimum_bet=Index(fail)),
    "seed": lambda fail: game_with(seed=Index(fail)),
    "players": lambda fail: game_with(players=Players([], iterate=yields_then(fail))),
}


class NameFailsMeta(type):
    def __getattribute__(cls, name):
        if name == "__qualname__":
            raise RuntimeError("no name today")
        return super().__getattribute__(name)


class NameNotTextMeta(type):
    def __getattribute__(cls, name):
        if name == "__qualname__":
            return 42
        return super().__getattribute__(name)


class NameFails(metaclass=NameFailsMeta):
    pass


class NameNotText(metaclass=NameNotTextMeta):
    pass


def index_message(value) -> str:
    """The interpreter's own text for a value that is no integer."""
    try:
        operator.index(value)
    except TypeError as error:
        return str(error)
    raise AssertionError(f"{value!r} is an integer")


def player_info_with(player_id="a", balance=1):
    return PyPokerPlayerInfo(player_id, balance)


def game_with(players=PLAYERS, minimum_bet=5, seed=42):
    return PyPokerGame(players, minimum_bet, seed)


CANNOT_BE_TEXT = "object cannot be converted to 'str'"
CANNOT_BE_INFO = "object cannot be converted to 'PyPokerPlayerInfo'"
NO_NAME = "<failed to extract type name>"

TYPE_ERRORS = [
    # (call, message)
    (lambda: player_info_with(player_id=b"a"), f"argument 'player_id': 'bytes' {CANNOT_BE_TEXT}"),
    (
        lambda: player_info_with(player_id=None),
        f"argument 'player_id': 'NoneType' {CANNOT_BE_TEXT}",
    ),
    (
        lambda: player_info_with(player_id=Holder.Thing()),
        f"argument 'player_id': 'Holder.Thing' {CANNOT_BE_TEXT}",
    ),
    (
        lambda: player_info_with(player_id=NameFails()),
        f"argument 'player_id': '<failed to extract type name>' {CANNOT_BE_TEXT}",
    ),
    (
        lambda: player_info_with(player_id=NameNotText()),
        f"argument 'player_id': '<failed to extract type name>' {CANNOT_BE_TEXT}",
    ),
    (lambda: player_info_with(balance=1.0), "argument 'balance': " + index_message(1.0)),
    (lambda: player_info_with(balance="1"), "argument 'balance': " + index_message("1")),
    (
        lambda: player_info_with(balance=Index(lambda: "7")),
        "argument 'balance': " + index_message(Index(lambda: "7")),
    ),
    # The first argument that fails is the one reported.
    (
        lambda: player_info_with(player_id=1, balance=1.0),
        f"argument 'player_id': 'int' {CANNOT_BE_TEXT}",
    ),
    (lambda: game_with(minimum_bet=1.5), "argument 'minimum_bet': " + index_message(1.5)),
    (lambda: game_with(minimum_bet=5.0), "argument 'minimum_bet': " + index_message(5.0)),
    (lambda: game_with(minimum_bet=None), "argument 'minimum_bet': " + index_message(None)),
    (lambda: game_with(seed=None), "argument 'seed': " + index_message(None)),
    (lambda: game_with(seed="42"), "argument 'seed': " + index_message("42")),
    (lambda: game_with(seed=4.2), "argument 'seed': " + index_message(4.2)),
    (
        lambda: game_with(minimum_bet=None, seed=None),
        "argument 'minimum_bet': " + index_message(None),
    ),
    (lambda: new_game().advance(5), f"argument 'action': 'int' {CANNOT_BE_TEXT}"),
    (lambda: new_game().advance(b"CALL"), f"argument 'action': 'bytes' {CANNOT_BE_TEXT}"),
]


@pytest.mark.parametrize(("call", "message"), TYPE_ERRORS)
def test_conversion_type_errors_name_the_argument(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert type(info.value) is TypeError
    assert str(info.value) == message


@pytest.mark.parametrize("argument", ["balance", "players"])
def test_a_prefixed_type_error_keeps_its_cause(argument):
    with pytest.raises(TypeError) as info:
        FAILING_ARGUMENT[argument](type_error_with_cause)
    assert str(info.value) == f"argument '{argument}': broken"
    assert isinstance(info.value.__cause__, KeyError)
    assert info.value.__cause__.args == ("the cause",)


class SubTypeError(TypeError):
    pass


@pytest.mark.parametrize(
    "error",
    [ValueError("nope"), SubTypeError("only exact TypeErrors get the prefix"), KeyboardInterrupt()],
    ids=lambda error: type(error).__name__,
)
@pytest.mark.parametrize("argument", FAILING_ARGUMENT)
def test_other_conversion_errors_pass_unchanged(error, argument):
    with pytest.raises(type(error)) as info:
        FAILING_ARGUMENT[argument](raise_(error))
    assert info.value is error


@pytest.mark.parametrize(
    "call",
    [
        lambda: player_info_with(player_id="\ud800"),
        lambda: new_game().advance("CALL\udfff"),
    ],
    ids=["player_id", "action"],
)
def test_text_without_utf8_form_raises_the_interpreters_error(call):
    with pytest.raises(UnicodeEncodeError) as info:
        call()
    assert not str(info.value).startswith("argument")


def negative_message() -> str:
    try:
        (-1).to_bytes(8, "little", signed=False)
    except OverflowError as error:
        return str(error)
    raise AssertionError("-1 fits an unsigned integer")


@pytest.mark.parametrize("value", [-1, -(2**70), 2**64, 2**100])
@pytest.mark.parametrize("argument", ["balance", "minimum_bet", "seed"])
def test_integers_outside_64_bits_raise_the_interpreters_overflow_error(value, argument):
    call = player_info_with if argument == "balance" else game_with
    with pytest.raises(OverflowError) as info:
        call(**{argument: value})
    assert type(info.value) is OverflowError
    assert not str(info.value).startswith("argument")
    if value < 0:
        assert str(info.value) == negative_message()


@pytest.mark.skipif(AMOUNT_MAX != 2**32 - 1, reason="only the 32-bit build narrows amounts")
@pytest.mark.parametrize(
    "call",
    [
        lambda: player_info_with(balance=2**32),
        lambda: player_info_with(balance=2**64 - 1),
        lambda: game_with(minimum_bet=2**32),
    ],
)
def test_amounts_above_32_bits_do_not_fit_the_32_bit_build(call):
    with pytest.raises(OverflowError) as info:
        call()
    assert str(info.value) == "out of range integral type conversion attempted"


@pytest.mark.parametrize("seed", [0, 1, 2**32, 2**63, 2**64 - 1, True, Index(lambda: 2**64 - 1)])
def test_every_64_bit_seed_is_accepted(seed):
    assert game_with(seed=seed).is_finished() is False


def test_seeds_are_read_as_the_same_integer():
    assert cards_and_balances(game_with(seed=Index(lambda: 2**64 - 1))) == cards_and_balances(
        game_with(seed=2**64 - 1)
    )
    assert cards_and_balances(game_with(seed=True)) == cards_and_balances(game_with(seed=1))


class Players:
    """A sequence that is neither list nor tuple, with hooks for each step of the conversion."""

    def __init__(self, items, *, length=None, iterate=None):
        self.items = list(items)
        self.length = length
        self.iterate = iterate

    def __len__(self):
        return self.length() if self.length else len(self.items)

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return self.iterate() if self.iterate else iter(self.items)


class PlayerList(list):
    def __iter__(self):
        return reversed(list(super().__iter__()))


def seat_order(players) -> list[str]:
    return [p.player_id for p in PyPokerGame(players, 5, 42).get_players()[1]]


C = PyPokerPlayerInfo("c", 100)


@pytest.mark.parametrize(
    "players",
    [
        [A, B, C],
        (A, B, C),
        Players([A, B, C]),
        Players([A, B, C], length=raise_(RuntimeError("length is only a hint"))),
        Players([A, B, C], length=lambda: 10**15),
        # The items are taken by iteration, whatever indexing would give.
        Players([C, B, A], iterate=lambda: iter([A, B, C])),
        PlayerList([C, B, A]),
    ],
    ids=[
        "list",
        "tuple",
        "sequence",
        "length fails",
        "length lies",
        "iteration order",
        "list subclass",
    ],
)
def test_players_are_taken_by_iteration(players):
    assert seat_order(players) == seat_order([A, B, C])


def generator():
    yield A


def failing_iteration(error):
    def iterate():
        yield A
        raise error

    return iterate


PLAYER_FAILURES = [
    (
        "ab",
        TypeError,
        "argument 'players': a str cannot be taken as a list; pass a list or tuple",
    ),
    (
        type("Name", (str,), {})("ab"),
        TypeError,
        "argument 'players': a str cannot be taken as a list; pass a list or tuple",
    ),
    ({A}, TypeError, "argument 'players': 'set' object cannot be converted to 'Sequence'"),
    ({A: 1}, TypeError, "argument 'players': 'dict' object cannot be converted to 'Sequence'"),
    (
        generator(),
        TypeError,
        "argument 'players': 'generator' object cannot be converted to 'Sequence'",
    ),
    (5, TypeError, "argument 'players': 'int' object cannot be converted to 'Sequence'"),
    ([1], TypeError, "argument 'players': 'int' object cannot be converted to 'PyPokerPlayerInfo'"),
    # bytes are a sequence of int
    (
        b"ab",
        TypeError,
        "argument 'players': 'int' object cannot be converted to 'PyPokerPlayerInfo'",
    ),
    (
        [A, Holder.Thing()],
        TypeError,
        "argument 'players': 'Holder.Thing' object cannot be converted to 'PyPokerPlayerInfo'",
    ),
    (
        [A, "b"],
        TypeError,
        "argument 'players': 'str' object cannot be converted to 'PyPokerPlayerInfo'",
    ),
    (
        (A, None),
        TypeError,
        "argument 'players': 'NoneType' object cannot be converted to 'PyPokerPlayerInfo'",
    ),
    (
        Players([A, Holder.Thing()]),
        TypeError,
        "argument 'players': 'Holder.Thing' object cannot be converted to 'PyPokerPlayerInfo'",
    ),
    (
        Players([], iterate=failing_iteration(TypeError("iteration broke"))),
        TypeError,
        "argument 'players': iteration broke",
    ),
    (
        Players([], iterate=failing_iteration(ValueError("iteration broke"))),
        ValueError,
        "iteration broke",
    ),
    (
        Players([], iterate=lambda: 5),
        TypeError,
        "argument 'players': iter() returned non-iterator of type 'int'",
    ),
]


@pytest.mark.parametrize(("players", "error", "message"), PLAYER_FAILURES)
def test_players_conversion_failures(players, error, message):
    with pytest.raises(error) as info:
        PyPokerGame(players, 5, 42)
    assert type(info.value) is error
    assert str(info.value) == message


def test_observation_records_are_not_player_infos():
    dealt = new_game().get_environment().current_player
    with pytest.raises(TypeError) as info:
        PyPokerGame([A, dealt], 5, 42)
    assert str(info.value) == (
        "argument 'players': 'PyPokerDealtPlayer' object cannot be converted to 'PyPokerPlayerInfo'"
    )


@pytest.mark.parametrize(
    ("players", "minimum_bet", "seed"),
    [
        ([PyPokerPlayerInfo(str(i), 10) for i in range(23)], 0, 1),
        ([PyPokerPlayerInfo(str(i), 1) for i in range(23)], 1, 42),
        (PLAYERS, AMOUNT_MAX // 2, 2**64 - 1),
        ([PyPokerPlayerInfo("a", AMOUNT_MAX), PyPokerPlayerInfo("b", 0)], 0, 0),
        ([PyPokerPlayerInfo("a", AMOUNT_MAX - 100), PyPokerPlayerInfo("b", 100)], 5, 42),
        ([A, A], True, Index(lambda: 3)),
    ],
)
def test_the_largest_tables_and_amounts_are_accepted(players, minimum_bet, seed):
    game = PyPokerGame(players, minimum_bet, seed)
    assert not game.is_finished()
    assert len(game.get_players()[1]) == len(players)
    while not game.is_finished():  # 23 players call down to the river: 51 cards dealt
        game.advance("CALL")
    assert len(game.get_players()[0]) == len(players)


HALF = AMOUNT_MAX // 2
MANY = [PyPokerPlayerInfo(str(i), 1) for i in range(24)]
OVERFULL = [PyPokerPlayerInfo("a", AMOUNT_MAX), PyPokerPlayerInfo("b", 1)]
TOO_MANY = (ValueError, "a game takes at most 23 players, got 24")
BIG_BET = (OverflowError, "minimum_bet is too large: twice its value does not fit in an amount")
TOO_RICH = (OverflowError, "the players' balances add up to more than an amount can hold")


@pytest.mark.parametrize(
    ("args", "expected"),
    [
        ((MANY, 1, 42), TOO_MANY),
        ((MANY * 5, 1, 42), (ValueError, "a game takes at most 23 players, got 120")),
        ((PLAYERS, HALF + 1, 42), BIG_BET),
        ((PLAYERS, AMOUNT_MAX, 42), BIG_BET),
        ((OVERFULL, 5, 42), TOO_RICH),
        # The limits are checked in this order, and only once every argument has converted.
        ((MANY, HALF + 1, 42), TOO_MANY),
        ((OVERFULL, HALF + 1, 42), BIG_BET),
        ((MANY, HALF + 1, -1), (OverflowError, negative_message())),
        ((OVERFULL, "5", 42), (TypeError, "argument 'minimum_bet': " + index_message("5"))),
        (([1], -1, "x"), (TypeError, f"argument 'players': 'int' {CANNOT_BE_INFO}")),
        ((PLAYERS, "x", -1), (TypeError, "argument 'minimum_bet': " + index_message("x"))),
    ],
    ids=[
        "24 players",
        "120 players",
        "minimum bet",
        "largest minimum bet",
        "balances",
        "players before minimum bet",
        "minimum bet before balances",
        "conversion before limits",
        "conversion before balances",
        "players before minimum bet and seed",
        "minimum bet before seed",
    ],
)
def test_game_limits(args, expected):
    error, message = expected
    with pytest.raises(error) as info:
        PyPokerGame(*args)
    assert type(info.value) is error
    assert str(info.value) == message


def test_no_players_reach_the_engine():
    with raises_internal_failure("There should always be a next item"):
        PyPokerGame([], 5, 42)


class Counted:
    """A sequence of `length` copies of one player, endless without a length, that counts the items
    it is asked for."""

    def __init__(self, item, length=None):
        self.item = item
        self.length = length
        self.read = 0

    def __getitem__(self, index):
        if self.length is not None and index >= self.length:
            raise IndexError(index)
        self.read += 1
        return self.item


class Repeating:
    """An endless sequence of one player by iteration."""

    def __init__(self, item):
        self.item = item

    def __getitem__(self, index):
        return self.item

    def __iter__(self):
        return itertools.repeat(self.item)


AT_LEAST = "a game takes at most 23 players, got at least 24"


@pytest.mark.parametrize(
    ("players", "message"),
    [
        # A list or a tuple is refused by its size: its items are not even looked at.
        ([1] * 24, "a game takes at most 23 players, got 24"),
        ((A,) * 100_000, "a game takes at most 23 players, got 100000"),
        # Any other sequence is read up to the item past the limit, whatever follows.
        (Counted(A, 24), AT_LEAST),
        (Counted(A, 10**6), AT_LEAST),
        (Counted(A), AT_LEAST),
        (Players([A] * 23 + [1]), AT_LEAST),
        (PlayerList([A] * 30), AT_LEAST),
        (Repeating(A), AT_LEAST),
    ],
    ids=["24 ints", "100000", "24", "a million", "endless", "bad 24th", "list subclass", "repeat"],
)
def test_players_past_the_limit_are_not_read(players, message):
    with pytest.raises(ValueError) as info:
        PyPokerGame(players, 5, 42)
    assert type(info.value) is ValueError
    assert str(info.value) == message
    if isinstance(players, Counted):
        assert players.read == 24


def test_a_sequence_of_23_players_is_read_to_its_end():
    players = Counted(A, 23)
    assert len(PyPokerGame(players, 5, 42).get_players()[1]) == 23
    assert players.read == 23


# tavrel_rl's sequence arguments: the call with the sequence in place, one item it may repeat, how
# many items it takes at most, and the refusal past that (COUNT standing for the count).
ONE_HAND = ["SA", "HA"]
LIMITED_SEQUENCES = {
    "stacks": (lambda seq: State(seq, 1, 0), 100, 23, "a game takes 2 to 23 seats, got COUNT"),
    "player_ids": (
        lambda seq: State([100, 100], 1, 0, player_ids=seq),
        "p",
        23,
        "player_ids names COUNT players for 2 seats",
    ),
    "hole_cards": (
        lambda seq: State([100, 100], 1, 0, hole_cards=seq),
        None,
        2,
        "argument 'hole_cards': COUNT entries for 2 seats: give one per seat, None or two cards"
        " (either of which may be None)",
    ),
    "a pair of hole cards": (
        lambda seq: State([100, 100], 1, 0, hole_cards=[seq, None]),
        None,
        2,
        "argument 'hole_cards': entry 0 names COUNT cards, not 2",
    ),
    "board": (
        lambda seq: State([100, 100], 1, 0, board=seq),
        None,
        5,
        "argument 'board': COUNT cards; the table has 5",
    ),
    "hands": (equity, ONE_HAND, 26, "hands names COUNT hands; the deck deals at most 26"),
    "a hand": (
        lambda seq: equity([seq, ["SK", "HK"]]),
        "SA",
        52,
        "hands[0] names COUNT cards; the deck has 52",
    ),
    "dead": (
        lambda seq: equity([ONE_HAND, ["SK", "HK"]], dead=seq),
        "S2",
        52,
        "the dead cards names COUNT cards; the deck has 52",
    ),
    "evaluate": (evaluate, "SA", 52, "the cards names COUNT cards; the deck has 52"),
}


@pytest.mark.parametrize("length", [None, 10**6], ids=["endless", "a million"])
@pytest.mark.parametrize("argument", LIMITED_SEQUENCES)
def test_rl_sequences_are_read_only_to_the_item_past_their_limit(argument, length):
    call, item, most, message = LIMITED_SEQUENCES[argument]
    sequence = Counted(item, length)
    with pytest.raises(ValueError) as info:
        call(sequence)
    assert str(info.value) == message.replace("COUNT", f"at least {most + 1}")
    assert sequence.read == most + 1


class Converted:
    """An amount that counts how often it is converted."""

    count = 0

    def __index__(self):
        Converted.count += 1
        return 100


@pytest.mark.parametrize("argument", LIMITED_SEQUENCES)
def test_rl_lists_past_their_limit_are_refused_by_their_size(argument):
    call, item, _most, message = LIMITED_SEQUENCES[argument]
    with pytest.raises(ValueError) as info:
        call([item] * 100_000)
    assert str(info.value) == message.replace("COUNT", "100000")


def test_a_long_list_of_stacks_is_refused_before_any_stack_is_converted():
    Converted.count = 0
    with pytest.raises(ValueError, match=r"got 100000$"):
        State([Converted()] * 100_000, 1, 0)
    assert Converted.count == 0
    assert State([Converted()] * 23, 1, 0).num_players() == 23
    assert Converted.count == 23


@pytest.mark.parametrize("argument", ["stacks", "hands", "evaluate"])
def test_rl_sequences_at_their_limit_are_read_to_their_end(argument):
    call, item, most, _message = LIMITED_SEQUENCES[argument]
    sequence = Counted(item, most)
    # Reading all of them reaches the rules, which may still refuse the content.
    with contextlib.suppress(ValueError):
        call(sequence)
    assert sequence.read == most


@pytest.mark.parametrize("num_players", [0, 24, 3 * 10**7])
def test_vector_env_refuses_a_seat_count_before_building_seats(num_players):
    from tavrel_rl import VectorEnv

    with pytest.raises(ValueError, match=rf"a game takes 2 to 23 seats, got {num_players}$"):
        VectorEnv(1, num_players, 100, 1, 0)


@pytest.mark.skipif(
    not sys.platform.startswith("linux") or "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="needs /proc, and ASan's shadow memory does not fit an address-space limit",
)
def test_huge_and_endless_players_fit_a_small_memory_limit():
    # Each record read copies the 1 MB identifier: reading all of 2000, or of an endless sequence,
    # would pass the limit long before the refusal.
    script = textwrap.dedent(
        """
        import itertools, resource, tavrel
        big = tavrel.PyPokerPlayerInfo("x" * 2**20, 1)
        crowd = [big] * 2000
        class Endless:
            def __getitem__(self, index):
                return big
            def __iter__(self):
                return itertools.repeat(big)
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
        limit = size * 1024 + 256 * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for players in (crowd, Endless()):
            try:
                tavrel.PyPokerGame(players, 5, 42)
            except ValueError as error:
                print(error)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=False
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["a game takes at most 23 players, got 2000", AT_LEAST]


# --- failures in the caller's own hooks ----------------------------------------------------------


class Length:
    """The items (two players by default), in a sequence whose __len__ first runs `hook`."""

    def __init__(self, hook, items=PLAYERS):
        self.hook = hook
        self.items = items

    def __len__(self):
        self.hook()
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


def with_type_name_hook(hook):
    """An object whose type's __qualname__, looked up for an error message, first runs `hook`."""

    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                hook()
            return super().__getattribute__(name)

    return Meta("Named", (), {})()


HOOKS = {
    # The length only sizes a reservation.
    "length": lambda hook: PyPokerGame(Length(hook), 5, 42),
    "rl length": lambda hook: State(Length(hook, [100, 100]), 1, 0),
    "rl cards length": lambda hook: evaluate(Length(hook, ONE_HAND)),
    # The name is only for the message of the TypeError.
    "type name": lambda hook: PyPokerPlayerInfo(with_type_name_hook(hook), 1),
    "rl type name": lambda hook: State(with_type_name_hook(hook), 1, 0),
}


@pytest.mark.parametrize(
    "error",
    [KeyboardInterrupt(), SystemExit(3), GeneratorExit(), MemoryError(), RecursionError("deep")],
    ids=lambda error: type(error).__name__,
)
@pytest.mark.parametrize("hook", HOOKS)
def test_interrupts_exits_and_exhaustion_in_a_hook_propagate(hook, error):
    with pytest.raises(type(error)) as info:
        HOOKS[hook](raise_(error))
    assert info.value is error


@pytest.mark.parametrize(
    "error",
    [RuntimeError("no"), ValueError("no"), TypeError("no"), LookupError("no"), OverflowError("no")],
    ids=lambda error: type(error).__name__,
)
def test_ordinary_errors_in_a_hook_only_cost_what_the_hook_gave(error):
    assert seat_order(Length(raise_(error))) == seat_order(PLAYERS)
    assert HOOKS["rl length"](raise_(error)).starting_stacks() == [100, 100]
    assert HOOKS["rl cards length"](raise_(error)) == evaluate(ONE_HAND)
    with pytest.raises(TypeError) as info:
        HOOKS["type name"](raise_(error))
    assert str(info.value) == f"argument 'player_id': '{NO_NAME}' {CANNOT_BE_TEXT}"
    with pytest.raises(TypeError) as info:
        HOOKS["rl type name"](raise_(error))
    assert (
        str(info.value)
        == f"argument 'stacks': '{NO_NAME}' object cannot be converted to 'Sequence'"
    )


@pytest.mark.parametrize("hook", HOOKS)
def test_a_real_interrupt_inside_a_hook_is_not_lost(hook):
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            HOOKS[hook](lambda: signal.raise_signal(signal.SIGINT))
    finally:
        signal.signal(signal.SIGINT, previous)


BIG = 10**12  # not a cached small int, so its reference count is its own


PLAYER_ID = "someone" + "!" * 3  # built at run time, so not shared with any constant
BALANCE = BIG + 1
SEATED = [PyPokerPlayerInfo(PLAYER_ID, 100), PyPokerPlayerInfo("b", 100)]
RAISE = "RAISE " + str(10)
UNPARSABLE = "JU" + "MP"
WATCHED_GAME = PyPokerGame(SEATED, 5, 42)


@pytest.mark.parametrize(
    ("watched", "call"),
    [
        ([PLAYER_ID, BALANCE], lambda: PyPokerPlayerInfo(PLAYER_ID, BALANCE)),
        ([PLAYER_ID, BALANCE], lambda: PyPokerPlayerInfo(player_id=PLAYER_ID, balance=BALANCE)),
        ([PLAYER_ID], lambda: PyPokerPlayerInfo(PLAYER_ID, -BALANCE)),
        ([SEATED, *SEATED], lambda: PyPokerGame(SEATED, 5, BIG)),
        ([SEATED, *SEATED], lambda: PyPokerGame(SEATED, 5, -BIG)),
        ([SEATED, *SEATED], lambda: PyPokerGame([*SEATED, 1], 5, BIG)),
        ([SEATED, *SEATED], lambda: PyPokerGame(SEATED, 2**100, BIG)),
        ([RAISE], lambda: WATCHED_GAME.advance(RAISE)),
        ([RAISE], lambda: WATCHED_GAME.advance(action=RAISE)),
        ([UNPARSABLE], lambda: WATCHED_GAME.advance(UNPARSABLE)),
        ([BALANCE], lambda: WATCHED_GAME.advance(BALANCE)),
        ([WATCHED_GAME], WATCHED_GAME.get_players),
        ([WATCHED_GAME], WATCHED_GAME.get_environment),
    ],
    ids=[
        "player info",
        "player info by keyword",
        "player info failing",
        "game",
        "game failing on seed",
        "game failing on an item",
        "game failing on minimum bet",
        "advance",
        "advance by keyword",
        "advance unparsable",
        "advance not text",
        "get_players",
        "get_environment",
    ],
)
def test_calls_leave_reference_counts_as_they_were(watched, call):
    for _ in range(2):  # the first call may create what is cached for good
        with contextlib.suppress(TypeError, ValueError, OverflowError):
            call()
    before = [sys.getrefcount(obj) for obj in watched]
    for _ in range(100):
        with contextlib.suppress(TypeError, ValueError, OverflowError):
            call()
    assert [sys.getrefcount(obj) for obj in watched] == before


def test_instances_return_their_reference_to_the_type():
    import tavrel

    classes = [getattr(tavrel, name) for name in tavrel.__all__]
    before = [sys.getrefcount(cls) for cls in classes]
    for _ in range(100):
        game = new_game()
        game.advance("CALL")
        environment = game.get_environment()
        parts = environment.current_player, environment.player_states, environment.game_history
        game.get_players()
        PyPokerPlayerInfo("x", 1)
    del game, environment, parts
    assert [sys.getrefcount(cls) for cls in classes] == before


class ReentrantMeta(type):
    """Runs `probe` whenever the type's name is looked up: during an error message, that is while
    the call that needs the message still holds its object."""

    probe: Callable[[], None] = staticmethod(lambda: None)

    def __getattribute__(cls, name):
        if name == "__qualname__":
            ReentrantMeta.probe()
        return super().__getattribute__(name)


class Reentrant(metaclass=ReentrantMeta):
    pass


def test_calls_into_a_game_held_by_advance_are_refused():
    game = new_game()
    before = cards_and_balances(game)
    refusals = {}

    def probe():
        for name, call in [
            ("is_finished", game.is_finished),
            ("get_players", game.get_players),
            ("get_environment", game.get_environment),
            ("advance", lambda: game.advance("FOLD")),
        ]:
            try:
                call()
            except RuntimeError as error:
                refusals[name] = str(error)

    ReentrantMeta.probe = staticmethod(probe)
    try:
        with pytest.raises(TypeError, match="'Reentrant' object cannot be converted to 'str'"):
            game.advance(Reentrant())
    finally:
        ReentrantMeta.probe = staticmethod(lambda: None)
    assert refusals == {
        "is_finished": "Already mutably borrowed",
        "get_players": "Already mutably borrowed",
        "get_environment": "Already mutably borrowed",
        "advance": "Already borrowed",
    }
    # Every hold was released on the way out.
    assert cards_and_balances(game) == before
    game.advance("CALL")
    assert len(game.get_environment().game_history[0]) == 1


def test_holds_are_released_when_a_call_fails(internal_failure):
    lone = PyPokerGame([A], 5, 42)
    seated = [(p.player_id, p.balance) for p in lone.get_players()[1]]
    for _ in range(2):
        with pytest.raises(internal_failure, match="There should always be a next item"):
            lone.advance("CALL")
        with pytest.raises(ValueError, match="Failed to parse action"):
            lone.advance("JUMP")
        with pytest.raises(internal_failure, match="There must always be at least one player"):
            lone.get_environment()
    assert [(p.player_id, p.balance) for p in lone.get_players()[1]] == seated


def test_a_game_can_move_between_threads():
    game = new_game()
    reference = new_game()
    errors = []

    def play():
        try:
            game.advance("CALL")
        except BaseException as error:
            errors.append(error)

    thread = threading.Thread(target=play)
    thread.start()
    thread.join()
    reference.advance("CALL")
    assert errors == []
    assert cards_and_balances(game) == cards_and_balances(reference)
