"""What the environment adapters share: the spaces of a table and the checks of its settings.

Everything here reads the native state; no betting rule is known in Python.
"""

from __future__ import annotations

import operator

import numpy as np

from tavrel_rl._core import Action, State, observation_size

ACTIONS = len(Action)
# The tensor's layout (docs/rl.md): shared slices, then five slices of one value per seat, then four
# values for the table.
_PER_SEAT_SLICES = 5
_TABLE_VALUES = 4
_SHARED = observation_size(2) - 2 * _PER_SEAT_SLICES - _TABLE_VALUES


def check_table(num_players: int, stack: int, minimum_bet: int) -> tuple[int, int, int]:
    """The settings as exact integers, or a ValueError that names the first one that is wrong."""
    num_players, stack, minimum_bet = (
        operator.index(value) for value in (num_players, stack, minimum_bet)
    )
    if not 2 <= num_players <= 23:
        raise ValueError(f"num_players must be between 2 and 23, not {num_players}")
    if stack < 1:
        raise ValueError(f"stack must be at least 1 chip, not {stack}")
    if minimum_bet < 0:
        raise ValueError(f"minimum_bet must not be negative, not {minimum_bet}")
    # Creating one game checks what only the engine knows (the range of its amounts).
    State([stack] * num_players, minimum_bet, 0)
    return num_players, stack, minimum_bet


def observation_high(num_players: int, least_chips: int, minimum_bet: int) -> np.ndarray:
    """Upper bounds of the observation tensor at a table that holds at least `least_chips` chips.

    Chips are fractions of the chips at the table, so most entries stay within 1. The bet level
    starts at twice the minimum bet whatever the blinds could pay, so the last three table values
    (the bet level, the minimum bet and what the player owes) can pass 1 at a table of short
    stacks.
    """
    high = np.ones(observation_size(num_players), dtype=np.float32)
    high[-3:] = max(1.0, 2 * minimum_bet / least_chips)
    return high


def widen(tensor: np.ndarray, seats: int, width: int) -> np.ndarray:
    """The tensor of a hand of `seats` seats in the layout of `width` seats: the hand's seats
    first in every per-seat slice, the empty seats after them 0. Sessions keep one observation
    shape while players leave."""
    if seats == width:
        return tensor
    wide = np.zeros(observation_size(width), dtype=np.float32)
    wide[:_SHARED] = tensor[:_SHARED]
    for block in range(_PER_SEAT_SLICES):
        narrow, start = _SHARED + block * seats, _SHARED + block * width
        wide[start : start + seats] = tensor[narrow : narrow + seats]
    wide[-_TABLE_VALUES:] = tensor[-_TABLE_VALUES:]
    return wide


def tensor_of(state: State, seat: int) -> np.ndarray:
    """The observation of `seat` as a new float32 array (written in place: no copy)."""
    tensor = np.empty(observation_size(state.num_players()), dtype=np.float32)
    state.observation_tensor(seat, tensor)
    return tensor


def mask_of(state: State) -> np.ndarray:
    """The legal actions of the player to act as 0/1 int8, the dtype Gymnasium's sampling takes."""
    return np.array(state.legal_actions_mask(), dtype=np.int8)
