"""The game's facts that tavrel_rl exports for Python code: they must describe the tensors that the
native state really writes, since the adapters read tensors through them."""

from __future__ import annotations

import random

import pytest

np = pytest.importorskip("numpy")

from tavrel_rl import (  # noqa: E402
    CARDS,
    MAX_PLAYERS,
    MIN_PLAYERS,
    Action,
    State,
    observation_layout,
    observation_size,
)


def tensor(state, seat):
    out = np.empty(observation_size(state.num_players()), dtype=np.float32)
    state.observation_tensor(seat, out)
    return out


def test_cards_are_numbered_as_the_tensor_numbers_them():
    assert len(set(CARDS)) == len(CARDS) == 52
    layout = observation_layout(2)
    rng = random.Random(0)
    for _ in range(30):
        mine = rng.sample(range(52), 2)
        state = State([10, 10], 1, 0, hole_cards=[[CARDS[i] for i in mine], None])
        assert set(np.flatnonzero(tensor(state, 0)[layout["hole_cards"]])) == set(mine)
        assert sorted(state.hole_cards(0)) == sorted(CARDS[i] for i in mine)


@pytest.mark.parametrize("players", [MIN_PLAYERS, 5, MAX_PLAYERS])
def test_layout_names_what_the_state_writes(players):
    layout = observation_layout(players)
    # The slices tile the tensor in order.
    stops = [0] + [part.stop for part in layout.values()]
    assert [part.start for part in layout.values()] == stops[:-1]
    assert stops[-1] == observation_size(players)

    stacks = [40 + 7 * seat for seat in range(players)]
    state = State(stacks, 2, 11)
    state.apply_action(Action.RAISE_MIN)
    state.apply_action(Action.CALL)
    total = sum(stacks)
    observer, acting = players - 1, state.current_player()
    seen = tensor(state, observer)

    def part(name):
        return seen[layout[name]]

    relative = [(observer + k) % players for k in range(players)]
    assert np.flatnonzero(part("seat")).tolist() == [observer]
    assert np.flatnonzero(part("to_act")).tolist() == [relative.index(acting)]
    assert part("in_hand").tolist() == [1.0] * players
    assert np.allclose(part("stacks"), [state.stacks()[s] / total for s in relative])
    assert np.allclose(part("committed"), [state.committed()[s] / total for s in relative])
    owed = state.expected_bet() - state.committed()[observer]
    expected = [state.pot(), state.expected_bet(), 2, owed]
    names = ["pot", "expected_bet", "minimum_bet", "owed"]
    assert np.allclose([part(name)[0] for name in names], [value / total for value in expected])
    assert np.flatnonzero(part("betting_round")).tolist() == [0]
    assert not part("board").any()


@pytest.mark.parametrize("players", [MIN_PLAYERS - 1, MAX_PLAYERS + 1])
def test_seat_limits_are_the_states(players):
    with pytest.raises(ValueError, match=f"2 to {MAX_PLAYERS} seats, got {players}"):
        observation_layout(players)
    with pytest.raises(ValueError):
        State([10] * players, 1, 0)
    State([10] * (players - 1 if players > MAX_PLAYERS else players + 1), 1, 0)
