"""What the environment adapters share: the spaces of a table and the checks of its settings.

Everything here reads the native state; no betting rule is known in Python.
"""

from __future__ import annotations

import functools
import operator
from typing import Any

import numpy as np

from tavrel_rl._core import (
    MAX_PLAYERS,
    MIN_PLAYERS,
    Action,
    State,
    observation_layout,
    observation_size,
)

ACTIONS = len(Action)
# observation_layout, made once per table size; read-only, since every caller shares it.
layout = functools.cache(observation_layout)


def check_table(num_players: int, stack: int, minimum_bet: int) -> tuple[int, int, int]:
    """The settings as exact integers, or a ValueError that names the first one that is wrong."""
    num_players, stack, minimum_bet = (
        operator.index(value) for value in (num_players, stack, minimum_bet)
    )
    if not MIN_PLAYERS <= num_players <= MAX_PLAYERS:
        message = f"num_players must be between {MIN_PLAYERS} and {MAX_PLAYERS}, not {num_players}"
        raise ValueError(message)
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
    slices = layout(num_players)
    for name in ("expected_bet", "minimum_bet", "owed"):
        high[slices[name]] = max(1.0, 2 * minimum_bet / least_chips)
    return high


def widen(tensor: np.ndarray, seats: int, width: int) -> np.ndarray:
    """The tensor of a hand of `seats` seats in the layout of `width` seats: the hand's seats
    first in every per-seat slice, the empty seats after them 0. Sessions keep one observation
    shape while players leave."""
    if seats == width:
        return tensor
    wide = np.zeros(observation_size(width), dtype=np.float32)
    wide_layout = layout(width)
    for name, narrow in layout(seats).items():
        start = wide_layout[name].start
        wide[start : start + narrow.stop - narrow.start] = tensor[narrow]
    return wide


def tensor_of(state: State, seat: int) -> np.ndarray:
    """The observation of `seat` as a new float32 array (written in place: no copy)."""
    tensor = np.empty(observation_size(state.num_players()), dtype=np.float32)
    state.observation_tensor(seat, tensor)
    return tensor


def mask_of(state: State) -> np.ndarray:
    """The legal actions of the player to act as 0/1 int8, the dtype Gymnasium's sampling takes."""
    return np.array(state.legal_actions_mask(), dtype=np.int8)


def action_index(action: Any) -> int:
    """An action as the index of a tavrel_rl.Action: any integer, numpy's included; not a float,
    which would hide a policy that outputs scores, nor a bool."""
    if isinstance(action, bool):
        raise TypeError("an action is an integer index of tavrel_rl.Action, not a bool")
    try:
        return operator.index(action)
    except TypeError:
        raise TypeError(
            f"an action is an integer index of tavrel_rl.Action, not {type(action).__name__}"
        ) from None
