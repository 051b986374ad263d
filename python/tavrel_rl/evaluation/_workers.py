"""Plays numbered deals in this process, in worker processes or on Ray.

Every deal draws everything it needs from the run's seed and its own number, and the chunks come
back in deal order, so a run gives the same rows for any number of workers on either backend.
"""

from __future__ import annotations

import math
import sys
from collections.abc import Callable, Iterator
from concurrent.futures import ProcessPoolExecutor, as_completed
from multiprocessing import get_context
from typing import Any, TextIO

import numpy as np

from tavrel_rl._ray import connect

# play(job, start, stop) -> one row per deal from start to stop - 1
Play = Callable[[Any, int, int], np.ndarray]
BACKENDS = ("process", "ray")


def split(deals: int, workers: int) -> list[tuple[int, int]]:
    # Enough chunks that a worker done early finds more to do, few enough that shipping one costs
    # less than playing it; one worker still gets several so that the progress bar moves.
    size = max(1, min(250, math.ceil(deals / (16 * workers))))
    return [(start, min(start + size, deals)) for start in range(0, deals, size)]


class Progress:
    """A one-line progress bar, redrawn at each whole percent."""

    width = 40

    def __init__(self, total: int, stream: TextIO) -> None:
        self.total, self.stream = total, stream
        self.shown = -1

    def update(self, done: int) -> None:
        percent = 100 * done // self.total
        if percent == self.shown:
            return
        self.shown = percent
        filled = self.width * done // self.total
        bar = "#" * filled + "-" * (self.width - filled)
        self.stream.write(f"\r[{bar}] {percent:3d}% {done}/{self.total} deals")
        self.stream.flush()

    def close(self) -> None:
        self.stream.write("\n")
        self.stream.flush()


# Runs of fewer deals than this finish before a bar would tell anybody anything.
LONG_RUN = 2000


def progress_for(show: bool | None, total: int) -> Progress | None:
    """None shows the bar on long runs when standard error is a terminal."""
    if show is None:
        show = total >= LONG_RUN and sys.stderr.isatty()
    return Progress(total, sys.stderr) if show and total else None


def run(
    play: Play,
    job: Any,
    deals: int,
    empty: np.ndarray,
    *,
    workers: int,
    backend: str,
    ray_address: str | None,
    progress: bool | None,
) -> np.ndarray:
    """The rows of deals 0 to deals - 1, in order; `empty` when there are none. `progress` draws
    a bar on standard error; None draws it on long runs at a terminal."""
    if workers < 1:
        raise ValueError(f"workers must be at least 1, not {workers}")
    if backend not in BACKENDS:
        raise ValueError(f"backend must be 'process' or 'ray', not {backend!r}")
    if not deals:
        return empty
    chunks = split(deals, workers)
    done: dict[int, np.ndarray] = {}
    if backend == "ray":
        results = _on_ray(play, job, chunks, workers, ray_address)
    elif workers > 1:
        results = _on_processes(play, job, chunks, workers)
    else:
        results = ((number, play(job, *chunk)) for number, chunk in enumerate(chunks))
    bar = progress_for(progress, deals)
    played = 0
    try:
        for number, rows in results:
            done[number] = rows
            played += len(rows)
            if bar is not None:
                bar.update(played)
    finally:
        if bar is not None:
            bar.close()
    return np.concatenate([done[number] for number in range(len(chunks))])


def _on_processes(
    play: Play, job: Any, chunks: list[tuple[int, int]], workers: int
) -> Iterator[tuple[int, np.ndarray]]:
    # Fresh interpreters rather than forks: the same on every platform, and safe whatever threads
    # this process runs.
    executor = ProcessPoolExecutor(workers, mp_context=get_context("spawn"))
    try:
        futures = {executor.submit(play, job, *chunk): n for n, chunk in enumerate(chunks)}
        for future in as_completed(futures):
            yield futures[future], future.result()
    finally:
        # After a failure or Ctrl-C the chunks that have not started are dropped, not played out.
        executor.shutdown(cancel_futures=True)


def _on_ray(
    play: Play, job: Any, chunks: list[tuple[int, int]], workers: int, address: str | None
) -> Iterator[tuple[int, np.ndarray]]:
    with connect(workers, address) as ray:
        remote = ray.remote(num_cpus=1)(play)
        shared = ray.put(job)
        waiting = iter(enumerate(chunks))
        running: dict[Any, int] = {}
        while True:
            # No more chunks in flight than workers, which is what `workers` promises on a shared
            # cluster.
            while len(running) < workers and (item := next(waiting, None)) is not None:
                number, (start, stop) = item
                running[remote.remote(shared, start, stop)] = number
            if not running:
                return
            ready, _ = ray.wait(list(running), num_returns=1)
            for ref in ready:
                yield running.pop(ref), ray.get(ref)
