"""Cards by the observation tensor's numbering, and the 1,326 two-card hands."""

from __future__ import annotations

from itertools import combinations

import numpy as np

SUITS, VALUES = "HDCS", "23456789XJQKA"
# Index 4 * (value - 2) + suit, as the observation tensor numbers the cards.
CARDS = tuple(suit + value for value in VALUES for suit in SUITS)
INDEX = {card: number for number, card in enumerate(CARDS)}
HOLE, BOARD = slice(0, 52), slice(52, 104)  # one-hot slices of the tensor

# Every hand a player can hold, as two card indices per row.
HANDS = np.array(list(combinations(range(len(CARDS)), 2)), dtype=np.intp)


def cards_of(one_hot: np.ndarray) -> list[str]:
    """The card texts a one-hot slice of the tensor names."""
    return [CARDS[number] for number in np.flatnonzero(one_hot)]


def value(card: str) -> int:
    """2 to 14 (ace)."""
    return VALUES.index(card[1]) + 2
