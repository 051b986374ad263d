"""What the Python benchmarks share: how many units of work fill a timed round, and the instruction
total of a callgrind profile."""

from __future__ import annotations

import re
import time
from collections.abc import Callable


def calibrate(play: Callable[[int, int], object], seconds: float) -> int:
    """How many units `play(units, seed)` takes to fill about `seconds`: doubled until a run lasts
    a fifth of that, then scaled."""
    units, elapsed = 1, 0.0
    while elapsed < 0.2 * seconds:
        started = time.perf_counter()
        play(units, 1)
        elapsed = time.perf_counter() - started
        if elapsed < 0.2 * seconds:
            units *= 2
    return max(1, round(units * seconds / max(elapsed, 1e-9)))


def callgrind_total(profile: str) -> int:
    """The instructions counted in a callgrind output file."""
    with open(profile) as text:
        total = re.search(r"^(?:totals|summary): (\d+)", text.read(), re.MULTILINE)
    assert total, f"no instruction total in {profile}"
    return int(total.group(1))
