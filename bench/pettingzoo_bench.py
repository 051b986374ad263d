"""Actions per second of tavrel_rl's PettingZoo environment beside PettingZoo's own no-limit
Hold'em (texas_holdem_no_limit_v6, on RLCard), both driven the same way in one run.

Each env is played through the AEC loop a learner uses (last(), a uniform choice among the legal
actions of the mask, step(); finished agents step out with None), counting the actions of agents
that had a turn. The two envs run in interleaved rounds so that machine drift hits both alike; each
figure is the median of the rounds, with their min and max. PettingZoo's performance_benchmark is
then run on tavrel_rl's env as PettingZoo ships it (it prints its own lines).

    python bench/pettingzoo_bench.py            # 2, 3 and 6 players; installs pettingzoo[classic]
    python bench/pettingzoo_bench.py --smoke    # a moment of each, no install: proves it runs

The peer needs pettingzoo[classic] (RLCard, built from source); this script installs it into the
running interpreter when it is missing, unless --no-install or --smoke. Without it the peer is
skipped with a note.
"""

from __future__ import annotations

import argparse
import random
import statistics
import subprocess
import sys
import time
from collections.abc import Callable

import numpy as np

STACK = 100  # the peer's default stacks
TARGET = 10.0


def tavrel_env(players: int):
    from tavrel_rl import pettingzoo as holdem

    return holdem.env(num_players=players, stack=STACK, minimum_bet=1)


def peer_env(players: int):
    from pettingzoo.classic import texas_holdem_no_limit_v6

    return texas_holdem_no_limit_v6.env(num_players=players)


def load_peer(install: bool) -> str | None:
    """None when the peer imports, else why not."""
    try:
        peer_env(2)
        return None
    except ImportError as error:
        if not install:
            return f"{error}; run without --no-install/--smoke to install pettingzoo[classic]"
    print("installing pettingzoo[classic] (builds RLCard) ...", flush=True)
    pip = [sys.executable, "-m", "pip", "install", "-q", "--disable-pip-version-check"]
    result = subprocess.run([*pip, "pettingzoo[classic]"], capture_output=True, text=True)
    if result.returncode != 0:
        return "pettingzoo[classic] does not install: " + result.stderr.strip()[-300:]
    try:
        peer_env(2)
        return None
    except ImportError as error:
        return str(error)


def actions_per_second(make: Callable[[], object], seconds: float, seed: int) -> float:
    env = make()
    env.reset(seed=seed)
    choice = random.Random(seed).choice
    flatnonzero = np.flatnonzero
    actions = 0
    start = time.perf_counter()
    deadline = start + seconds
    while True:
        for _ in range(512):
            observation, _, terminated, truncated, _ = env.last()
            if terminated or truncated:
                env.step(None)
                if not env.agents:
                    env.reset()
                continue
            env.step(choice(flatnonzero(observation["action_mask"]).tolist()))
            actions += 1
        now = time.perf_counter()
        if now >= deadline:
            return actions / (now - start)


def summary(values: list[float]) -> str:
    return f"{statistics.median(values):>10,.0f} [{min(values):,.0f} .. {max(values):,.0f}]"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--smoke", action="store_true", help="a moment of each env, no install")
    parser.add_argument("--no-install", action="store_true", help="never install the peer")
    parser.add_argument("--players", default="2,3,6", help="comma-separated seat counts")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=2.0, help="per env and round")
    args = parser.parse_args()
    players = [int(n) for n in args.players.split(",")]
    rounds, seconds = (1, 0.2) if args.smoke else (args.rounds, args.seconds)

    missing = load_peer(install=not (args.smoke or args.no_install))
    try:
        import pettingzoo  # noqa: F401
    except ImportError:
        print(f"note: PettingZoo benchmark skipped ({missing})")
        return
    if missing:
        print(f"note: texas_holdem_no_limit_v6 skipped ({missing})")
    print(f"Python {sys.version.split()[0]}; stacks {STACK}, uniform random legal actions")
    print(f"{rounds} interleaved rounds of about {seconds:g} s per env; median [min .. max]")
    for n in players:
        envs = {"tavrel_rl": lambda n=n: tavrel_env(n)}
        if not missing:
            envs["texas_holdem_no_limit_v6"] = lambda n=n: peer_env(n)
        rates: dict[str, list[float]] = {name: [] for name in envs}
        for r in range(rounds):
            for name, make in envs.items():
                rates[name].append(actions_per_second(make, seconds, seed=r))
        for name, values in rates.items():
            print(f"{n} players  {name:<26}{summary(values)} actions/s")
        if not missing:
            ratio = statistics.median(rates["tavrel_rl"]) / statistics.median(
                rates["texas_holdem_no_limit_v6"]
            )
            met = "met" if ratio >= TARGET else "NOT met"
            print(
                f"ratio: tavrel_rl pettingzoo env vs texas_holdem_no_limit_v6, {n} players: "
                f"{ratio:,.1f}x (target >= {TARGET:g}x: {met})"
            )
    if not args.smoke:
        from pettingzoo.test import performance_benchmark

        for n in players:
            print(f"\nperformance_benchmark, tavrel_rl, {n} players")
            performance_benchmark(tavrel_env(n))


if __name__ == "__main__":
    main()
