"""Cumulative chips over a run, with the band of the 95 % interval (the `plot` extra)."""

from __future__ import annotations

from collections.abc import Sequence
from pathlib import Path

import numpy as np

from tavrel_rl.evaluation._stats import Z95


def running_band(units: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The cumulative sum after each unit and the half-width of its 95 % interval, from the
    spread of the units seen so far."""
    total = np.cumsum(units)
    count = np.arange(1, len(units) + 1)
    mean = total / count
    squares = np.cumsum(units**2)
    variance = np.zeros(len(units))
    more = count > 1
    variance[more] = (squares[more] - count[more] * mean[more] ** 2) / (count[more] - 1)
    return total, Z95 * np.sqrt(np.maximum(variance, 0) * count)


def draw(
    rows: np.ndarray,
    hands_per_row: int,
    labels: Sequence[str],
    title: str,
    path: Path | str,
) -> None:
    """Draws each column's cumulative chips over the hands played into a PNG at `path`."""
    # An Agg canvas of its own: no display needed, and pyplot's global state is left alone.
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from matplotlib.ticker import StrMethodFormatter

    figure = Figure(figsize=(8, 4.5), dpi=100, layout="constrained")
    FigureCanvasAgg(figure)
    axes = figure.subplots()
    hands = np.arange(1, len(rows) + 1) * hands_per_row
    for column, label in enumerate(labels):
        total, band = running_band(rows[:, column].astype(np.float64))
        (line,) = axes.plot(hands, total, label=label)
        axes.fill_between(hands, total - band, total + band, color=line.get_color(), alpha=0.2)
    axes.axhline(0, color="grey", linewidth=0.8)
    axes.set_title(title)
    for axis in (axes.xaxis, axes.yaxis):
        axis.set_major_formatter(StrMethodFormatter("{x:,.0f}"))
    axes.set_xlabel("hands played")
    axes.set_ylabel("chips won, with the 95 % interval")
    axes.legend(loc="upper left")
    figure.savefig(path)
