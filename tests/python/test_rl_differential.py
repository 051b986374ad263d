"""tavrel_rl.State against tavrel.PyPokerGame: both are driven with the same texts (calls, folds,
raises that are accepted, too small or too dear, spellings the parser takes and texts it refuses),
and every observable of the game handle must match the state's after every step.

Games: TAVREL_RL_DIFFERENTIAL_GAMES (default 10,000, about 8 seconds; 1,000 under the address
sanitizer, which is there for memory errors, not for differences of behaviour, and runs the module
some ten times slower).
"""

from __future__ import annotations

import os
import random
from typing import Any

import pytest
from replay import AMOUNT_MAX
from tavrel import PyPokerGame, PyPokerPlayerInfo
from tavrel_rl import State

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
GAMES = int(os.environ.get("TAVREL_RL_DIFFERENTIAL_GAMES", "1000" if SANITIZED else "10000"))

SPELLINGS = {
    "CALL": ["CALL", "call", " Call\n"],
    "FOLD": ["FOLD", "fold", "\tFoLd "],
    "RAISE": ["RAISE {}", "raise {}", "RAISE +{}", "RAISE 00{}", "raise\u3000{} extra"],
}
UNPARSABLE = ["", "CHECK", "RAISE", "RAISE -5", "CALL 5", "RAISE 1,000", "RAISE 2.5"]


def random_table(rng: random.Random, top: int) -> tuple[list[str], list[int], int, int]:
    count = rng.choice([2, 2, 3, 3, 4, 5, 6, 9])
    if rng.random() < 0.05:
        share = top // count
        stacks = [share - rng.randrange(1000) for _ in range(count)]
        minimum_bet = rng.choice([1, share // 10])
    else:
        stacks = [rng.choice([0, 5, 15, 100, 250, rng.randrange(2000)]) for _ in range(count)]
        minimum_bet = rng.choice([0, 1, 5, 10, 25])
    # Identifiers are the caller's business: some games repeat them or leave them empty.
    ids = [rng.choice(["", "a", "b"]) for _ in range(count)] if rng.random() < 0.1 else None
    ids = ids or [f"p{seat}" for seat in range(count)]
    return ids, stacks, minimum_bet, rng.getrandbits(64)


def random_text(rng: random.Random, state: State, calm: bool) -> str:
    roll = rng.random()
    if roll < 0.03:
        return rng.choice(UNPARSABLE)
    if roll < 0.15:
        kind, amount = "FOLD", 0
    elif roll < 0.65 or calm:
        kind, amount = "CALL", 0
    else:
        seat = state.current_player()
        owed = state.expected_bet() - state.committed()[seat]
        top = state.stacks()[seat] - owed
        minimum = state.minimum_bet()
        choices = [minimum, max(minimum - 1, 0), 0, minimum + rng.randrange(3 * minimum + 2)]
        if top >= 0:
            choices += [top, top + 1, rng.randrange(top + 1)]
        kind, amount = "RAISE", rng.choice(choices)
    return rng.choice(SPELLINGS[kind]).format(amount)


def compare_running(game: PyPokerGame, env: Any, state: State, ids: list[str]) -> None:
    assert not game.is_finished() and not state.is_terminal()
    stacks, committed = state.stacks(), state.committed()
    order = state.turn_order()
    me = env.current_player
    assert order[0] == state.current_player()
    assert (me.player_id, me.hand, me.remaining_balance, me.committed_balance) == (
        ids[order[0]],
        state.hole_cards(order[0]),
        stacks[order[0]],
        committed[order[0]],
    )
    assert [(p.player_id, p.remaining_balance, p.committed_balance) for p in env.player_states] == [
        (ids[seat], stacks[seat], committed[seat]) for seat in order[1:]
    ]
    assert (env.table_cards, env.pot, env.minimum_bet, env.expected_bet) == (
        state.board(),
        state.pot(),
        state.minimum_bet(),
        state.expected_bet(),
    )
    _, players = game.get_players()
    assert [(p.player_id, p.balance) for p in players] == [(ids[s], stacks[s]) for s in order]


def compare_history(seen: list[Any], state: State) -> None:
    """Every history the game handle showed is the state's history up to that point."""
    rounds = state.history()["rounds"]
    flat = [
        (r, (a["player_id"], a["text"])) for r, rnd in enumerate(rounds) for a in rnd["actions"]
    ]
    for lists in seen:
        shown = [(r, (h.player_id, h.action)) for r, entries in enumerate(lists) for h in entries]
        assert shown == flat[: len(shown)]
        assert len(lists) == (flat[len(shown)][0] + 1 if len(shown) < len(flat) else len(rounds))


def compare_finished(game: PyPokerGame, state: State, ids: list[str]) -> None:
    assert game.is_finished() and state.is_terminal()
    players, folded = game.get_players()
    stacks = state.stacks()
    by_hand = {tuple(state.hole_cards(seat)): seat for seat in range(state.num_players())}
    in_hand = sorted(by_hand[tuple(p.hand)] for p in players)
    assert in_hand == [s for s in range(state.num_players()) if not state.folded()[s]]
    for p in players:
        seat = by_hand[tuple(p.hand)]
        assert (p.player_id, p.remaining_balance, p.committed_balance) == (
            ids[seat],
            stacks[seat],
            0,
        )
    folding = [
        a["seat"] for r in state.history()["rounds"] for a in r["actions"] if a["text"] == "FOLD"
    ]
    assert [(p.player_id, p.balance) for p in folded] == [(ids[s], stacks[s]) for s in folding]
    starting = state.starting_stacks()
    assert state.returns() == [stacks[s] - starting[s] for s in range(state.num_players())]


def test_state_matches_the_game_handle_step_by_step():
    rng = random.Random(20240611)
    top = AMOUNT_MAX
    steps = 0
    for _ in range(GAMES):
        ids, stacks, minimum_bet, seed = random_table(rng, top)
        game = PyPokerGame(
            [PyPokerPlayerInfo(i, s) for i, s in zip(ids, stacks, strict=True)], minimum_bet, seed
        )
        state = State(stacks, minimum_bet, seed, player_ids=ids)
        seen = []
        moves = 0
        while not state.is_terminal():
            env = game.get_environment()
            compare_running(game, env, state, ids)
            seen.append(env.game_history)
            text = random_text(rng, state, calm=moves > 60)
            outcomes = []
            for target in (game.advance, state.apply_text):
                try:
                    target(text)
                    outcomes.append(None)
                except ValueError as error:
                    outcomes.append(str(error))
            assert outcomes[0] == outcomes[1], text
            moves += 1
        steps += moves
        compare_history(seen, state)
        compare_finished(game, state, ids)
        # The handle ignores actions once the game is over; the state says why it refuses them.
        game.advance("CALL")
        with pytest.raises(ValueError, match="the game is over"):
            state.apply_text("CALL")
    print(f"{GAMES} games, {steps} steps")
    assert steps > 5 * GAMES
