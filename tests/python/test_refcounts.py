"""Reference counts around every constructor, method and getter, on success and on failure.

Each case names the objects it watches: its arguments, the items inside them, the caller's own
objects that a conversion calls into, and the six classes (every instance holds a reference to its
class, so a leaked instance shows there). A call repeated many times must leave every count as it
found it. Results must come back owned by the caller alone.
"""

from __future__ import annotations

import contextlib
import gc
import sys
from collections import Counter
from collections.abc import Callable, Iterator
from typing import Any

import pytest
import tavrel
from replay import InternalFailure
from tavrel import PyPokerGame, PyPokerPlayerInfo

CLASSES = [getattr(tavrel, name) for name in tavrel.__all__]
BIG = 10**15 + 7  # not a cached small int, so its count is its own
EXPECTED = (TypeError, ValueError, OverflowError, UnicodeEncodeError, LookupError)


class Seed:
    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


class Broken:
    def __index__(self) -> int:
        raise LookupError("caller's own error")


class Players:
    """A sequence that yields the same player objects on every pass and fails after `stop`."""

    def __init__(self, items: list[Any], stop: int | None = None) -> None:
        self.items = items
        self.stop = stop

    def __getitem__(self, index: int) -> Any:
        return self.items[index]

    def __len__(self) -> int:
        raise LookupError("no length")

    def __iter__(self) -> Iterator[Any]:
        for position, item in enumerate(self.items):
            if position == self.stop:
                raise LookupError("iteration failed")
            yield item


def cases() -> list[tuple[str, list[Any], Callable[[], Any]]]:
    name = "player-" + str(BIG)  # a fresh, uninterned string
    balance = BIG
    seed = Seed(BIG)
    broken = Broken()
    a = PyPokerPlayerInfo(name, 1000)
    b = PyPokerPlayerInfo("b" * 40, 1000)
    players = [a, b]
    crowd = [a] * 24
    odd = Players([a, b])
    failing = Players([a, b], stop=1)
    text = "RAISE " + str(10)
    surrogate = "CALL\ud800"
    game = PyPokerGame(players, 5, 42)
    lone = PyPokerGame([a], 5, 42)
    finished = PyPokerGame(players, 5, 42)
    finished.advance("FOLD")
    env = game.get_environment()
    current = env.current_player
    visible = env.player_states[0]
    game.advance("CALL")
    entry = game.get_environment().game_history[0][0]

    return [
        ("info", [name, balance], lambda: PyPokerPlayerInfo(name, balance)),
        (
            "info by keyword",
            [name, balance],
            lambda: PyPokerPlayerInfo(balance=balance, player_id=name),
        ),
        ("info with index", [seed], lambda: PyPokerPlayerInfo("x", seed)),
        ("info refused balance", [name, broken], lambda: PyPokerPlayerInfo(name, broken)),
        ("info refused id", [balance], lambda: PyPokerPlayerInfo(balance, balance)),
        ("info surrogate", [surrogate], lambda: PyPokerPlayerInfo(surrogate, 1)),
        ("info too many", [name], lambda: PyPokerPlayerInfo(name, 1, name)),
        ("info getters", [a], lambda: (a.player_id, a.balance)),
        ("game", [players, a, b, seed], lambda: PyPokerGame(players, 5, seed)),
        ("game from sequence", [odd, a, b], lambda: PyPokerGame(odd, 5, 1)),
        ("game iteration fails", [failing, a], lambda: PyPokerGame(failing, 5, 1)),
        ("game bad item", [players, a], lambda: PyPokerGame([a, balance], 5, 1)),
        ("game bad seed", [players, broken], lambda: PyPokerGame(players, 5, broken)),
        ("game too many", [crowd, a], lambda: PyPokerGame(crowd, 5, 1)),
        ("game overflow", [players], lambda: PyPokerGame(players, 2**63, 1)),
        ("game empty", [], lambda: PyPokerGame([], 5, 1)),
        ("advance", [game, text], lambda: game.advance(text)),
        ("advance unparsable", [game], lambda: game.advance("JUMP")),
        ("advance not text", [game, balance], lambda: game.advance(balance)),
        ("advance surrogate", [game, surrogate], lambda: game.advance(surrogate)),
        ("advance keyword", [game, text], lambda: game.advance(action=text)),
        ("advance finished", [finished, text], lambda: finished.advance(text)),
        ("advance lone", [lone], lambda: lone.advance("CALL")),
        ("is_finished", [game], game.is_finished),
        ("get_players", [game], game.get_players),
        ("get_players finished", [finished], finished.get_players),
        ("get_environment", [game], game.get_environment),
        ("get_environment finished", [finished], finished.get_environment),
        ("get_environment lone", [lone], lone.get_environment),
        ("no-argument method given one", [game, text], lambda: game.get_players(text)),
        (
            "environment getters",
            [env],
            lambda: [getattr(env, p) for p in dir(type(env)) if not p.startswith("_")],
        ),
        (
            "dealt player getters",
            [current],
            lambda: (current.player_id, current.hand, current.remaining_balance),
        ),
        (
            "visible player getters",
            [visible],
            lambda: (visible.player_id, visible.committed_balance),
        ),
        ("history entry getters", [entry], lambda: (entry.player_id, entry.action)),
        ("no constructor", [], lambda: type(env)(1, x=2)),
        ("internal failure caught", [InternalFailure], lambda: lone.advance("FOLD")),
    ]


CASES = cases()


@pytest.mark.parametrize(("label", "case"), [(c[0], i) for i, c in enumerate(CASES)])
def test_calls_leave_every_count_as_it_was(label: str, case: int):
    _, watched, call = cases()[case]
    watched = [*watched, *CLASSES]

    def run() -> None:
        with contextlib.suppress(*EXPECTED, InternalFailure):
            call()

    for _ in range(3):  # the first calls may create what stays cached for good
        run()
    gc.collect()
    before = [sys.getrefcount(obj) for obj in watched]
    for _ in range(200):
        run()
    gc.collect()
    assert [sys.getrefcount(obj) for obj in watched] == before, label


def instances(obj: Any) -> Counter[type]:
    """The module's instances held by obj or by the lists and tuples in it, by class. (No instance
    holds another: an observation makes its player to act anew on every read.)"""
    found: Counter[type] = Counter()
    if isinstance(obj, list | tuple):
        for item in obj:
            found += instances(item)
    elif type(obj) in CLASSES:
        found[type(obj)] += 1
    return found


def test_results_are_owned_by_the_caller_alone():
    game = PyPokerGame([PyPokerPlayerInfo("a", 100), PyPokerPlayerInfo("b", 100)], 5, 42)
    game.advance("CALL")
    game.advance("RAISE 10")
    env = game.get_environment()
    fresh: list[Any] = [
        env.table_cards,
        game.get_environment().current_player,
        env.current_player.hand,
        env.player_states,
        env.player_states[0],
        env.game_history,
        env.game_history[1],
        env.game_history[1][0],
        game.get_environment(),
        game.get_players(),
        game.get_players()[1],
        game.get_players()[1][0],
        PyPokerPlayerInfo("x" * 30, 2**32 - 1),  # fits the 32-bit build too
        PyPokerGame([PyPokerPlayerInfo("a", 1)], 0, BIG),
    ]
    # Held by `fresh` and by getrefcount's own argument, and by nothing inside the module but the
    # pool of card lists (the first and third), which may keep one to refill once it is let go.
    counts = [sys.getrefcount(fresh[i]) for i in range(len(fresh))]
    assert counts[0] in (2, 3) and counts[2] in (2, 3)
    assert counts[:0] + counts[1:2] + counts[3:] == [2] * (len(fresh) - 2)

    # Every instance dies with its last reference and gives its reference to the class back.
    found = sum((instances(obj) for obj in fresh), Counter())
    assert set(found) == set(CLASSES)
    held = [found[cls] for cls in CLASSES]
    del found
    # Garbage that earlier tests in this process left would otherwise die in the collection below.
    gc.collect()
    before = [sys.getrefcount(CLASSES[i]) for i in range(len(CLASSES))]
    del fresh
    gc.collect()
    after = [sys.getrefcount(CLASSES[i]) for i in range(len(CLASSES))]
    assert after == [b - h for b, h in zip(before, held, strict=True)]
