"""A game may be as long as its rules let it be: with a minimum bet of 0 a round of raises never has
to end. The cost of an action must not grow with the actions before it, nor the cost of reading a
form with the actions it holds. Times are compared within one run, with room for a noisy machine;
they are the process's CPU time, which the other processes of a busy machine do not stretch as they
stretch the wall clock."""

from __future__ import annotations

import time

import numpy as np
from tavrel_rl import Action, State, VectorEnv

# A quadratic cost makes the last block of a long game tens of times dearer than the first; a
# loaded machine can skew one block against the other by a few times, not by that much.
SLOWER_AT_MOST = 4.0


def block_times(step, blocks: int, block: int = 1000) -> list[float]:
    """The best of three timings of the first and of the last `block` steps of `blocks` blocks."""
    times = []
    for _ in range(blocks):
        start = time.process_time()
        for _ in range(block):
            step()
        times.append(time.process_time() - start)
    return [min(times[:3]), min(times[-3:])]


def test_a_state_raising_zero_thirty_thousand_times_keeps_its_cost():
    state = State([100, 100, 100], 0, 5)

    first, last = block_times(lambda: state.apply_text("RAISE 0"), 30)
    assert (
        state.betting_round() == "preflop"
        and len(state.history()["rounds"][0]["actions"]) == 30_000
    )
    assert last < SLOWER_AT_MOST * first, (first, last)


def test_a_vector_env_raising_the_minimum_thirty_thousand_times_keeps_its_cost():
    # Deep stacks: every RAISE_MIN pays what is owed and one chip more.
    env = VectorEnv(1, 2, 10**9, 0, 3)
    env.reset()
    actions = np.full(1, int(Action.RAISE_MIN), dtype=np.int64)

    def step() -> None:
        _, _, terminated, _, _ = env.step(actions)
        assert not terminated[0]

    first, last = block_times(step, 30)
    assert last < SLOWER_AT_MOST * first, (first, last)


def test_reading_a_form_is_linear_in_its_actions():
    def form(actions: int) -> bytes:
        state = State([100, 100], 0, 9)
        for _ in range(actions):
            state.apply_text("RAISE 0")
        return state.to_bytes()

    def read_time(data: bytes) -> float:
        best = float("inf")
        for _ in range(3):
            start = time.process_time()
            restored = State.from_bytes(data)
            best = min(best, time.process_time() - start)
        assert restored.to_bytes() == data
        return best

    short, long = form(4_000), form(40_000)
    # Ten times the actions: ten times the time when linear, a hundred when quadratic.
    assert read_time(long) < 10 * SLOWER_AT_MOST * read_time(short)
