"""Bad input to tavrel_rl.State: a state machine keeps states, each beside a twin that only ever
receives well-formed calls, and calls every method with arbitrary values. A call either succeeds,
and is then repeated on the twin, or raises one of the exceptions that name bad input; either way
the state must afterwards be exactly its twin, so a refused call leaves no trace.

Examples: TAVREL_RL_ROBUSTNESS_EXAMPLES (default 40 runs of up to 30 steps).
"""

from __future__ import annotations

import array
import operator
import os
from typing import Any

import hypothesis.strategies as st
from hypothesis import HealthCheck, settings
from hypothesis.stateful import Bundle, RuleBasedStateMachine, initialize, rule
from tavrel_rl import Action, State

EXAMPLES = int(os.environ.get("TAVREL_RL_ROBUSTNESS_EXAMPLES", "40"))


class CallerError(Exception):
    """Raised by the caller's own misbehaving objects; must come out unchanged."""


REFUSALS = (TypeError, ValueError, OverflowError, BufferError, CallerError)


class Index:
    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


class Raising:
    def __index__(self) -> int:
        raise CallerError("from __index__")


odd_values = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-(2**70), 2**70),
    st.integers(-3, 30),
    st.floats(allow_nan=True),
    st.text(max_size=12),
    st.sampled_from(["CALL", "fold", "RAISE 5", "raise +0", "RAISE 99999999999999999999", "SA"]),
    st.binary(max_size=40),
    st.builds(Index, st.integers(-2, 30)),
    st.just(Raising()),
    st.lists(st.integers(0, 5), max_size=3),
    st.sampled_from(list(Action)),
    st.builds(lambda n: array.array("f", [0.0] * n), st.integers(0, 200)),
)


class BadInput(RuleBasedStateMachine):
    games = Bundle("games")

    @initialize(
        target=games,
        stacks=st.lists(st.sampled_from([0, 7, 50, 200]), min_size=2, max_size=5),
        minimum_bet=st.sampled_from([0, 1, 5]),
        seed=st.integers(0, 2**64 - 1),
    )
    def create(self, stacks: list[int], minimum_bet: int, seed: int) -> Any:
        return (State(stacks, minimum_bet, seed), State(stacks, minimum_bet, seed))

    @rule(target=games, pair=games)
    def clone(self, pair: Any) -> Any:
        state, twin = pair
        return (state.clone(), twin.clone())

    def call(self, pair: Any, name: str, *args: Any, **kwargs: Any) -> None:
        state, twin = pair
        try:
            result = getattr(state, name)(*args, **kwargs)
        except REFUSALS:
            pass
        else:
            if name.startswith("apply"):
                getattr(twin, name)(*args, **kwargs)
            elif isinstance(result, State):
                assert result.is_terminal() == state.is_terminal()
        assert state == twin

    @rule(pair=games, value=odd_values)
    def apply_text(self, pair: Any, value: Any) -> None:
        self.call(pair, "apply_text", value)

    @rule(pair=games, value=odd_values)
    def apply_action(self, pair: Any, value: Any) -> None:
        state = pair[0]
        # Any integer with __index__ names an action; a bool never does.
        legal = (
            not isinstance(value, bool)
            and isinstance(value, int | Index)
            and operator.index(value) in state.legal_actions()
        )
        before = state.to_bytes()
        try:
            state.apply_action(value)
        except REFUSALS:
            assert not legal
            assert state.to_bytes() == before
        else:
            assert legal
            pair[1].apply_action(value)
        assert state == pair[1]

    @rule(pair=games, player=odd_values, out=odd_values)
    def observe(self, pair: Any, player: Any, out: Any) -> None:
        self.call(pair, "observation_tensor", player, out)
        self.call(pair, "information_state_string", player)
        self.call(pair, "hole_cards", player)

    @rule(pair=games, observer=odd_values, seed=odd_values)
    def resample(self, pair: Any, observer: Any, seed: Any) -> None:
        self.call(pair, "resample_hidden", observer, seed)

    @rule(pair=games, cut=st.integers(0, 400), flip=st.integers(0, 400))
    def restore_damaged_bytes(self, pair: Any, cut: int, flip: int) -> None:
        data = bytearray(pair[0].to_bytes())
        if flip < len(data):
            data[flip] ^= 0x5A
        try:
            restored = State.from_bytes(bytes(data[: len(data) - cut % 3]))
        except ValueError:
            return
        assert restored == pair[0]  # Only the undamaged bytes come back, and exactly.

    @rule(
        pair=games,
        key=st.sampled_from(["seats", "rounds", "seed", "board", "pot"]),
        value=odd_values,
    )
    def restore_damaged_history(self, pair: Any, key: str, value: Any) -> None:
        record = pair[0].history()
        record[key] = value
        try:
            restored = State.from_history(record)
        except (ValueError, CallerError):
            return
        assert restored == pair[0]


BadInput.TestCase.settings = settings(
    max_examples=EXAMPLES,
    stateful_step_count=30,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)
test_bad_input_changes_nothing = BadInput.TestCase
