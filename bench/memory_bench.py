"""Resident memory of tavrel games: many live games at once, then many games played and dropped.

    python bench/memory_bench.py                        # 100,000 live games, 1,000,000 played
    python bench/memory_bench.py --live 1000 --games 20000   # CI-sized

Live games are fresh 6-player games held in a list; the growth of the resident set over the
baseline, per game, is what one idle game costs. Played games go from creation to the end with
random actions and an observation read on every step, and are then dropped; after a warm-up the
resident set must stay flat, or something leaks. Each part runs in a process of its own, because
memory freed by one part stays resident and would hide the other's growth.
"""

from __future__ import annotations

import argparse
import gc
import os
import random
import subprocess
import sys
import time

import tavrel

PAGE = os.sysconf("SC_PAGE_SIZE")
STACK = 200
LIVE_TARGET_BYTES = 300 * 1024 * 1024  # for 100,000 games
GAME_TARGET_BYTES = 1_100  # one live 6-player game
FLAT_TOLERANCE = 0.05


def resident_bytes() -> int:
    gc.collect()
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def seats(count: int) -> list[tavrel.PyPokerPlayerInfo]:
    return [tavrel.PyPokerPlayerInfo(f"player-{i}", STACK) for i in range(count)]


def live_games(count: int, players: int) -> None:
    infos = seats(players)
    before = resident_bytes()
    games = [tavrel.PyPokerGame(infos, 1, seed) for seed in range(count)]
    grown = resident_bytes() - before
    # Scaled to 100,000 games so that smaller runs compare with the same target.
    scaled = grown * 100_000 / count
    verdict = "met" if scaled <= LIVE_TARGET_BYTES else "NOT met"
    print(
        f"{count:,} live {players}-player games: resident +{grown / 2**20:,.1f} MiB, "
        f"{grown / count:,.0f} bytes per game "
        f"(scaled to 100,000: {scaled / 2**20:,.1f} MiB; target at most 300 MiB: {verdict})"
    )
    if players == 6:
        met = grown / count <= GAME_TARGET_BYTES
        print(
            f"a live 6-player game: {grown / count:,.0f} bytes "
            f"(target at most {GAME_TARGET_BYTES:,}: {'met' if met else 'NOT met'})"
        )
    del games


def play_one(game: tavrel.PyPokerGame, rand) -> None:
    while not game.is_finished():
        env = game.get_environment()
        me = env.current_player
        owed = env.expected_bet - me.committed_balance
        minimum = env.minimum_bet
        options = ["CALL"]
        if owed:
            options.append("FOLD")
        if me.remaining_balance >= owed + minimum:
            options.append(f"RAISE {minimum}")
        _ = env.table_cards, env.game_history, env.player_states, me.hand
        game.advance(options[int(rand() * len(options))])
    game.get_players()


def played_games(count: int, players: int, samples: int) -> None:
    infos = seats(players)
    rand = random.Random(3).random
    warm_up = max(1, count // 20)
    checkpoints = sorted(
        {warm_up} | {warm_up + (count - warm_up) * i // samples for i in range(1, samples + 1)}
    )
    readings = []
    started = time.perf_counter()
    played = 0
    for checkpoint in checkpoints:
        while played < checkpoint:
            play_one(tavrel.PyPokerGame(infos, 1, played), rand)
            played += 1
        readings.append((played, resident_bytes()))
    elapsed = time.perf_counter() - started

    baseline = readings[0][1]
    worst = max(abs(rss - baseline) / baseline for _, rss in readings)
    verdict = "met" if worst <= FLAT_TOLERANCE else "NOT met"
    print(
        f"{count:,} {players}-player games played and dropped in {elapsed:,.1f} s: "
        f"resident {baseline / 2**20:,.1f} MiB after {readings[0][0]:,} games, "
        f"{readings[-1][1] / 2**20:,.1f} MiB at the end; largest change {100 * worst:.2f}% "
        f"(target flat within {100 * FLAT_TOLERANCE:.0f}%: {verdict})"
    )
    print(
        "  resident MiB by games played: "
        + ", ".join(f"{n:,}: {rss / 2**20:,.1f}" for n, rss in readings)
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--live", type=int, default=100_000, help="games held alive at once")
    parser.add_argument("--games", type=int, default=1_000_000, help="games played and dropped")
    parser.add_argument("--players", type=int, default=6)
    parser.add_argument("--samples", type=int, default=10, help="readings after the warm-up")
    parser.add_argument("--part", choices=("live", "played"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.part == "live":
        live_games(args.live, args.players)
    elif args.part == "played":
        played_games(args.games, args.players, args.samples)
    else:
        print(
            f"Python {sys.version.split()[0]}; resident at start {resident_bytes() / 2**20:.1f} MiB"
        )
        for part in ("live", "played"):
            sys.stdout.flush()
            subprocess.run([sys.executable, __file__, *sys.argv[1:], "--part", part], check=True)


if __name__ == "__main__":
    main()
