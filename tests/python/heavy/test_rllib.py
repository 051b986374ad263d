"""RLlib's multi-agent PPO on the PettingZoo env (needs torch and ray[rllib])."""

from __future__ import annotations

import re

import pytest

pytest.importorskip("pettingzoo")
pytest.importorskip("torch")
pytest.importorskip("ray.rllib")

from rl_docs import run_example


def test_documented_multi_agent_ppo_samples_on_a_remote_env_runner(capsys):
    run_example("from ray.rllib")
    reports = re.findall(
        r"^iteration (\d): (\d+) env steps sampled by the remote env runner$",
        capsys.readouterr().out,
        re.M,
    )
    assert [int(iteration) for iteration, _ in reports] == [0, 1]
    assert all(int(sampled) >= 512 for _, sampled in reports)
