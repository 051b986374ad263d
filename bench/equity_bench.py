"""Equity throughput: tavrel_rl.equity beside PokerKit's calculate_equities, in one run.

Exact: two hands before the flop, every one of the 1,712,304 boards, on one thread (target: at most
0.5 s). Monte Carlo: boards per second for the same two hands in both libraries, each timed in
interleaved rounds, best round kept, and the ratio of the two. PokerKit ranks hands by the casino
rules, which differ from this game's (suits break ties, A-2-3-4-5 is no straight), so its equities
differ a little; the work per board is the same: complete the board, rank both hands, split the pot.

    python bench/equity_bench.py           # the figures
    python bench/equity_bench.py --smoke   # a few seconds: proves that everything runs

PokerKit is optional (the `bench` extra); without it the PokerKit lines are skipped with a note.
"""

from __future__ import annotations

import argparse
import os
import threading
import time
from collections.abc import Callable

HANDS = (("SA", "DA"), ("HK", "CQ"))
PREFLOP_BOARDS = 1_712_304
TARGET_SECONDS = 0.5


def best_seconds(run: Callable[[], object], rounds: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def pokerkit_runner(samples: int) -> Callable[[], list[float]] | None:
    try:
        import pokerkit
    except ImportError:
        return None

    def text(card: str) -> str:
        # "SA" -> "As", "DX" -> "Td"
        return ("T" if card[1] == "X" else card[1]) + card[0].lower()

    ranges = tuple(pokerkit.parse_range("".join(text(c) for c in hand)) for hand in HANDS)

    def run() -> list[float]:
        return pokerkit.calculate_equities(
            ranges,
            (),
            2,
            5,
            pokerkit.Deck.STANDARD,
            (pokerkit.StandardHighHand,),
            sample_count=samples,
        )

    return run


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="a few samples, one round")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--samples", type=int, default=2_000_000, help="tavrel_rl samples")
    parser.add_argument("--pokerkit-samples", type=int, default=1_000)
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.samples, args.pokerkit_samples = 1, 20_000, 20

    import tavrel_rl

    hands = [list(hand) for hand in HANDS]
    exact = tavrel_rl.equity(hands)
    assert abs(sum(exact) - 1) < 1e-12, exact
    exact_seconds = best_seconds(lambda: tavrel_rl.equity(hands), args.rounds)
    verdict = "met" if exact_seconds <= TARGET_SECONDS else "missed"
    print(f"hands: {' '.join(HANDS[0])} vs {' '.join(HANDS[1])}, no board")
    print(f"tavrel_rl exact equity: {exact[0]:.6f} {exact[1]:.6f}")
    print(
        f"target: heads-up preflop exact equity over {PREFLOP_BOARDS:,} boards <= "
        f"{TARGET_SECONDS} s: {exact_seconds:.3f} s ({verdict})"
    )

    sampled = tavrel_rl.equity(hands, samples=args.samples, seed=1)
    print(f"tavrel_rl Monte Carlo equity ({args.samples:,} samples): {sampled[0]:.6f}")
    pokerkit = pokerkit_runner(args.pokerkit_samples)
    if pokerkit is None:
        print("note: pokerkit does not import; no comparison")
    else:
        print(
            f"pokerkit Monte Carlo equity ({args.pokerkit_samples:,} samples): {pokerkit()[0]:.6f}"
        )

    ours = theirs = float("inf")
    for _ in range(args.rounds):
        ours = min(ours, best_seconds(lambda: tavrel_rl.equity(hands, samples=args.samples), 1))
        if pokerkit is not None:
            theirs = min(theirs, best_seconds(pokerkit, 1))
    ours_rate = args.samples / ours
    print(f"tavrel_rl equity: {ours_rate:,.0f} samples/s")
    if pokerkit is not None:
        theirs_rate = args.pokerkit_samples / theirs
        print(f"pokerkit calculate_equities: {theirs_rate:,.0f} samples/s")
        print(f"ratio: tavrel_rl equity samples/s vs pokerkit: {ours_rate / theirs_rate:,.0f} x")
    print(
        f"ratio: tavrel_rl exact preflop boards/s vs its Monte Carlo samples/s: "
        f"{PREFLOP_BOARDS / exact_seconds / ours_rate:.2f} x"
    )

    # The computation runs without the interpreter lock, so threads overlap.
    threads = min(4, len(os.sched_getaffinity(0)))
    if threads > 1:

        def together() -> None:
            workers = [
                threading.Thread(target=tavrel_rl.equity, args=(hands,)) for _ in range(threads)
            ]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()

        def one_after_another() -> None:
            for _ in range(threads):
                tavrel_rl.equity(hands)

        serial = best_seconds(one_after_another, args.rounds)
        parallel = best_seconds(together, args.rounds)
        print(
            f"ratio: tavrel_rl exact equity, {threads} calls on {threads} threads vs one after "
            f"another: {serial / parallel:.2f} x"
        )


if __name__ == "__main__":
    main()
