"""resample_hidden: nothing the observer has seen changes, and every card it has not seen is dealt
uniformly from the cards it has not seen."""

from __future__ import annotations

import random
from collections import Counter

import pytest
from tavrel_rl import State

# Chi-square critical values at p = 0.001, by degrees of freedom.
CRITICAL = {46: 81.4}


def visible(state: State, observer: int) -> tuple:
    return (
        state.information_state_string(observer),
        list(state.observation_tensor(observer)),
        state.hole_cards(observer),
        state.board(),
        state.current_player(),
        state.legal_actions(),
        state.raise_range(),
        state.stacks(),
        state.committed(),
        state.folded(),
        state.pot(),
        state.returns(),
        state.turn_order(),
    )


def test_nothing_the_observer_has_seen_changes():
    rng = random.Random(3)
    for _ in range(300):
        state = State(
            [rng.choice([30, 100, 400]) for _ in range(rng.randint(2, 7))], 5, rng.getrandbits(64)
        )
        for _ in range(rng.randrange(30)):
            if state.is_terminal():
                break
            state.apply_action(rng.choice(state.legal_actions()))
        observer = rng.randrange(state.num_players())
        sample = state.resample_hidden(observer, rng.getrandbits(64))
        assert visible(sample, observer) == visible(state, observer)
        # Every card is fixed now: the future depends on the sample alone, and replays exactly.
        assert State.from_bytes(sample.to_bytes()) == sample
        if state.is_terminal():
            shown = [s["seat"] for s in state.history()["seats"] if s["showdown"]]
            assert [sample.hole_cards(s) for s in shown] == [state.hole_cards(s) for s in shown]


def chi_square(counts: Counter, categories: int, samples: int) -> float:
    expected = samples / categories
    return sum((counts.get(c, 0) - expected) ** 2 / expected for c in range(categories))


def test_unseen_cards_are_drawn_uniformly():
    samples = 6000
    state = State([100, 100, 100], 5, 11)
    for text in ("CALL", "CALL"):
        state.apply_text(text)
    # On the flop seat 0 has seen its two cards and three table cards: 47 unseen.
    seen = set(state.hole_cards(0) + state.board())
    unseen = sorted({s + v for s in "HDCS" for v in "23456789XJQKA"} - seen)
    index = {card: i for i, card in enumerate(unseen)}
    opponent, turn, pairs = Counter(), Counter(), Counter()
    for seed in range(samples):
        sample = state.resample_hidden(0, seed)
        first, second = sample.hole_cards(1)
        opponent[index[first]] += 1
        pairs[index[first] < index[second]] += 1
        sample.apply_text("CALL")
        sample.apply_text("CALL")
        sample.apply_text("CALL")
        turn[index[sample.board()[3]]] += 1
    assert chi_square(opponent, 47, samples) < CRITICAL[46]
    assert chi_square(turn, 47, samples) < CRITICAL[46]
    # Within a hand the order of the two cards is random too.
    assert abs(pairs[True] - samples / 2) < 4 * (samples / 4) ** 0.5
    # Seat 0's cards and the table are never dealt to anybody else.
    assert not seen & set(sample.hole_cards(1) + sample.hole_cards(2) + sample.board()[3:])


@pytest.mark.parametrize(
    ("arguments", "error", "message"),
    [
        ((3, 1), ValueError, "player 3 is not a seat"),
        ((0, -1), OverflowError, None),
        (("0", 1), TypeError, "argument 'observer'"),
        ((0,), TypeError, "missing 1 required positional argument: 'seed'"),
    ],
)
def test_bad_resample_arguments_are_named(arguments, error, message):
    with pytest.raises(error, match=message):
        State([10, 10, 10], 1, 2).resample_hidden(*arguments)
