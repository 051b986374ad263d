"""The Gymnasium vector env: the learner's episodes against single States played the same way, the
spaces and autoreset contract that vector-aware code relies on, and the refusals."""

from __future__ import annotations

import pytest

gymnasium = pytest.importorskip("gymnasium")
np = pytest.importorskip("numpy")
from tavrel_rl import State  # noqa: E402
from tavrel_rl.gymnasium_vector import HoldemVectorEnv  # noqa: E402

STACK = 30
MINIMUM_BET = 1


def first_legal(obs, mask, player, rng):
    """Fold when something is owed, else check: a policy a reference State can replay."""
    return mask.argmax(axis=1)


def test_learner_episodes_match_states_played_the_same_way():
    seat, players, tables = 1, 3, 6  # seat 1 acts first before the flop: every hand reaches it
    env = HoldemVectorEnv(tables, players, STACK, MINIMUM_BET, seat, first_legal, num_threads=2)
    obs, info = env.reset(seed=5)
    rng = np.random.default_rng(1)

    def dealt(game_seed) -> State:
        state = State([STACK] * players, MINIMUM_BET, int(game_seed))
        play_opponents(state)
        return state

    def play_opponents(state: State) -> None:
        while not state.is_terminal() and state.current_player() != seat:
            state.apply_action(int(np.argmax(state.legal_actions_mask())))

    games = [dealt(s) for s in info["game_seed"]]
    episodes = 0
    for _ in range(60):
        for i, game in enumerate(games):
            assert obs[i].tolist() == game.observation_tensor(seat).tolist()
            assert info["mask"][i].tolist() == [bool(b) for b in game.legal_actions_mask()]
        actions = (rng.random(info["mask"].shape) * info["mask"]).argmax(axis=1)
        obs, reward, terminated, truncated, info = env.step(actions)
        assert not truncated.any() and not info["unplayed_reward"].any()
        for i, game in enumerate(games):
            game.apply_action(int(actions[i]))
            play_opponents(game)
            assert terminated[i] == game.is_terminal()
            assert reward[i] == (game.returns()[seat] if game.is_terminal() else 0)
            if game.is_terminal():
                episodes += 1
                assert info["_final_obs"][i]
                assert info["final_obs"][i].tolist() == game.observation_tensor(seat).tolist()
                games[i] = dealt(info["game_seed"][i])
    assert episodes > tables


def test_gymnasium_contract():
    env = HoldemVectorEnv(4, num_players=6, stack=200, seat=2)
    assert env.metadata["autoreset_mode"] == gymnasium.vector.AutoresetMode.SAME_STEP
    obs, info = env.reset(seed=11)
    assert env.observation_space.contains(obs)
    assert env.action_space.shape == (4,) and env.single_action_space.n == 6
    assert np.array_equal(env.action_masks(), info["mask"])
    first = obs.copy()
    same = HoldemVectorEnv(4, num_players=6, stack=200, seat=2)
    again, _ = same.reset(seed=11)
    assert np.array_equal(again, first)  # one seed, one sequence of tables and opponents
    step = env.step(env.action_masks().argmax(axis=1))
    assert step[0] is not obs and np.array_equal(obs, first)  # copies by default
    # A vector-aware wrapper sees the episodes end.
    stats = gymnasium.wrappers.vector.RecordEpisodeStatistics(env)
    _, info = stats.reset(seed=2)
    rng = np.random.default_rng(0)
    for _ in range(200):
        _, _, terminated, _, info = stats.step((rng.random((4, 6)) * info["mask"]).argmax(axis=1))
        if terminated.any():
            assert info["_episode"].tolist() == terminated.tolist()
            break
    else:
        pytest.fail("no episode ended")
    stats.close()
    assert env.closed and env._env.closed


def test_hands_that_never_reach_the_learner_are_no_episodes():
    # Heads-up with the learner in seat 0, the big blind: seat 1 acts first and may fold at once.
    def folds_often(obs, mask, player, rng):
        return np.where((rng.random(len(mask)) < 0.5) & mask[:, 0], 0, 1)

    env = HoldemVectorEnv(8, 2, STACK, MINIMUM_BET, 0, folds_often)
    _, info = env.reset(seed=3)
    unplayed = info["unplayed_reward"].copy()
    for _ in range(30):
        _, _, _, _, info = env.step(np.ones(8, dtype=np.int64))
        unplayed += info["unplayed_reward"]
    # Each such hand wins the learner the small blind.
    assert unplayed.sum() > 0 and (unplayed % MINIMUM_BET == 0).all()

    def always_folds(obs, mask, player, rng):
        return np.where(mask[:, 0], 0, 1)

    with pytest.raises(RuntimeError, match="never plays"):
        HoldemVectorEnv(1, 2, STACK, MINIMUM_BET, 0, always_folds).reset(seed=0)


def test_refusals():
    with pytest.raises(ValueError, match="seat"):
        HoldemVectorEnv(2, num_players=3, seat=3)
    with pytest.raises(ValueError, match="stack"):
        HoldemVectorEnv(2, stack=0)
    env = HoldemVectorEnv(3, num_players=3, seat=1)
    with pytest.raises(RuntimeError, match="reset"):
        env.step(np.ones(3, dtype=np.int64))
    with pytest.raises(TypeError, match="one int"):
        env.reset(seed=[1, 2, 3])
    with pytest.raises(ValueError, match="options"):
        env.reset(options={"reset_mask": np.ones(3, dtype=bool)})
    _, info = env.reset(seed=4)
    twin = HoldemVectorEnv(3, num_players=3, seat=1)
    twin.reset(seed=4)
    mask = info["mask"]
    illegal = mask.argmax(axis=1)
    illegal[0] = 6 if mask[0].all() else int(np.flatnonzero(~mask[0])[0])
    with pytest.raises(ValueError, match=r"actions\[0\]"):
        env.step(illegal)
    legal = mask.argmax(axis=1)
    assert np.array_equal(env.step(legal)[0], twin.step(legal)[0])

    def cheats(obs, mask, player, rng):
        return np.full(len(mask), 6)

    cheated = HoldemVectorEnv(2, num_players=3, seat=0, opponent=cheats)
    with pytest.raises(ValueError, match="opponent policy"):
        cheated.reset(seed=1)
    with pytest.raises(RuntimeError, match="reset"):
        cheated.step(np.ones(2, dtype=np.int64))
