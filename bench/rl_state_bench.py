"""tavrel_rl.State from Python: clone, copy.deepcopy, the observation tensor (into a buffer and as a
new array), the legal-action mask, a step, resampling and a pickle round trip of a 6-player state in
the middle of a game, next to OpenSpiel's universal_poker doing the same (clone, observation tensor,
legal actions) in the same run when pyspiel is installed (the bench extra).

Usage: rl_state_bench.py [--smoke]
Prints one line per measurement and ratio lines "ratio: ...: Nx" (ours over OpenSpiel's).
"""

from __future__ import annotations

import argparse
import array
import copy
import pickle
import random
import timeit
from collections.abc import Callable

from tavrel_rl import Action, State, observation_size

STACK = 1000
MINIMUM_BET = 10


def mid_game() -> State:
    """Six seats: everybody calls pre-flop, then on the flop seat 0 checks, seat 1 raises by 40 and
    seat 2 calls, so seat 3 is to act with three table cards and a raise to answer."""
    state = State([STACK] * 6, MINIMUM_BET, 2024)
    for text in ["CALL"] * 6 + ["RAISE 40", "CALL"]:
        state.apply_text(text)
    return state


def open_spiel_mid_game():  # type: ignore[no-untyped-def]
    import pyspiel

    game = pyspiel.load_game(
        "universal_poker",
        {
            "betting": "nolimit",
            "bettingAbstraction": "fullgame",
            "numPlayers": 6,
            "numRounds": 4,
            "blind": " ".join(map(str, [2 * MINIMUM_BET, MINIMUM_BET, 0, 0, 0, 0])),
            "firstPlayer": "3 1 1 1",
            "numSuits": 4,
            "numRanks": 13,
            "numHoleCards": 2,
            "numBoardCards": "0 3 1 1",
            "stack": " ".join([str(STACK)] * 6),
        },
    )
    state = game.new_initial_state()
    rng = random.Random(1)
    calls = 0
    # Deal, everybody calls pre-flop, then the flop is dealt and two players check.
    while calls < 8 and not state.is_terminal():
        if state.is_chance_node():
            outcomes = state.chance_outcomes()
            state.apply_action(outcomes[rng.randrange(len(outcomes))][0])
            continue
        state.apply_action(1)
        calls += 1
    while state.is_chance_node():
        state.apply_action(state.chance_outcomes()[0][0])
    return state


def per_call(function: Callable[[], object], seconds: float) -> float:
    """Microseconds per call: the best of three timings of about `seconds` each."""
    timer = timeit.Timer(function)
    number, _ = timer.autorange()
    number = max(1, int(number * seconds / 0.2))
    return min(timer.repeat(3, number)) / number * 1e6


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="prove it runs; timings are rough")
    args = parser.parse_args()
    seconds = 0.01 if args.smoke else 0.3

    state = mid_game()
    buffer = array.array("f", [0.0] * observation_size(6))
    data = pickle.dumps(state)

    def step() -> None:
        state.clone().apply_action(Action.CALL)

    ours = {
        "clone": per_call(state.clone, seconds),
        "copy.deepcopy": per_call(lambda: copy.deepcopy(state), seconds),
        "observation_tensor into a buffer": per_call(
            lambda: state.observation_tensor(3, buffer), seconds
        ),
        "observation_tensor as a new array": per_call(lambda: state.observation_tensor(3), seconds),
        "legal_actions_mask": per_call(state.legal_actions_mask, seconds),
        "clone and one action": per_call(step, seconds),
        "resample_hidden": per_call(lambda: state.resample_hidden(3, 7), seconds),
        "pickle round trip": per_call(lambda: pickle.loads(pickle.dumps(state)), seconds),
        "pickle.loads": per_call(lambda: pickle.loads(data), seconds),
    }
    for name, micros in ours.items():
        print(f"tavrel_rl 6-player mid-game {name}: {micros:.3f} us")
    print(
        f"target: tavrel_rl clone of a 6-player state mid-game: {ours['clone']:.3f} us "
        "from Python (target at most 2 us)"
    )

    try:
        spiel = open_spiel_mid_game()
    except ImportError as error:
        print(f"note: OpenSpiel skipped ({error}); install the bench extra")
        return
    theirs = {
        "clone": per_call(spiel.clone, seconds),
        "observation_tensor": per_call(spiel.observation_tensor, seconds),
        "legal_actions_mask": per_call(spiel.legal_actions_mask, seconds),
    }
    for name, micros in theirs.items():
        print(f"open_spiel universal_poker 6-player {name}: {micros:.3f} us")
    print(f"ratio: clone, tavrel_rl vs open_spiel: {ours['clone'] / theirs['clone']:.3f}x")
    print(
        "ratio: observation tensor, tavrel_rl (new array) vs open_spiel: "
        f"{ours['observation_tensor as a new array'] / theirs['observation_tensor']:.3f}x"
    )
    print(
        "ratio: legal actions mask, tavrel_rl vs open_spiel: "
        f"{ours['legal_actions_mask'] / theirs['legal_actions_mask']:.3f}x"
    )


if __name__ == "__main__":
    main()
