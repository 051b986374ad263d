"""OpenSpiel's neural methods on python_tavrel's information state tensors (needs torch)."""

from __future__ import annotations

import math
import random

import pytest

pyspiel = pytest.importorskip("pyspiel")
pytest.importorskip("torch")
pytest.importorskip("tree")  # dm-tree, which OpenSpiel's torch methods import

import tavrel_rl.openspiel  # noqa: E402, F401

TINY = {"players": 2, "stack": 4, "minimum_bet": 1}


def test_deep_cfr_trains_on_information_state_tensors():
    from open_spiel.python.pytorch import deep_cfr

    game = pyspiel.load_game("python_tavrel", TINY)
    solver = deep_cfr.DeepCFRSolver(
        game,
        policy_network_layers=(32,),
        advantage_network_layers=(32,),
        num_iterations=3,
        num_traversals=8,
        learning_rate=1e-3,
        batch_size_advantage=16,
        batch_size_strategy=16,
        memory_capacity=10_000,
    )
    _, advantage_losses, policy_loss = solver.solve()
    losses = [loss for per_player in advantage_losses.values() for loss in per_player]
    assert losses and all(loss is None or math.isfinite(loss) for loss in losses)
    assert math.isfinite(policy_loss)
    rng = random.Random(0)
    state = game.new_initial_state()
    while state.is_chance_node():
        state.apply_action(rng.choice([card for card, _ in state.chance_outcomes()]))
    probabilities = solver.action_probabilities(state)
    assert set(probabilities) == set(state.legal_actions())
    # Its network's softmax runs over all six actions; only the legal ones are reported.
    assert all(0.0 <= p <= 1.0 for p in probabilities.values())
