"""Gymnasium's RecordVideo on the single and the vector env (needs moviepy, which brings ffmpeg)."""

from __future__ import annotations

import pytest

pytest.importorskip("moviepy")

import gymnasium
import numpy as np
import tavrel_rl.gymnasium  # noqa: F401 (registers the ids)


def test_record_video_writes_the_episodes_of_both_envs(tmp_path):
    single = gymnasium.wrappers.RecordVideo(
        gymnasium.make("tavrel/Table-v0", num_players=3, render_mode="rgb_array"),
        str(tmp_path / "single"),
        episode_trigger=lambda episode: True,
        disable_logger=True,
    )
    vector = gymnasium.wrappers.vector.RecordVideo(
        gymnasium.make_vec("tavrel/HeadsUp-v0", num_envs=4, render_mode="rgb_array"),
        str(tmp_path / "vector"),
        episode_trigger=lambda episode: True,
        disable_logger=True,
    )
    rng = np.random.default_rng(0)
    for env in (single, vector):
        env.reset(seed=0)
        for _ in range(40):
            mask = env.unwrapped.action_masks()
            _, _, terminated, _, _ = env.step((rng.random(mask.shape) * mask).argmax(axis=-1))
            if env is single and terminated:
                env.reset()  # the vector env deals again by itself
        env.close()
    for folder in ("single", "vector"):
        videos = sorted((tmp_path / folder).glob("*.mp4"))
        assert videos and all(video.stat().st_size > 1000 for video in videos), folder
