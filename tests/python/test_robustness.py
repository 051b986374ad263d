"""Hostile input: every constructor and method called with arbitrary values of arbitrary types.

A state machine keeps games, each beside a twin that only ever receives plain, well-formed calls.
Every call on a game is first predicted by a small model of the binding rules (binding, then the
conversions in parameter order, then the table limits), the call is made with arguments of its own
(reading an argument may change it), and the outcome must be the predicted one: the same result, or
an exception of the predicted type. After every call the game must report exactly what its twin
reports, so a call that fails leaves no trace.

Examples per test: TAVREL_ROBUSTNESS_EXAMPLES (default 40 runs of up to 30 steps).
"""

from __future__ import annotations

import operator
import os
from collections.abc import Callable, Iterator
from typing import Any

import hypothesis.strategies as st
import tavrel
from hypothesis import HealthCheck, event, example, given, settings
from hypothesis.stateful import (
    Bundle,
    RuleBasedStateMachine,
    consumes,
    initialize,
    invariant,
    multiple,
    rule,
)
from replay import AMOUNT_MAX, InternalFailure
from tavrel import PyPokerGame, PyPokerPlayerInfo

EXAMPLES = int(os.environ.get("TAVREL_ROBUSTNESS_EXAMPLES", "40"))


U64_MAX = 2**64 - 1


class CallerError(Exception):
    """Raised by the caller's own misbehaving objects; must come out unchanged."""


# --- the caller's odd objects --------------------------------------------------------------------


class Text(str):
    """A str subclass whose overridden methods must never be consulted."""

    def __str__(self) -> str:
        raise CallerError("__str__ called")

    def encode(self, *args: Any, **kwargs: Any) -> bytes:
        raise CallerError("encode called")

    def upper(self) -> str:
        raise CallerError("upper called")


class Index:
    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


class RaisingIndex:
    def __index__(self) -> int:
        raise CallerError("__index__")


class NonIntIndex:
    def __index__(self) -> Any:
        return "3"


class IntLike(int):
    """An int subclass: accepted as the integer it is."""


class OldSequence:
    """The sequence protocol through __getitem__ alone, with a __len__ that fails or lies."""

    def __init__(self, items: list[Any], length: Callable[[], int]) -> None:
        self.items = items
        self.length = length

    def __getitem__(self, index: int) -> Any:
        return self.items[index]

    def __len__(self) -> int:
        return self.length()


def _raise_caller_error() -> int:
    raise CallerError("__len__")


class FailingIteration(list):
    """A list whose iteration raises after `good` items."""

    def __init__(self, items: list[Any], good: int, error: type[Exception]) -> None:
        super().__init__(items)
        self.good = good
        self.error = error

    def __iter__(self) -> Iterator[Any]:
        for position, item in enumerate(list.__iter__(self)):
            if position == self.good:
                raise self.error("iteration stopped")
            yield item


class ChangingList(list):
    """A list that changes while it is iterated: every item read appends or removes one."""

    def __init__(self, items: list[Any], grow: bool) -> None:
        super().__init__(items)
        self.grow = grow

    def __iter__(self) -> Iterator[Any]:
        position = 0
        while position < len(self):
            item = self[position]
            if self.grow and len(self) < 30:
                self.append(item)
            elif not self.grow and len(self) > position + 1:
                del self[-1]
            position += 1
            yield item


class IterOnly:
    """Iterable but not a sequence."""

    def __init__(self, items: list[Any]) -> None:
        self.items = items

    def __iter__(self) -> Iterator[Any]:
        return iter(self.items)


class NamelessMeta(type):
    def __getattribute__(cls, name: str) -> Any:
        if name == "__qualname__":
            raise CallerError("no name")
        return super().__getattribute__(name)


class Nameless(metaclass=NamelessMeta):
    """An object whose type name cannot be read for an error message."""


class Recipe:
    """Makes a fresh value on every call, so that the model and the module never share an object
    whose state a call changes."""

    def __init__(self, description: str, make: Callable[[], Any]) -> None:
        self.description = description
        self.make = make

    def __repr__(self) -> str:
        return self.description


def plain(value: Any) -> Recipe:
    return Recipe(repr(value), lambda: value)


# --- strategies ----------------------------------------------------------------------------------

edge_integers = st.sampled_from(
    [0, 1, 2, 5, 10, 2**31, 2**32 - 1, 2**32, 2**63, 2**64 - 1, 2**64, -1, -(2**64), 2**200]
)
integers = st.one_of(edge_integers, st.integers(min_value=0, max_value=10**4), st.integers())
texts = st.one_of(
    st.text(max_size=10),
    st.sampled_from(["", "a", "\ud800", "x\udfffy", "é", "\u0131", "\x00"]),
)
action_words = st.sampled_from(["CALL", "call", "Fold", "RAISE", "raise", "ra\u0131se", "JUMP"])
action_texts = st.one_of(
    st.builds(
        lambda word, number, space: f"{space}{word}{space}{number}" if number is not None else word,
        action_words,
        st.one_of(st.none(), st.integers(min_value=-5, max_value=2**70).map(str), st.just("+7")),
        st.sampled_from([" ", "\t", "\u00a0", "\u3000", "  \n"]),
    ),
    texts,
)


def _int_recipes(values: st.SearchStrategy[int]) -> st.SearchStrategy[Recipe]:
    return st.one_of(
        values.map(plain),
        values.map(lambda v: Recipe(f"Index({v})", lambda: Index(v))),
        values.map(lambda v: Recipe(f"IntLike({v})", lambda: IntLike(v))),
        st.booleans().map(plain),
    )


def _text_recipes(values: st.SearchStrategy[str]) -> st.SearchStrategy[Recipe]:
    return st.one_of(
        values.map(plain), values.map(lambda v: Recipe(f"Text({v!r})", lambda: Text(v)))
    )


others = st.one_of(
    st.floats().map(plain),
    st.binary(max_size=6).map(plain),
    st.just(Recipe("bytearray", lambda: bytearray(b"ab"))),
    st.just(Recipe("RaisingIndex()", RaisingIndex)),
    st.just(Recipe("NonIntIndex()", NonIntIndex)),
    st.just(Recipe("None", lambda: None)),
    st.just(Recipe("object()", object)),
    st.just(Recipe("[]", list)),
    st.just(Recipe("{}", dict)),
    st.just(Recipe("PyPokerPlayerInfo", lambda: PyPokerPlayerInfo("x", 1))),
    st.just(Recipe("complex", lambda: 1j)),
    st.just(Recipe("Nameless()", Nameless)),
)
anything = st.one_of(_int_recipes(integers), _text_recipes(texts), others)
# Mostly usable values, so that calls get past the conversions often enough to reach the game.
mostly_amounts = st.one_of(
    _int_recipes(st.integers(min_value=0, max_value=50)),
    _int_recipes(st.integers(min_value=0, max_value=50)),
    anything,
)
mostly_actions = st.one_of(
    _text_recipes(
        st.sampled_from(
            ["CALL", "call", " Fold\n", "RAISE 5", "raise\t10", "RAISE +0", "ra\u0131se 20"]
        )
    ),
    _text_recipes(action_texts),
    anything,
)


def shapes_mostly_right(parameters: list[str]) -> st.SearchStrategy[Callable[[list[Any]], tuple]]:
    right = call_shape(parameters).filter(lambda s: s.__name__ in {"positional", "keywords"})
    return st.one_of(right, right, call_shape(parameters))


def players_of(specs: list[tuple[str, int]]) -> list[Any]:
    return [PyPokerPlayerInfo(i.encode("utf-8", "replace").decode(), b) for i, b in specs]


@st.composite
def player_lists(draw: st.DrawFn) -> Recipe:
    """A `players` argument: mostly usable lists of players, and every kind of wrong one."""
    top = draw(st.sampled_from([1000, AMOUNT_MAX // 23, AMOUNT_MAX]))
    specs = draw(
        st.lists(
            st.tuples(texts, st.integers(0, top)),
            min_size=0,
            max_size=draw(st.sampled_from([3, 6, 25])),
        )
    )

    def players() -> list[Any]:
        return players_of(specs)

    kind = draw(st.one_of(st.integers(0, 1), st.integers(0, 11)))
    good = draw(st.integers(0, 3))
    options: list[tuple[str, Callable[[], Any]]] = [
        ("list", players),
        ("tuple", lambda: tuple(players())),
        ("list+int", lambda: [*players(), 7]),
        ("OldSequence(len fails)", lambda: OldSequence(players(), _raise_caller_error)),
        ("OldSequence(len lies)", lambda: OldSequence(players(), lambda: 10**6)),
        ("FailingIteration(CallerError)", lambda: FailingIteration(players(), good, CallerError)),
        ("FailingIteration(TypeError)", lambda: FailingIteration(players(), good, TypeError)),
        ("ChangingList(grow)", lambda: ChangingList(players(), True)),
        ("ChangingList(shrink)", lambda: ChangingList(players(), False)),
        ("IterOnly", lambda: IterOnly(players())),
        ("set", lambda: set(players())),
        ("generator", lambda: (p for p in players())),
    ]
    if draw(st.integers(0, 9)) == 0:
        return draw(anything)
    description, make = options[kind]
    return Recipe(f"{description} of {specs!r}", make)


# --- the model of the binding rules --------------------------------------------------------------


class Outcome(Exception):
    """What the model predicts for a failing call: the exception type and, when it is fixed, the
    start of its message."""

    def __init__(self, kind: type[BaseException], prefix: str = "") -> None:
        super().__init__(kind, prefix)
        self.kind = kind
        self.prefix = prefix


def bind(name: str, parameters: list[str], args: tuple, kwargs: dict) -> list[Any]:
    if len(args) > len(parameters):
        raise Outcome(TypeError, f"{name} takes {len(parameters)} positional argument")
    bound = dict(zip(parameters, args, strict=False))
    for key, value in kwargs.items():
        if key in bound:
            raise Outcome(TypeError, f"{name} got multiple values for argument '{key}'")
        if key not in parameters:
            raise Outcome(TypeError, f"{name} got an unexpected keyword argument '{key}'")
        bound[key] = value
    if len(bound) < len(parameters):
        raise Outcome(TypeError, f"{name} missing ")
    return [bound[p] for p in parameters]


def convert(name: str, conversion: Callable[[Any], Any], value: Any) -> Any:
    try:
        return conversion(value)
    except Outcome as outcome:
        if outcome.kind is TypeError:
            raise Outcome(TypeError, f"argument '{name}': " + outcome.prefix) from None
        raise


def to_text(value: Any) -> str:
    if not isinstance(value, str):
        raise Outcome(TypeError)
    try:
        return str.encode(value, "utf-8").decode("utf-8")
    except UnicodeEncodeError:
        raise Outcome(UnicodeEncodeError) from None


def to_integer(value: Any, top: int) -> int:
    try:
        number = operator.index(value)
    except CallerError:
        raise Outcome(CallerError) from None
    except TypeError:
        raise Outcome(TypeError) from None
    if not 0 <= number <= top:
        raise Outcome(OverflowError)
    return number


def type_name(value: Any) -> str:
    try:
        name = type(value).__qualname__
    except CallerError:
        return "<failed to extract type name>"
    return name if isinstance(name, str) else "<failed to extract type name>"


MOST_PLAYERS = 23


def to_players(value: Any) -> list[tuple[str, int]] | int:
    """The players' records, or, for more players than a game takes, how many there are: the size
    of a list or a tuple, whose items are then not read, or one past the limit for any other
    sequence, which is read no further."""
    if isinstance(value, str):
        raise Outcome(TypeError)
    if isinstance(value, dict) or not hasattr(type(value), "__getitem__"):
        raise Outcome(TypeError, f"'{type_name(value)}' object cannot be converted to")
    if type(value) in (list, tuple) and len(value) > MOST_PLAYERS:
        return len(value)
    records = []
    try:
        for item in value:
            if len(records) == MOST_PLAYERS:
                return MOST_PLAYERS + 1
            if not isinstance(item, PyPokerPlayerInfo):
                raise Outcome(TypeError, f"'{type_name(item)}' object cannot be converted")
            records.append((item.player_id, item.balance))
    except CallerError:
        raise Outcome(CallerError) from None
    except TypeError:
        raise Outcome(TypeError) from None
    return records


def expect_player_info(args: tuple, kwargs: dict) -> tuple[str, int]:
    player_id, balance = bind("PyPokerPlayerInfo.__new__()", ["player_id", "balance"], args, kwargs)
    return (
        convert("player_id", to_text, player_id),
        convert("balance", lambda v: to_integer(v, AMOUNT_MAX), balance),
    )


def expect_game(args: tuple, kwargs: dict) -> tuple[list[tuple[str, int]], int, int]:
    players, minimum_bet, seed = bind(
        "PyPokerGame.__new__()", ["players", "minimum_bet", "seed"], args, kwargs
    )
    records = convert("players", to_players, players)
    bet = convert("minimum_bet", lambda v: to_integer(v, AMOUNT_MAX), minimum_bet)
    number = convert("seed", lambda v: to_integer(v, U64_MAX), seed)
    if isinstance(records, int):
        raise Outcome(ValueError, f"a game takes at most {MOST_PLAYERS} players, got ")
    if 2 * bet > AMOUNT_MAX or sum(b for _, b in records) > AMOUNT_MAX:
        raise Outcome(OverflowError)
    if not records:
        raise Outcome(InternalFailure, "There should always be a next item")
    return records, bet, number


def positional(values: list[Any]) -> tuple:
    return tuple(values), {}


def call_shape(parameters: list[str]) -> st.SearchStrategy[Callable[[list[Any]], tuple]]:
    """How the values are passed: by position, by keyword, mixed, or wrongly."""
    count = len(parameters)

    def keywords(values: list[Any]) -> tuple:
        return (), dict(zip(parameters, values, strict=True))

    def mixed(values: list[Any]) -> tuple:
        return tuple(values[:1]), dict(zip(parameters[1:], values[1:], strict=True))

    def extra(values: list[Any]) -> tuple:
        return (*values, values[0]), {}

    def missing(values: list[Any]) -> tuple:
        return tuple(values[:-1]), {}

    def twice(values: list[Any]) -> tuple:
        return tuple(values), {parameters[0]: values[0]}

    def unknown(values: list[Any]) -> tuple:
        return tuple(values), {"x": 1}

    shapes = [positional, keywords, extra, missing, twice, unknown]
    return st.sampled_from([*shapes, mixed] if count > 1 else shapes)


# --- what a game reports -------------------------------------------------------------------------


def report(game: PyPokerGame) -> tuple:
    in_play, folded = game.get_players()
    players = (
        [(p.player_id, p.remaining_balance, p.committed_balance, p.hand) for p in in_play],
        [(p.player_id, p.balance) for p in folded],
    )
    if game.is_finished():
        return True, players, None
    try:
        env = game.get_environment()
    except InternalFailure as failure:
        return False, players, str(failure)
    return (
        False,
        players,
        (
            env.table_cards,
            (env.current_player.player_id, env.current_player.hand),
            [(p.player_id, p.remaining_balance, p.committed_balance) for p in env.player_states],
            [[(h.player_id, h.action) for h in entries] for entries in env.game_history],
            env.pot,
            env.minimum_bet,
            env.expected_bet,
        ),
    )


def outcome_of(call: Callable[[], Any]) -> tuple[Any, BaseException | None]:
    try:
        return call(), None
    except (Exception, InternalFailure) as error:
        return None, error


def check_failure(error: BaseException | None, expected: Outcome) -> None:
    event(f"refused with {expected.kind.__name__}")
    assert error is not None, f"expected {expected.kind.__name__}, the call succeeded"
    assert type(error) is expected.kind, f"expected {expected.kind.__name__}, got {error!r}"
    assert str(error).startswith(expected.prefix), f"{error!s} does not start {expected.prefix!r}"


class Pair:
    """A game and its twin, which gets the same effective calls in their plainest form."""

    def __init__(self, game: PyPokerGame, twin: PyPokerGame, seats: int) -> None:
        self.game = game
        self.twin = twin
        self.seats = seats

    def __repr__(self) -> str:
        return f"Pair(seats={self.seats})"


Shape = Callable[[list[Any]], tuple]


def create_game(values: tuple[Recipe, Recipe, Recipe], shape: Shape) -> Pair | None:
    """PyPokerGame called with `values` passed in `shape`, checked against the model's prediction:
    the game and its twin, or None for a call that had to fail. The model and the call each read
    objects of their own, since reading may change a value: a ChangingList shrinks as it is read."""

    def call() -> tuple[Any, BaseException | None]:
        args, kwargs = shape([r.make() for r in values])
        return outcome_of(lambda: PyPokerGame(*args, **kwargs))

    try:
        records, bet, seed = expect_game(*shape([r.make() for r in values]))
    except Outcome as outcome:
        check_failure(call()[1], outcome)
        return None
    game, error = call()
    assert error is None, f"expected a game, got {error!r}"
    twin = PyPokerGame([PyPokerPlayerInfo(i, b) for i, b in records], bet, seed)
    assert report(game) == report(twin)
    event("game created")
    return Pair(game, twin, len(records))


# Found on the 32-bit build, where the first two balances add up beyond an amount: a model that read
# the very list it then handed on gave the module a list already shrunk.
@example(balances=[2, 4294967294, 0], grow=False)
@example(balances=[1, 4294967295, 0], grow=False)
@given(balances=st.lists(st.integers(0, AMOUNT_MAX), max_size=4), grow=st.booleans())
@settings(max_examples=EXAMPLES, deadline=None)
def test_lists_that_change_as_they_are_read(balances: list[int], grow: bool) -> None:
    specs = [("", balance) for balance in balances]
    players = Recipe(
        f"ChangingList(grow={grow}) of {specs!r}",
        lambda: ChangingList(players_of(specs), grow),
    )
    create_game((players, plain(0), plain(0)), positional)


class HostileCalls(RuleBasedStateMachine):
    pairs = Bundle("pairs")

    def __init__(self) -> None:
        super().__init__()
        self.live: list[Pair] = []

    def keep(self, pair: Pair) -> Pair:
        self.live.append(pair)
        return pair

    @initialize(target=pairs)
    def a_plain_game(self) -> Pair:
        def make() -> PyPokerGame:
            return PyPokerGame([PyPokerPlayerInfo(n, 100) for n in "abc"], 5, 7)

        return self.keep(Pair(make(), make(), 3))

    @rule(
        target=pairs,
        values=st.tuples(player_lists(), mostly_amounts, mostly_amounts),
        how=st.data(),
    )
    def create_game(self, values: tuple[Recipe, Recipe, Recipe], how: st.DataObject) -> Any:
        shape = how.draw(shapes_mostly_right(["players", "minimum_bet", "seed"]))
        pair = create_game(values, shape)
        return multiple() if pair is None else self.keep(pair)

    @rule(values=st.tuples(anything, anything), how=st.data())
    def create_player_info(self, values: tuple[Recipe, Recipe], how: st.DataObject) -> None:
        shape = how.draw(call_shape(["player_id", "balance"]))
        try:
            player_id, balance = expect_player_info(*shape([r.make() for r in values]))
        except Outcome as outcome:
            args, kwargs = shape([r.make() for r in values])
            check_failure(outcome_of(lambda: PyPokerPlayerInfo(*args, **kwargs))[1], outcome)
            return
        args, kwargs = shape([r.make() for r in values])
        info = PyPokerPlayerInfo(*args, **kwargs)
        assert (type(info.player_id), info.player_id, type(info.balance), info.balance) == (
            str,
            player_id,
            int,
            balance,
        )

    @rule(pair=pairs, value=mostly_actions, how=st.data())
    def advance(self, pair: Pair, value: Recipe, how: st.DataObject) -> None:
        shape = how.draw(shapes_mostly_right(["action"]))
        try:
            (text,) = [
                convert("action", to_text, v)
                for v in bind("PyPokerGame.advance()", ["action"], *shape([value.make()]))
            ]
        except Outcome as outcome:
            args, kwargs = shape([value.make()])
            check_failure(outcome_of(lambda: pair.game.advance(*args, **kwargs))[1], outcome)
            return
        args, kwargs = shape([value.make()])
        # The text is well formed; parsing it, and what follows, is for the twin to show.
        expected, expected_error = outcome_of(lambda: pair.twin.advance(text))
        result, error = outcome_of(lambda: pair.game.advance(*args, **kwargs))
        assert (type(result), type(error), str(error)) == (
            type(expected),
            type(expected_error),
            str(expected_error),
        )
        assert result is None
        event(f"well-formed advance: {type(error).__name__}")
        if isinstance(error, InternalFailure):
            assert pair.seats == 1
        else:
            assert error is None or (type(error), str(error)) == (
                ValueError,
                "Failed to parse action",
            )

    @rule(
        pair=pairs,
        name=st.sampled_from(["is_finished", "get_players", "get_environment"]),
        extra=st.lists(anything, max_size=2),
        keyword=st.booleans(),
    )
    def no_argument_method(self, pair: Pair, name: str, extra: list[Recipe], keyword: bool) -> None:
        method = getattr(pair.game, name)
        values = [r.make() for r in extra]
        if values or keyword:
            kwargs = {"x": 1} if keyword else {}
            check_failure(outcome_of(lambda: method(*values, **kwargs))[1], Outcome(TypeError))
            return
        result, error = outcome_of(method)
        if name == "is_finished":
            assert result is pair.twin.is_finished()
        if error is not None:
            allowed = set()
            if pair.seats == 1:
                allowed.add((InternalFailure, "There must always be at least one player"))
            if pair.twin.is_finished():
                allowed.add((ValueError, "Cannot get environment of finished game!"))
            assert name == "get_environment"
            assert (type(error), str(error)) in allowed

    @rule(
        name=st.sampled_from(
            [
                "PyPokerDealtPlayer",
                "PyPokerDealtPlayerVisible",
                "PyPokerActionHistory",
                "PyPokerEnvironment",
            ]
        ),
        values=st.lists(anything, max_size=3),
    )
    def constructorless(self, name: str, values: list[Recipe]) -> None:
        cls = getattr(tavrel, name)
        error = outcome_of(lambda: cls(*[r.make() for r in values]))[1]
        check_failure(error, Outcome(TypeError, "No constructor defined"))

    @rule(pair=consumes(pairs))
    def drop(self, pair: Pair) -> None:
        self.live.remove(pair)

    @invariant()
    def games_match_their_twins(self) -> None:
        for pair in self.live:
            assert report(pair.game) == report(pair.twin)


HostileCalls.TestCase.settings = settings(
    max_examples=EXAMPLES,
    stateful_step_count=30,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)
test_hostile_calls = HostileCalls.TestCase
