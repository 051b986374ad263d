"""Helpers shared by the game tests: what this build is, plain-value records of what a game reports,
a reference model of the betting rules written from the rules alone, an independent hand ranking,
and random play."""

from __future__ import annotations

import contextlib
import random
from collections import Counter, deque
from collections.abc import Iterator
from dataclasses import dataclass
from itertools import combinations, pairwise
from typing import Any, NamedTuple

import pytest
from tavrel import PyPokerGame, PyPokerPlayerInfo

SUITS = "HDCS"
VALUES = "23456789XJQKA"
ALL_CARDS = {suit + value for suit in SUITS for value in VALUES}


# --- what this build is --------------------------------------------------------------------------


def _amount_max() -> int:
    # The 32-bit build narrows every amount; nothing else tells the two builds apart from Python.
    try:
        PyPokerPlayerInfo("probe", 2**32)
    except OverflowError:
        return 2**32 - 1
    return 2**64 - 1


def _internal_failure() -> type[BaseException]:
    # tavrel does not export the class; a game without players, which the engine cannot seat,
    # raises it.
    try:
        PyPokerGame([], 5, 42)
    except BaseException as failure:
        return type(failure)
    raise AssertionError("a game without players was created")


AMOUNT_MAX = _amount_max()
InternalFailure = _internal_failure()


def make_game(balances: list[int], minimum_bet: int, seed: int = 42) -> PyPokerGame:
    players = [PyPokerPlayerInfo(f"P{i}", b) for i, b in enumerate(balances, start=1)]
    return PyPokerGame(players, minimum_bet, seed)


@contextlib.contextmanager
def raises_internal_failure(message: str) -> Iterator[None]:
    with pytest.raises(BaseException) as info:
        yield
    assert type(info.value).__name__ == "InternalFailure"
    assert not isinstance(info.value, Exception)
    assert str(info.value) == message


# --- plain-value records -------------------------------------------------------------------------


def dealt(player: Any) -> tuple[str, int, int, list[str]]:
    return (player.player_id, player.remaining_balance, player.committed_balance, player.hand)


def environment(env: Any) -> dict[str, Any]:
    return {
        "table_cards": env.table_cards,
        "current_player": dealt(env.current_player),
        "player_states": [
            (p.player_id, p.remaining_balance, p.committed_balance) for p in env.player_states
        ],
        "game_history": [
            [(h.player_id, h.action) for h in entries] for entries in env.game_history
        ],
        "pot": env.pot,
        "minimum_bet": env.minimum_bet,
        "expected_bet": env.expected_bet,
    }


def observe(game: PyPokerGame) -> dict[str, Any]:
    """Everything a game with at least two players reports, as plain values."""
    in_hand, others = game.get_players()
    record: dict[str, Any] = {
        "finished": game.is_finished(),
        "in_hand": [dealt(p) for p in in_hand],
        "players": [(p.player_id, p.balance) for p in others],
    }
    try:
        record["environment"] = environment(game.get_environment())
    except ValueError as error:
        record["environment"] = str(error)
    return record


class Table(NamedTuple):
    """A running game without its card texts: who acts, the others, history, amounts, card count."""

    current: tuple[str, int, int]
    others: list[tuple[str, int, int]]
    history: list[list[tuple[str, str]]]
    pot: int
    expected_bet: int
    cards: int


class Final(NamedTuple):
    """A finished game: the players left in the hand and the folded players, in the game's order."""

    in_hand: list[tuple[str, int, int]]
    folded: list[tuple[str, int]]


def summary(game: PyPokerGame) -> Table | Final:
    if game.is_finished():
        in_hand, folded = game.get_players()
        return Final(
            [(p.player_id, p.remaining_balance, p.committed_balance) for p in in_hand],
            [(p.player_id, p.balance) for p in folded],
        )
    values = environment(game.get_environment())
    return Table(
        values["current_player"][:3],
        values["player_states"],
        values["game_history"],
        values["pot"],
        values["expected_bet"],
        len(values["table_cards"]),
    )


# --- hand ranking --------------------------------------------------------------------------------


def card_key(text: str) -> tuple[int, int]:
    """Cards order by value first, then suit (hearts lowest, spades highest)."""
    return (VALUES.index(text[1]) + 2, SUITS.index(text[0]))


def classify(cards: list[tuple[int, int]]) -> tuple[Any, ...]:
    ordered = sorted(cards)
    high = ordered[-1]
    if len(ordered) == 5:
        # Only the Ace above the King links values: A-2-3-4-5 is no straight.
        consecutive = all(b[0] == a[0] + 1 for a, b in pairwise(ordered))
        one_suit = len({suit for _, suit in ordered}) == 1
        if one_suit and consecutive:
            return (9, high)
        if one_suit:
            return (6, high)
        if consecutive:
            return (5, high)
    groups = sorted((count, value) for value, count in Counter(v for v, _ in ordered).items())
    top_count, top_value = groups[-1]
    next_count, next_value = groups[-2] if len(groups) > 1 else (0, 0)
    if top_count == 1:
        return (1, high)
    if top_count == 2:
        return (3, top_value, next_value, high) if next_count == 2 else (2, top_value, high)
    if top_count == 3:
        return (7, top_value, next_value) if next_count == 2 else (4, top_value, high)
    return (8, top_value, high)


def best_hand(hole: list[str], table: list[str]) -> tuple[Any, ...]:
    cards = [card_key(c) for c in [*table, *hole]]
    return max(classify(list(chosen)) for chosen in combinations(cards, min(len(cards), 5)))


# --- reference model of the betting rules --------------------------------------------------------


@dataclass
class Seat:
    player_id: str
    remaining: int
    committed: int
    share: int


class Model:
    """The turn order, amounts and history of one game, computed from the rules without the module.

    It knows no cards: the showdown takes the hands and table cards that the module dealt."""

    def __init__(self, players: list[tuple[str, int]], minimum_bet: int) -> None:
        seats = []
        for index, (player_id, balance) in enumerate(players):
            multiplier = 2 if index == 0 else 1 if index == len(players) - 1 else 0
            blind = min(multiplier * minimum_bet, balance)
            seats.append(Seat(player_id, balance - blind, blind, blind))
        self.pending = deque(seats)
        self.visited = deque([self.pending.popleft()])
        self.removed: list[Seat] = []
        self.pot = sum(seat.committed for seat in seats)
        self.expected_bet = 2 * minimum_bet
        self.minimum_bet = minimum_bet
        self.history: list[list[tuple[str, str]]] = [[]]
        self.finished = False

    def apply(self, kind: str, amount: int = 0) -> None:
        seat = self.pending.popleft()
        entries = self.history[-1]
        if kind == "CALL":
            owed = self.expected_bet - seat.committed
            if owed:
                paid = min(owed, seat.remaining)
                seat.share = self.pot
                seat.remaining -= paid
                seat.committed += paid
                self.pot += paid
            self.visited.append(seat)
            entries.append((seat.player_id, "CALL"))
        elif kind == "RAISE":
            need = self.expected_bet + amount - seat.committed
            if amount < self.minimum_bet or need > seat.remaining:
                self.removed.append(seat)
                entries.append((seat.player_id, "FOLD"))
            else:
                seat.remaining -= need
                seat.committed = self.expected_bet + amount
                self.expected_bet += amount
                self.pot += need
                seat.share = self.pot
                self.visited.append(seat)
                entries.append((seat.player_id, f"RAISE {amount}"))
                self.pending.extend(self.visited)
                self.visited.clear()
        else:
            self.removed.append(seat)
            entries.append((seat.player_id, "FOLD"))

        if len(self.pending) + len(self.visited) == 1:
            self.finished = True
        elif not self.pending:
            self.pending.extend(self.visited)
            self.visited.clear()
            if len(self.history) == 4:
                self.finished = True
            else:
                self.history.append([])

    def in_play(self) -> list[Seat]:
        return [*self.pending, *self.visited]

    def table(self) -> Table:
        current, *others = self.in_play()
        return Table(
            (current.player_id, current.remaining, current.committed),
            [(s.player_id, s.remaining, s.committed) for s in others],
            [list(entries) for entries in self.history],
            self.pot,
            self.expected_bet,
            [0, 3, 4, 5][len(self.history) - 1],
        )

    def players(self) -> list[tuple[str, int]]:
        return [(s.player_id, s.remaining) for s in self.in_play()]

    def showdown(self, hands: list[list[str]], table_cards: list[str]) -> Final:
        in_play = self.in_play()
        ranks = [best_hand(hand, table_cards) for hand in hands]
        winners = [seat for seat, rank in zip(in_play, ranks, strict=True) if rank == max(ranks)]
        total = sum(w.share for w in winners)
        for winner in winners:
            winner.remaining += (
                self.pot * winner.share // total if total else self.pot // len(winners)
            )
        return Final(
            [(s.player_id, s.remaining, 0) for s in in_play],
            [(s.player_id, s.remaining) for s in self.removed],
        )


# --- random play ---------------------------------------------------------------------------------

SPELLINGS = {
    "CALL": ["CALL", "call", " Call\n"],
    "FOLD": ["FOLD", "fold", "\tFold "],
    "RAISE": ["RAISE {}", "raise\t{}", "Raise  +{}", "RAISE 0{} extra"],
}


def random_action(rng: random.Random, env: Any, calm: bool = False) -> tuple[str, str, int]:
    """An action for the player to act, as (text, kind, amount); raises are sometimes too small or
    too dear on purpose. With calm set, only calls and folds, so that every game comes to an end."""
    me = env.current_player
    owed = env.expected_bet - me.committed_balance
    roll = rng.random()
    if roll < 0.12:
        kind, amount = "FOLD", 0
    elif roll < 0.7 or calm:
        kind, amount = "CALL", 0
    else:
        top = me.remaining_balance - owed  # the largest raise the player can pay
        minimum = env.minimum_bet
        choices = [minimum, minimum + rng.randrange(3 * minimum + 2), max(minimum - 1, 0), 0]
        if top >= 0:
            choices += [top, top + 1, rng.randrange(top + 1)]
        kind, amount = "RAISE", rng.choice(choices)
    text = rng.choice(SPELLINGS[kind]).format(amount)
    return text, kind, amount


def random_setup(rng: random.Random, top: int) -> tuple[list[PyPokerPlayerInfo], int, int]:
    """Players, minimum bet and seed for a random game; every few games the amounts run up to the
    top of the range, where pot times pot weight no longer fits an amount."""
    count = rng.randint(2, 8)
    if rng.random() < 0.2:
        share = top // count
        balances = [share - rng.randrange(min(share, 1000)) for _ in range(count)]
        minimum_bet = rng.choice([1, share // 10, share // 3])
    else:
        balances = [rng.choice([0, 5, 15, 100, 250, rng.randrange(2000)]) for _ in range(count)]
        minimum_bet = rng.choice([0, 1, 5, 10, 10, 25])
    players = [PyPokerPlayerInfo(f"p{i}", b) for i, b in enumerate(balances)]
    return players, minimum_bet, rng.getrandbits(64)
