"""End-to-end cost of random self-play: tavrel beside its floor and beside peer poker engines.

Every engine plays the same random policy (fold only when something is owed, call, or the smallest
raise when it is affordable) and reads the acting player's observation on every step. tavrel is
driven by two loops: the project's own, and one written the way an independent user writes it
(players and a 64-bit seed made for every game, the raise formatted with %, the actions kept in a
list). The floor is the module in bench/floor_module.cpp: the same loops driven against recorded
observations and an advance() that does nothing, under tavrel's contract (every read makes a new
object, from native values prepared when the game was recorded), so tavrel's cost over it is what
tavrel itself adds. Engines run in interleaved rounds so that machine drift hits all of them
alike; each figure is the median of the rounds, with their min and max.

    python bench/selfplay_bench.py --floor DIR               # wall clock: steps/s, us/step, ratios
    python bench/selfplay_bench.py --floor DIR --callgrind   # instructions per step under valgrind
    python bench/selfplay_bench.py --floor DIR --long-round  # one round of 100,000 raises
    python bench/selfplay_bench.py --floor DIR --smoke       # a little of everything, once

DIR holds the built tavrel_floor module (scripts/bench builds it). The peers (pokerkit, rlcard,
open_spiel) are optional: a peer that does not import is skipped with a note. Install them with the
`bench` extra.
"""

from __future__ import annotations

import argparse
import importlib
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from types import ModuleType
from typing import Any

import timing

STACK = 200
SMALL_BLIND = 1
BIG_BLIND = 2
OWN_TARGET = INDEPENDENT_TARGET = 1.4  # at most this many times the floor's instructions per step
OPEN_SPIEL_TARGET = 6.5  # at least this many times fewer instructions per step than OpenSpiel
TARGET_PLAYERS = 6  # the table the targets are set for
LONG_ROUND_MARKS = (1_000, 10_000, 100_000)
LONG_ROUND_WINDOW = 500  # steps measured just before each mark
LONG_ROUND_FLAT = 1.2  # the dearest window at most this many times the cheapest
FLOOR_GAMES = 2_000  # games recorded per floor loop for the wall clock; enough to average the mix
MEASURED = "floor_measured_call"  # the C function of the floor module callgrind counts inside

Play = Callable[[int, int], int]  # (games, seed) -> steps played


# --- the two loops, written against tavrel's classes and run on tavrel and on the floor ---------


def own_loop(tv: Any, n_players: int) -> Play:
    infos = [tv.PyPokerPlayerInfo(f"p{i}", STACK) for i in range(n_players)]
    new_game = tv.PyPokerGame

    def play(games: int, seed: int) -> int:
        rand = random.Random(seed).random
        steps = 0
        for g in range(games):
            game = new_game(infos, SMALL_BLIND, seed + g)
            while not game.is_finished():
                env = game.get_environment()
                me = env.current_player
                _hand = me.hand
                remaining = me.remaining_balance
                committed = me.committed_balance
                _pot = env.pot
                expected = env.expected_bet
                minimum = env.minimum_bet
                _table = env.table_cards
                owed = expected - committed
                can_raise = remaining >= owed + minimum
                if owed:
                    options = (
                        ("FOLD", "CALL", f"RAISE {minimum}") if can_raise else ("FOLD", "CALL")
                    )
                else:
                    options = ("CALL", f"RAISE {minimum}") if can_raise else ("CALL",)
                game.advance(options[int(rand() * len(options))])
                steps += 1
        return steps

    return play


def independent_loop(tv: Any, n_players: int) -> Play:
    def play(games: int, seed: int) -> int:
        rng = random.Random(seed)
        rand = rng.random
        steps = 0
        for _ in range(games):
            # The independent user's own habits: %-formatting, new players for every game.
            players = [tv.PyPokerPlayerInfo("player%d" % i, STACK) for i in range(n_players)]  # noqa: UP031
            game = tv.PyPokerGame(players, SMALL_BLIND, rng.getrandbits(64))
            actions = []
            while not game.is_finished():
                env = game.get_environment()
                me = env.current_player
                _hand = me.hand
                _table = env.table_cards
                _pot = env.pot
                to_call = env.expected_bet - me.committed_balance
                legal = ["CALL"]
                if to_call > 0:
                    legal.append("FOLD")
                if me.remaining_balance >= to_call + env.minimum_bet:
                    legal.append("RAISE %d" % env.minimum_bet)  # noqa: UP031
                action = legal[int(rand() * len(legal))]
                actions.append(action)
                game.advance(action)
                steps += 1
        return steps

    return play


LOOPS: dict[str, Callable[[Any, int], Play]] = {"own": own_loop, "independent": independent_loop}


def tavrel_player(n_players: int) -> Play:
    """tavrel driven by the project's own loop; other benchmarks compare against it."""
    import tavrel

    return own_loop(tavrel, n_players)


# --- the floor ------------------------------------------------------------------------------------


def load_floor(directory: str | None) -> ModuleType:
    if directory:
        sys.path.insert(0, os.path.abspath(directory))
    try:
        return importlib.import_module("tavrel_floor")
    except ImportError as error:
        sys.exit(f"the floor module does not import ({error}); build it with scripts/bench")


class _RecordingGame:
    """A tavrel game that keeps a floor copy of every observation it hands out."""

    def __init__(self, floor: ModuleType, players: Any, minimum_bet: int, seed: int) -> None:
        import tavrel

        self._floor = floor
        self._game = tavrel.PyPokerGame(players, minimum_bet, seed)
        self._players = len(players)
        self._seed = seed
        self._script: list[Any] = []

    def is_finished(self) -> bool:
        finished = self._game.is_finished()
        if finished:
            table = self._floor.scripts.setdefault(self._players, {})
            table[self._seed] = tuple(self._script)
        return finished

    def get_environment(self) -> Any:
        env = self._game.get_environment()
        me = env.current_player
        self._script.append(
            self._floor.PyPokerEnvironment(
                env.table_cards,
                (me.player_id, me.remaining_balance, me.committed_balance, me.hand),
                [
                    (o.player_id, o.remaining_balance, o.committed_balance)
                    for o in env.player_states
                ],
                [[(h.player_id, h.action) for h in actions] for actions in env.game_history],
                env.pot,
                env.minimum_bet,
                env.expected_bet,
            )
        )
        return env

    def advance(self, action: str) -> None:
        self._game.advance(action)


class _Recorder:
    """Stands in for the module while a loop plays tavrel games whose observations the floor will
    replay."""

    def __init__(self, floor: ModuleType) -> None:
        import tavrel

        self.PyPokerPlayerInfo = tavrel.PyPokerPlayerInfo
        self._floor = floor

    def PyPokerGame(self, players: Any, minimum_bet: int, seed: int) -> _RecordingGame:
        return _RecordingGame(self._floor, players, minimum_bet, seed)


def floor_play(floor: ModuleType, loop: str, n_players: int) -> Play:
    """The loop on the floor. Its games are recorded on tavrel by play.prepare(games, seed), which
    must come first and is kept out of every measurement."""
    recorded: set[tuple[int, int]] = set()
    on_floor = LOOPS[loop](floor, n_players)
    recording = LOOPS[loop](_Recorder(floor), n_players)

    def play(games: int, seed: int) -> int:
        assert (games, seed) in recorded, "prepare the floor's games before playing them"
        return on_floor(games, seed)

    def prepare(games: int, seed: int) -> None:
        if (games, seed) not in recorded:
            recording(games, seed)
            recorded.add((games, seed))

    play.prepare = prepare  # type: ignore[attr-defined]
    return play


# --- peers -------------------------------------------------------------------------------------


def pokerkit_player(n_players: int) -> Play:
    from pokerkit import Automation, NoLimitTexasHoldem

    automations = tuple(Automation)

    def play(games: int, seed: int) -> int:
        random.seed(seed)  # pokerkit shuffles with the global generator
        rand = random.Random(seed).random
        steps = 0
        for _ in range(games):
            state = NoLimitTexasHoldem.create_state(
                automations, True, 0, (SMALL_BLIND, BIG_BLIND), BIG_BLIND, STACK, n_players
            )
            while state.status:
                actor = state.actor_index
                _hand = state.hole_cards[actor]
                _stack = state.stacks[actor]
                _bet = state.bets[actor]
                _pot = state.total_pot_amount
                _board = state.get_board_cards(0)
                options = []
                if state.checking_or_calling_amount:
                    options.append(0)
                options.append(1)
                raise_to = state.min_completion_betting_or_raising_to_amount
                if raise_to is not None and state.can_complete_bet_or_raise_to(raise_to):
                    options.append(2)
                choice = options[int(rand() * len(options))]
                if choice == 0:
                    state.fold()
                elif choice == 1:
                    state.check_or_call()
                else:
                    state.complete_bet_or_raise_to(raise_to)
                steps += 1
        return steps

    return play


def rlcard_player(n_players: int) -> Play:
    import rlcard

    def play(games: int, seed: int) -> int:
        env = rlcard.make(
            "no-limit-holdem",
            config={"game_num_players": n_players, "chips_for_each": STACK, "seed": seed},
        )
        rand = random.Random(seed).random
        fold, call, smallest_raise = 0, 1, 2  # FOLD, CHECK_CALL, RAISE_HALF_POT
        steps = 0
        for _ in range(games):
            state, _player = env.reset()
            while not env.is_over():
                raw = state["raw_obs"]
                _hand = raw["hand"]
                _board = raw["public_cards"]
                _pot = raw["pot"]
                _stakes = raw["stakes"]
                legal = state["legal_actions"]
                options = []
                if raw["my_chips"] < max(raw["all_chips"]):
                    options.append(fold)
                options.append(call)
                if smallest_raise in legal:
                    options.append(smallest_raise)
                state, _player = env.step(options[int(rand() * len(options))])
                steps += 1
        return steps

    return play


def open_spiel_player(n_players: int) -> Play:
    import pyspiel

    # Full-game no-limit; the first player posts the big blind and the second the small blind, as in
    # tavrel, and the player after the big blind opens every round.
    blinds = [BIG_BLIND, SMALL_BLIND] + [0] * (n_players - 2)
    first = " ".join(["3" if n_players > 2 else "2"] + ["1"] * 3)
    game = pyspiel.load_game(
        "universal_poker",
        {
            "betting": "nolimit",
            "bettingAbstraction": "fullgame",
            "numPlayers": n_players,
            "numRounds": 4,
            "blind": " ".join(map(str, blinds)),
            "firstPlayer": first,
            "numSuits": 4,
            "numRanks": 13,
            "numHoleCards": 2,
            "numBoardCards": "0 3 1 1",
            "stack": " ".join([str(STACK)] * n_players),
        },
    )

    def play(games: int, seed: int) -> int:
        rand = random.Random(seed).random
        steps = 0
        for _ in range(games):
            state = game.new_initial_state()
            while not state.is_terminal():
                if state.is_chance_node():
                    outcomes = state.chance_outcomes()
                    state.apply_action(outcomes[int(rand() * len(outcomes))][0])
                    continue
                _obs = state.observation_tensor()
                legal = state.legal_actions()
                # legal: 0 fold (only when something is owed), 1 call, then raise-to sizes upwards
                options = legal[:3] if legal[0] == 0 else legal[:2]
                state.apply_action(options[int(rand() * len(options))])
                steps += 1
        return steps

    return play


PEERS: dict[str, tuple[str, Callable[[int], Play]]] = {
    "pokerkit": ("pokerkit", pokerkit_player),
    "rlcard": ("rlcard", rlcard_player),
    "open_spiel": ("pyspiel", open_spiel_player),
}


@dataclass
class Engine:
    name: str  # "tavrel-6/own", "floor-6/independent", "pokerkit-6", ...
    kind: str  # "tavrel", "floor" or a key of PEERS
    loop: str  # "own" or "independent"; peers play the own loop's policy in their own API
    players: int
    play: Play
    games_per_round: int = 1
    samples: list[tuple[float, int, int]] = field(default_factory=list)  # (seconds, games, steps)


def load_engines(
    kinds: list[str], player_counts: list[int], loops: list[str], floor: ModuleType | None
) -> list[Engine]:
    engines = []
    for kind in kinds:
        if kind in ("tavrel", "floor"):
            try:
                import tavrel
            except ImportError as error:
                print(f"note: {kind} skipped ({error}); build and install tavrel")
                continue
            for n in player_counts:
                for loop in loops:
                    if kind == "tavrel":
                        play = LOOPS[loop](tavrel, n)
                    else:
                        assert floor is not None
                        play = floor_play(floor, loop, n)
                    engines.append(Engine(f"{kind}-{n}/{loop}", kind, loop, n, play))
            continue
        n = max(player_counts)
        try:
            play = PEERS[kind][1](n)
        except ImportError as error:
            print(f"note: {kind} skipped ({error}); install the bench extra")
            continue
        engines.append(Engine(f"{kind}-{n}", kind, "own", n, play))
    return engines


def twin(engine: Engine, engines: list[Engine]) -> Engine | None:
    """The floor engine that plays the same loop as a tavrel engine."""
    for other in engines:
        if other.kind == "floor" and (other.loop, other.players) == (engine.loop, engine.players):
            return other
    return None


JUDGE = True  # False in smoke runs, whose figures are too small to hold to a target


def verdict(met: bool) -> str:
    if not JUDGE:
        return "not judged in a smoke run"
    return "met" if met else "NOT met"


# --- wall clock ----------------------------------------------------------------------------------


def summary(values: list[float], digits: int = 1) -> str:
    f = f",.{digits}f"
    return f"{statistics.median(values):>11{f}} [{min(values):{f}} .. {max(values):{f}}]"


def run_wall_clock(engines: list[Engine], rounds: int, seconds: float) -> None:
    # The floor replays a fixed set of recorded games every round; the others play new ones.
    for engine in engines:
        if engine.kind == "floor":
            engine.games_per_round = FLOOR_GAMES
            engine.play.prepare(FLOOR_GAMES, 1000)  # type: ignore[attr-defined]
        else:
            engine.games_per_round = timing.calibrate(engine.play, seconds)
    for r in range(rounds):
        # Rotate the order each round so that no engine always runs first or last.
        order = engines[r % len(engines) :] + engines[: r % len(engines)]
        for engine in order:
            seed = 1000 if engine.kind == "floor" else 1000 + r * engine.games_per_round
            started = time.perf_counter()
            steps = engine.play(engine.games_per_round, seed)
            elapsed = time.perf_counter() - started
            engine.samples.append((elapsed, engine.games_per_round, steps))

    print(f"\n{rounds} interleaved rounds of about {seconds:g} s each; median [min .. max]")
    print(f"{'engine':<22}{'steps/s':>36}{'games/s':>36}{'us/step':>30}")
    step_us: dict[str, float] = {}
    for engine in engines:
        steps_s = [s / t for t, _, s in engine.samples]
        games_s = [g / t for t, g, _ in engine.samples]
        us = [1e6 * t / s for t, _, s in engine.samples]
        step_us[engine.name] = statistics.median(us)
        print(f"{engine.name:<22}{summary(steps_s):>36}{summary(games_s):>36}{summary(us, 3):>30}")
    print()
    for engine in engines:
        if engine.kind != "tavrel":
            continue
        label = f"tavrel-{engine.players}"
        if engine.loop == "own":
            for peer in engines:
                if peer.kind in PEERS and peer.players == engine.players:
                    ratio = step_us[peer.name] / step_us[engine.name]
                    print(f"ratio: {label} steps/s vs {peer.name}: {ratio:,.1f}x")
        if floor := twin(engine, engines):
            ratio = step_us[engine.name] / step_us[floor.name]
            print(f"ratio: {label} {engine.loop} loop step vs the floor in time: {ratio:,.2f}x")


# --- callgrind -----------------------------------------------------------------------------------


def worker_command(args: list[str], out: str) -> list[str]:
    return [
        "valgrind",
        "--tool=callgrind",
        "--collect-atstart=no",
        f"--toggle-collect={MEASURED}",
        f"--callgrind-out-file={out}",
        sys.executable,
        os.path.abspath(__file__),
        *args,
    ]


def callgrind_instructions(args: list[str], out: str) -> tuple[int, int]:
    """Instructions counted inside the measured call of one worker process, and its steps."""
    command = worker_command(args, out)
    env = dict(os.environ, PYTHONHASHSEED="0")
    done = subprocess.run(command, capture_output=True, text=True, env=env, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{done.stderr[-2000:]}")
    steps = int(re.search(r"steps=(\d+)", done.stdout).group(1))  # type: ignore[union-attr]
    return timing.callgrind_total(out), steps


def run_callgrind(
    engines: list[Engine], games: dict[str, int], floor_dir: str, keep: str | None, annotate: int
) -> None:
    if shutil.which("valgrind") is None:
        sys.exit("--callgrind needs valgrind on PATH")
    print("\ninstructions per step (callgrind, counted inside the loop only)")
    per_step: dict[str, float] = {}
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(os.cpu_count()) as pool:
        # Instruction counts do not depend on load, so every profile runs at once.
        jobs = {}
        for engine in engines:
            count = games.get(engine.kind, games.get("tavrel", 20))
            out = os.path.join(keep or tmp, f"{engine.name.replace('/', '-')}.out")
            args = [
                "--worker",
                engine.kind,
                "--loop",
                engine.loop,
                "--players",
                str(engine.players),
            ]
            args += ["--games", str(count), "--floor", floor_dir]
            jobs[engine.name] = (out, pool.submit(callgrind_instructions, args, out))
        for engine in engines:
            out, job = jobs[engine.name]
            instructions, steps = job.result()
            per_step[engine.name] = instructions / steps
            print(
                f"{engine.name:<22}{per_step[engine.name]:>14,.0f} instructions/step"
                f"   ({steps} steps, {instructions:,} instructions)"
            )
            if annotate and shutil.which("callgrind_annotate"):
                print(top_functions(out, steps, annotate))
    print()
    for engine in engines:
        if engine.kind != "tavrel":
            continue
        label = f"tavrel-{engine.players}"
        if engine.loop == "own":
            for peer in engines:
                if peer.kind not in PEERS or peer.players != engine.players:
                    continue
                ratio = per_step[peer.name] / per_step[engine.name]
                target = ""
                if peer.kind == "open_spiel" and engine.players == TARGET_PLAYERS:
                    met = ratio >= OPEN_SPIEL_TARGET
                    target = f" (target at least {OPEN_SPIEL_TARGET}x: {verdict(met)})"
                print(
                    f"ratio: {peer.name} vs {label} in instructions per step: {ratio:,.1f}x{target}"
                )
        if floor := twin(engine, engines):
            ratio = per_step[engine.name] / per_step[floor.name]
            limit = OWN_TARGET if engine.loop == "own" else INDEPENDENT_TARGET
            # The targets are set for six players.
            target = f"; target at most {limit}x: {verdict(ratio <= limit)}"
            print(
                f"ratio: {label} {engine.loop} loop vs the floor in instructions per step: "
                f"{ratio:.2f}x ({per_step[engine.name]:,.0f} vs {per_step[floor.name]:,.0f}"
                f"{target if engine.players == TARGET_PLAYERS else ''})"
            )


def function_costs(profile: str, inclusive: bool) -> dict[str, int]:
    """Instructions per function in a callgrind profile, inlined code counted with its caller."""
    shown = subprocess.run(
        [
            "callgrind_annotate",
            "--threshold=100",
            "--auto=no",
            f"--inclusive={'yes' if inclusive else 'no'}",
            profile,
        ],
        capture_output=True,
        text=True,
        check=False,
    ).stdout
    costs: dict[str, int] = {}
    line = re.compile(r"^\s*([\d,]+) \([ \d.]+%\)\s+(?:[^:\s]*:(?!:))?(.+?)(?: \[[^\]]*\])?$")
    for text in shown.splitlines():
        match = line.match(text)
        if match and match.group(2) != "PROGRAM TOTALS":
            name = match.group(2)
            costs[name] = costs.get(name, 0) + int(match.group(1).replace(",", ""))
    return costs


def top_functions(profile: str, steps: int, count: int) -> str:
    """The functions that cost the most per step, on their own and with their callees."""
    lines = []
    for inclusive in (False, True):
        costs = sorted(
            ((v, k) for k, v in function_costs(profile, inclusive).items()), reverse=True
        )
        kind = "with callees" if inclusive else "own code"
        lines.append(f"  top functions per step, {kind} (instructions):")
        for cost, name in costs[:count]:
            lines.append(f"  {cost / steps:>9,.0f}  {name[:160]}")
    return "\n".join(lines)


# --- one long betting round --------------------------------------------------------------------


def long_round_game(tv: Any) -> Any:
    """Two players and minimum bet 0: RAISE 0 is accepted and the round never ends."""
    return tv.PyPokerGame(
        [tv.PyPokerPlayerInfo("a", STACK), tv.PyPokerPlayerInfo("b", STACK)], 0, 1
    )


def raise_steps(game: Any, count: int) -> int:
    for _ in range(count):
        env = game.get_environment()
        me = env.current_player
        _ = me.hand, me.remaining_balance, me.committed_balance, env.table_cards
        _ = env.pot, env.expected_bet, env.minimum_bet
        game.advance("RAISE 0")
    return count


def long_round_windows(marks: tuple[int, ...], window: int) -> list[float]:
    """Seconds per step over the `window` steps before each mark, in one round."""
    import tavrel

    game = long_round_game(tavrel)
    done = 0
    seconds = []
    for mark in marks:
        raise_steps(game, mark - window - done)
        started = time.perf_counter()
        raise_steps(game, window)
        seconds.append((time.perf_counter() - started) / window)
        done = mark
    assert not game.is_finished()
    return seconds


def run_long_round(
    marks: tuple[int, ...], window: int, repeats: int, callgrind: bool, floor_dir: str
) -> None:
    print(
        f"\none betting round of {marks[-1]:,} raises (2 players, minimum bet 0, RAISE 0 on every"
        f" step with the observation read); cost of the {window} steps before each mark"
    )
    runs = [long_round_windows(marks, window) for _ in range(repeats)]
    us = [1e6 * statistics.median(run[i] for run in runs) for i in range(len(marks))]
    heads = " / ".join(f"{m:,}" for m in marks)
    print(f"  us per step at {heads} raises: " + " / ".join(f"{u:.3f}" for u in us))
    measured = us
    unit = "time"
    if callgrind:
        if shutil.which("valgrind") is None:
            sys.exit("--callgrind needs valgrind on PATH")
        with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(len(marks)) as pool:
            jobs = []
            for mark in marks:
                args = ["--worker", "long", "--from", str(mark - window), "--to", str(mark)]
                out = os.path.join(tmp, f"long-{mark}.out")
                jobs.append(pool.submit(callgrind_instructions, [*args, "--floor", floor_dir], out))
            measured = [i / s for i, s in (job.result() for job in jobs)]
        unit = "instructions"
        print(
            f"  instructions per step at {heads} raises: "
            + " / ".join(f"{m:,.0f}" for m in measured)
        )
    spread = max(measured) / min(measured)
    print(
        f"ratio: long round, dearest vs cheapest of the steps at {heads} raises in {unit}: "
        f"{spread:.3f}x (target flat within {round(100 * (LONG_ROUND_FLAT - 1))}%: "
        f"{verdict(spread <= LONG_ROUND_FLAT)})"
    )


# --- entry ---------------------------------------------------------------------------------------


def worker(args: argparse.Namespace) -> None:
    """One run inside valgrind. With the floor module, only floor.measure's call is counted, and
    what exists before it (the floor's recorded games above all) is frozen, so the cyclic
    collector's passes over it are not counted as the loop's. Without it (other benchmarks drive
    this worker and take the difference of two runs), the whole process is counted."""
    import gc

    floor = load_floor(args.floor) if args.floor else None

    def run(function: Callable[..., int], *call: Any) -> int:
        if floor is None:
            return function(*call)
        gc.collect()
        gc.freeze()
        return floor.measure(function, *call)

    if args.worker == "long":
        import tavrel

        game = long_round_game(tavrel)
        raise_steps(game, args.from_)
        print(f"steps={run(raise_steps, game, args.to - args.from_)}")
        return
    engine = load_engines([args.worker], [int(args.players)], [args.loop], floor)[0]
    if engine.kind == "floor":
        engine.play.prepare(args.games, 7)  # type: ignore[attr-defined]
    if floor is not None:
        # One pass first, so that the measured one meets caches and allocator pools the way a long
        # run does, whatever the preparation left behind.
        engine.play(args.games, 7)
    print(f"steps={run(engine.play, args.games, 7)}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--floor", metavar="DIR", help="where the built tavrel_floor module is")
    parser.add_argument("--engines", default="tavrel,floor,pokerkit,rlcard,open_spiel")
    parser.add_argument(
        "--players",
        default="2,6",
        help="player counts for tavrel and the floor; peers use the largest",
    )
    parser.add_argument("--loops", default="own,independent", help="loops for tavrel and the floor")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=1.0, help="length of one engine's round")
    parser.add_argument("--callgrind", action="store_true", help="count instructions per step")
    parser.add_argument(
        "--callgrind-games", default="tavrel=400,floor=400,pokerkit=20,rlcard=100,open_spiel=100"
    )
    parser.add_argument("--long-round", action="store_true", help="one round of 100,000 raises")
    parser.add_argument("--keep", metavar="DIR", help="keep the callgrind profiles in DIR")
    parser.add_argument(
        "--annotate",
        type=int,
        default=0,
        metavar="N",
        help="print the N functions that cost the most per step",
    )
    parser.add_argument("--smoke", action="store_true", help="a few games per engine, no timing")
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--loop", default="own", help=argparse.SUPPRESS)
    parser.add_argument("--games", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--from", dest="from_", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--to", type=int, default=0, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args)
        return

    player_counts = [int(n) for n in args.players.split(",")]
    loops = args.loops.split(",")
    kinds = args.engines.split(",")
    floor = (
        load_floor(args.floor) if "floor" in kinds or args.callgrind or args.long_round else None
    )
    engines = load_engines(kinds, player_counts, loops, floor)
    print(f"Python {sys.version.split()[0]}; stacks {STACK}, blinds {SMALL_BLIND}/{BIG_BLIND}")
    if args.smoke:
        global JUDGE
        JUDGE = False
        if args.callgrind:
            games = {k: 2 for k in ("tavrel", "floor", *PEERS)}
            run_callgrind(engines, games, args.floor, args.keep, args.annotate)
            return
        for engine in engines:
            if engine.kind == "floor":
                engine.play.prepare(3, 5)  # type: ignore[attr-defined]
            steps = engine.play(3, 5)
            assert steps > 0, engine.name
            print(f"{engine.name}: 3 games, {steps} steps")
        if args.long_round:
            run_long_round((100, 200, 400), 50, 1, args.callgrind, args.floor)
        return
    if args.long_round:
        run_long_round(LONG_ROUND_MARKS, LONG_ROUND_WINDOW, 5, args.callgrind, args.floor)
        return
    if args.callgrind:
        games = {
            k: int(v) for k, v in (item.split("=") for item in args.callgrind_games.split(","))
        }
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
        run_callgrind(engines, games, args.floor, args.keep, args.annotate)
        return
    run_wall_clock(engines, args.rounds, args.seconds)


if __name__ == "__main__":
    main()
