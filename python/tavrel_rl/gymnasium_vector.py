"""tavrel's Hold'em as a Gymnasium vector environment (``pip install tavrel[gymnasium]``).

``HoldemVectorEnv`` is a ``gymnasium.vector.VectorEnv`` over ``tavrel_rl.VectorEnv``: ``num_envs``
tables stepped in one native call each time, a learner in the same seat at every table and the
other seats played by a vectorised opponent policy. An episode is one hand. The observation is the
learner's float32 observation tensor (the layout of ``State.observation_tensor``), the action an
index of ``tavrel_rl.Action`` per table, the reward the learner's chip change when its hand ends.

Hands restart in the step that ends them (``metadata["autoreset_mode"]`` is SAME_STEP):
``info["final_obs"]`` holds the learner's view of the ended hand in the rows that
``info["_final_obs"]`` marks. ``info["mask"]`` (and ``action_masks()``) holds the learner's legal
actions, ``info["game_seed"]`` the seed of each table's hand (``State(stacks, minimum_bet, seed)``
replays it). An action that is not legal raises ValueError and changes no table. A hand that ends
before the learner has anything to decide (the others fold round to it) is not an episode: it is
played out, and its chips are only counted in ``info["unplayed_reward"]``.

The opponent is a callable ``opponent(obs, mask, player, rng) -> actions`` over whole batches: the
views of the seats to act, their masks, those seats and the env's numpy generator; it returns one
action per table, of which only the rows where ``player`` is not the learner are played. Without
one, every opponent chooses uniformly among its legal actions.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

import gymnasium
import numpy as np
from gymnasium import spaces
from gymnasium.vector import AutoresetMode

from tavrel_rl import Action, VectorEnv
from tavrel_rl._tables import check_table, observation_high

__all__ = ["HoldemVectorEnv", "random_opponent"]

Opponent = Callable[[np.ndarray, np.ndarray, np.ndarray, np.random.Generator], np.ndarray]

_ACTIONS = len(Action)
_SKIP = -1
# Native steps within one learner step: every hand ends within a few dozen turns, so only an
# opponent that keeps ending hands before the learner may act comes near this.
_MOST_TURNS = 10_000


def random_opponent(
    obs: np.ndarray, mask: np.ndarray, player: np.ndarray, rng: np.random.Generator
) -> np.ndarray:
    """A uniform choice among each row's legal actions."""
    return (rng.random(mask.shape) * mask).argmax(axis=1)


class HoldemVectorEnv(gymnasium.vector.VectorEnv):
    """``num_envs`` tables of ``num_players`` seats with ``stack`` chips each, the learner in
    ``seat`` at every one.

    minimum_bet is the small blind, half the big blind and the smallest raise. num_threads native
    threads step the tables (the caller's included). With copy (the default) every observation
    returned is a new array; without it, the same read-only array is overwritten by each step.
    """

    metadata = {"autoreset_mode": AutoresetMode.SAME_STEP}  # noqa: RUF012

    def __init__(
        self,
        num_envs: int,
        num_players: int = 2,
        stack: int = 100,
        minimum_bet: int = 1,
        seat: int = 0,
        opponent: Opponent | None = None,
        num_threads: int = 1,
        copy: bool = True,
    ) -> None:
        num_players, stack, minimum_bet = check_table(num_players, stack, minimum_bet)
        if not 0 <= seat < num_players:
            raise ValueError(f"seat must be between 0 and {num_players - 1}, not {seat}")
        self._env = VectorEnv(
            num_envs, num_players, stack, minimum_bet, 0, num_threads, final_obs_seat=seat
        )
        self.num_envs = num_envs
        self.seat = seat
        self.opponent = random_opponent if opponent is None else opponent
        self.copy = copy
        size = self._env.observation_size
        high = observation_high(num_players, num_players * stack, minimum_bet)
        self.single_observation_space = spaces.Box(0.0, high, dtype=np.float32)
        self.observation_space = spaces.Box(0.0, np.tile(high, (num_envs, 1)), dtype=np.float32)
        self.single_action_space = spaces.Discrete(_ACTIONS)
        self.action_space = spaces.MultiDiscrete(np.full(num_envs, _ACTIONS))
        self._final_obs = np.zeros((num_envs, size), dtype=np.float32)
        self._seeded = False
        self._ready = False

    def reset(
        self, *, seed: int | None = None, options: dict[str, Any] | None = None
    ) -> tuple[np.ndarray, dict[str, Any]]:
        if options:
            raise ValueError(f"HoldemVectorEnv.reset() takes no options, got {sorted(options)}")
        if seed is not None and not isinstance(seed, int):
            raise TypeError("seed must be one int for all tables (or None)")
        super().reset(seed=seed)  # seeds self.np_random, which the opponents draw from
        if seed is None and not self._seeded:
            seed = int(self.np_random.integers(2**63))
        self._seeded = True
        self._ready = False
        obs, info = self._env.reset(seed=seed)
        none = np.zeros(self.num_envs, dtype=bool)
        no_rewards = np.zeros((self.num_envs, self._env.num_players))
        obs, info, _, _, unplayed = self._play(obs, no_rewards, none, info, none)
        self._ready = True
        return self._out(obs), self._info(info, unplayed)

    def step(
        self, actions: np.ndarray
    ) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, dict[str, Any]]:
        if not self._ready:
            raise RuntimeError("HoldemVectorEnv.step() needs a reset() first")
        # The learner is to act at every table; a refused action raises here and changes nothing.
        obs, rewards, terminated, _, info = self._env.step(np.asarray(actions))
        every = np.ones(self.num_envs, dtype=bool)
        obs, info, reward, ended, unplayed = self._play(obs, rewards, terminated, info, every)
        info = self._info(info, unplayed)
        info["final_obs"] = self._final_obs.copy() if self.copy else self._final_obs
        info["_final_obs"] = ended
        return self._out(obs), reward, ended, np.zeros(self.num_envs, dtype=bool), info

    def action_masks(self) -> np.ndarray:
        """The learner's legal actions per table (the method maskable agents look for)."""
        return self._mask.copy()

    def close_extras(self, **kwargs: Any) -> None:
        self._env.close()

    def _play(
        self,
        obs: np.ndarray,
        rewards: np.ndarray,
        terminated: np.ndarray,
        info: dict[str, Any],
        in_episode: np.ndarray,
    ) -> tuple[np.ndarray, dict[str, Any], np.ndarray, np.ndarray, np.ndarray]:
        """Plays the opponents until the learner is to act at every table, from the outputs of the
        last native call. `in_episode` marks the tables whose hand the learner has acted in: a hand
        that ends there ends the learner's episode; one that ends elsewhere was never the
        learner's. Returns the observation and info at the learner's turn, the learner's reward and
        which episodes ended, and the chips of the hands it never played."""
        in_episode = in_episode.copy()
        reward = np.zeros(self.num_envs)
        ended = np.zeros(self.num_envs, dtype=bool)
        unplayed = np.zeros(self.num_envs)
        for _ in range(_MOST_TURNS):
            if terminated.any():
                mine = rewards[:, self.seat]
                episode_end = terminated & in_episode
                reward[episode_end] = mine[episode_end]
                self._final_obs[episode_end] = info["final_obs"][episode_end]
                ended |= episode_end
                unplayed += np.where(terminated & ~in_episode, mine, 0.0)
                in_episode &= ~terminated
            waiting = info["player"] != self.seat
            if not waiting.any():
                self._mask = info["mask"]
                return obs, info, reward, ended, unplayed
            chosen = np.asarray(self.opponent(obs, info["mask"], info["player"], self.np_random))
            try:
                obs, rewards, terminated, _, info = self._env.step(
                    np.where(waiting, chosen, _SKIP).astype(np.int64)
                )
            except ValueError as error:
                # The learner's actions were played already: the tables cannot go on as they are.
                self._ready = False
                raise ValueError(f"the opponent policy chose an illegal action: {error}") from error
        self._ready = False
        raise RuntimeError(
            f"the opponents took {_MOST_TURNS} turns without letting the learner act: with this "
            "opponent and seat the learner never plays"
        )

    def _out(self, obs: np.ndarray) -> np.ndarray:
        return obs.copy() if self.copy else obs

    def _info(self, info: dict[str, Any], unplayed: np.ndarray) -> dict[str, Any]:
        result = {
            "mask": info["mask"].copy() if self.copy else info["mask"],
            "game_seed": info["game_seed"].copy(),
            "unplayed_reward": unplayed,
        }
        return result
