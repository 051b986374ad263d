"""tavrel's Hold'em as an OpenSpiel game (``pip install tavrel[openspiel]``).

Importing this module registers ``python_tavrel`` with pyspiel::

    import pyspiel
    import tavrel_rl.openspiel

    game = pyspiel.load_game("python_tavrel", {"players": 3, "stack": 50, "minimum_bet": 1})

Parameters: ``players`` (2 to 23), ``stack`` (everybody's starting chips) and ``minimum_bet`` (the
small blind, half the big blind and the smallest raise). Player actions are the six
``tavrel_rl.Action`` values; utilities are chips won or lost.

The game is general-sum: when a tie splits a pot unevenly, the odd chips go to nobody, so the
returns of a game do not always add up to zero.

Chance is explicit: chance nodes deal the cards one at a time, uniformly among those not dealt
yet, numbered as the observation tensor numbers them, ``(value - 2) * 4 + suit``. The whole deal
comes first, the hole cards seat by seat and then the five table cards, before the first bet.
Dealing the table cards early changes nothing a player can tell: every order of dealing without
replacement gives each card the same distribution, and no information state shows a table card
before the betting reaches it. It keeps every betting decision on the native state, which deals
the table from the cards it is given.

Information states are ``State.information_state_string``; observation tensors are
``State.observation_tensor`` (they show the current betting round, not the whole history).
"""

from __future__ import annotations

from typing import Any

import numpy as np
import pyspiel

from tavrel_rl import Action, State, observation_size
from tavrel_rl._tables import ACTIONS, check_table

__all__ = ["TavrelGame", "TavrelState"]

_SUITS = "HDCS"
_VALUES = "23456789XJQKA"
# Card texts by index, the order of the observation tensor's one-hot card slices.
CARDS = tuple(suit + value for value in _VALUES for suit in _SUITS)
_DECK = frozenset(range(len(CARDS)))
_BOARD = 5

_DEFAULTS = {"players": 2, "stack": 100, "minimum_bet": 1}

_GAME_TYPE = pyspiel.GameType(
    short_name="python_tavrel",
    long_name="Python tavrel Hold'em",
    dynamics=pyspiel.GameType.Dynamics.SEQUENTIAL,
    chance_mode=pyspiel.GameType.ChanceMode.EXPLICIT_STOCHASTIC,
    information=pyspiel.GameType.Information.IMPERFECT_INFORMATION,
    utility=pyspiel.GameType.Utility.GENERAL_SUM,
    reward_model=pyspiel.GameType.RewardModel.TERMINAL,
    max_num_players=23,
    min_num_players=2,
    provides_information_state_string=True,
    provides_information_state_tensor=False,
    provides_observation_string=True,
    provides_observation_tensor=True,
    parameter_specification=_DEFAULTS,
)


def _longest_game(players: int, stack: int, minimum_bet: int) -> int:
    """An upper bound on the player actions of a game.

    Every accepted raise lifts the bet level by at least max(minimum_bet, 1) chips and the level
    never passes the largest stack; each raise is followed by at most one action of every other
    player, and each betting round without a raise takes at most one action per player.
    """
    raises = max(0, stack - 2 * minimum_bet) // max(minimum_bet, 1)
    return players * (4 + raises)


class TavrelGame(pyspiel.Game):
    """python_tavrel: see the module's documentation."""

    def __init__(self, params: dict[str, Any] | None = None) -> None:
        settings = _DEFAULTS | (params or {})
        players, stack, minimum_bet = check_table(
            settings["players"], settings["stack"], settings["minimum_bet"]
        )
        if 2 * players + _BOARD > len(CARDS):
            raise ValueError(f"players must be at most 23, not {players}")
        self.stacks = [stack] * players
        self.minimum_bet = minimum_bet
        info = pyspiel.GameInfo(
            num_distinct_actions=ACTIONS,
            max_chance_outcomes=len(CARDS),
            num_players=players,
            min_utility=-float(stack),
            max_utility=float((players - 1) * stack),
            max_game_length=_longest_game(players, stack, minimum_bet),
        )
        super().__init__(_GAME_TYPE, info, settings)

    def new_initial_state(self) -> TavrelState:
        return TavrelState(self)

    def make_py_observer(
        self,
        iig_obs_type: pyspiel.IIGObservationType | None = None,
        params: dict[str, Any] | None = None,
    ) -> TavrelObserver:
        return TavrelObserver(
            iig_obs_type or pyspiel.IIGObservationType(perfect_recall=False),
            params,
            self.num_players(),
        )


class TavrelState(pyspiel.State):
    """One game: chance deals every card, then the native ``tavrel_rl.State`` plays it."""

    def __init__(self, game: TavrelGame) -> None:
        super().__init__(game)
        self._players = game.num_players()
        self._stacks = game.stacks
        self._minimum_bet = game.minimum_bet
        self._dealt: list[int] = []  # card indices, in the order chance dealt them
        self._native: State | None = None

    @property
    def native(self) -> State | None:
        """The native state once every card is dealt, else None."""
        return self._native

    def current_player(self) -> int:
        if self._native is None:
            return pyspiel.PlayerId.CHANCE
        seat = self._native.current_player()
        return pyspiel.PlayerId.TERMINAL if seat is None else seat

    def _legal_actions(self, player: int) -> list[int]:
        assert self._native is not None, "chance acts while the cards are dealt"
        return [int(action) for action in self._native.legal_actions()]

    def chance_outcomes(self) -> list[tuple[int, float]]:
        left = sorted(_DECK.difference(self._dealt))
        chance = 1.0 / len(left)
        return [(card, chance) for card in left]

    def _apply_action(self, action: int) -> None:
        if self._native is not None:
            self._native.apply_action(action)
            return
        self._dealt.append(action)
        holes = 2 * self._players
        if len(self._dealt) == holes + _BOARD:
            cards = [CARDS[card] for card in self._dealt]
            hole_cards = [cards[i : i + 2] for i in range(0, holes, 2)]
            self._native = State(
                self._stacks, self._minimum_bet, 0, hole_cards=hole_cards, board=cards[holes:]
            )

    def _action_to_string(self, player: int, action: int) -> str:
        if player == pyspiel.PlayerId.CHANCE:
            return f"Deal {CARDS[action]}"
        return Action(action).name

    def is_terminal(self) -> bool:
        return self._native is not None and self._native.is_terminal()

    def returns(self) -> list[float]:
        if self._native is None or not self._native.is_terminal():
            return [0.0] * self._players
        return [float(chips) for chips in self._native.returns()]

    def __str__(self) -> str:
        deal = " ".join(CARDS[card] for card in self._dealt)
        if self._native is None:
            return f"dealing: {deal}"
        # The deal names the table cards still to come, which the native text leaves out.
        return f"{self._native}\ndeal: {deal}"


class TavrelObserver:
    """What one player knows: its information state string and its observation tensor.

    Perfect recall gives the string only (the tensor shows the current round, not the history);
    otherwise both. While chance is still dealing, a player knows its own hole cards so far.
    """

    def __init__(
        self, iig_obs_type: pyspiel.IIGObservationType, params: dict | None, players: int
    ) -> None:
        if params:
            raise ValueError(f"python_tavrel observations take no parameters, not {params}")
        if (
            iig_obs_type.private_info != pyspiel.PrivateInfoType.SINGLE_PLAYER
            or not iig_obs_type.public_info
        ):
            raise ValueError(
                "python_tavrel observes as one player with the public information only"
            )
        self._players = players
        if iig_obs_type.perfect_recall:
            self.tensor = None
            self.dict: dict[str, np.ndarray] = {}
        else:
            self.tensor = np.zeros(observation_size(players), dtype=np.float32)
            self.dict = {"observation": self.tensor}

    def set_from(self, state: TavrelState, player: int) -> None:
        if self.tensor is None:
            return
        if state.native is not None:
            state.native.observation_tensor(player, self.tensor)
            return
        self.tensor.fill(0.0)
        for card in state._dealt[2 * player : 2 * player + 2]:
            self.tensor[card] = 1.0

    def string_from(self, state: TavrelState, player: int) -> str:
        if state.native is not None:
            return state.native.information_state_string(player)
        own = ",".join(CARDS[card] for card in state._dealt[2 * player : 2 * player + 2])
        return f"seat={player};dealing;hole={own}"


pyspiel.register_game(_GAME_TYPE, TavrelGame)
