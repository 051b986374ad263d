"""Stable-Baselines3 and sb3-contrib on the Gymnasium envs (they need torch)."""

from __future__ import annotations

import pytest

pytest.importorskip("stable_baselines3")
pytest.importorskip("sb3_contrib")

import gymnasium
import numpy as np
import tavrel_rl.gymnasium  # noqa: F401 (registers the ids)
from rl_docs import run_example
from stable_baselines3.common.env_checker import check_env
from stable_baselines3.common.env_util import make_vec_env
from tavrel_rl import observation_size


@pytest.fixture(autouse=True)
def _sb3_logs_in_the_test_folder(monkeypatch, tmp_path):
    # Every SB3 model makes a log folder, in the system's temp folder unless told otherwise.
    monkeypatch.setenv("SB3_LOGDIR", str(tmp_path / "sb3"))


@pytest.mark.parametrize("env_id, players", [("tavrel/HeadsUp-v0", 2), ("tavrel/Table-v0", 6)])
def test_check_env_and_make_vec_env_with_its_defaults(env_id, players):
    check_env(gymnasium.make(env_id).unwrapped)
    env = make_vec_env(env_id, n_envs=8, seed=0)  # asks for render_mode="rgb_array"
    obs = env.reset()
    assert obs.shape == (8, observation_size(players))
    frames = env.get_images()
    assert len(frames) == 8 and all(f.ndim == 3 and f.dtype == np.uint8 for f in frames)
    rng = np.random.default_rng(0)
    ended = 0
    for _ in range(60):
        masks = np.array(env.env_method("action_masks"))
        assert masks.shape == (8, 6) and masks.any(axis=1).all()
        obs, rewards, dones, infos = env.step((rng.random(masks.shape) * masks).argmax(axis=1))
        for done, reward, info in zip(dones, rewards, infos, strict=True):
            # SB3 resets an ended episode itself and keeps its last view.
            assert ("terminal_observation" in info) == done
            assert done or reward == 0
        ended += dones.sum()
    assert ended > 8
    env.close()


def test_documented_maskable_ppo_beats_random_play(capsys):
    example = run_example("from sb3_contrib import MaskablePPO")
    before, after = example["before"], example["after"]
    assert capsys.readouterr().out == (
        f"chips per hand against random play: random {before:+.2f}, trained {after:+.2f}\n"
    )
    # Over 3000 hands a chip per hand is several standard errors.
    assert after > before + 1.0
