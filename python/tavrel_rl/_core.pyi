"""The native part of tavrel_rl: game states, the evaluator and equity."""

from collections.abc import Sequence
from enum import IntEnum
from typing import Self, final

__all__ = ["Action", "State", "evaluate", "equity"]  # noqa: RUF022 - the order of registration

# Cards are the engine's two-character texts, suit first: "SA" (Ace of Spades), "DX" (Ten of
# Diamonds), "H2".

class Action(IntEnum):
    FOLD = 0
    CALL = 1
    RAISE_MIN = 2
    RAISE_HALF_POT = 3
    RAISE_POT = 4
    ALL_IN = 5

@final
class State:
    def __new__(
        cls,
        stacks: Sequence[int],
        minimum_bet: int,
        seed: int,
        *,
        player_ids: Sequence[str] | None = None,
        hole_cards: Sequence[Sequence[str | None] | None] | None = None,
        board: Sequence[str | None] | None = None,
    ) -> Self: ...
    def num_players(self) -> int: ...
    def current_player(self) -> int | None: ...
    def is_terminal(self) -> bool: ...

def evaluate(cards: Sequence[str]) -> tuple[int, str]:
    """The best hand of 2 to 7 distinct cards as (rank, category), in this game's order."""

def equity(
    hands: Sequence[Sequence[str]],
    board: Sequence[str] | None = (),
    dead: Sequence[str] | None = (),
    samples: int | None = None,
    seed: int = 0,
) -> list[float]:
    """Each hand's share of the pot over the boards to come: exact, or seeded Monte Carlo."""
