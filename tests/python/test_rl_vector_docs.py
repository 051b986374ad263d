"""The training loop of docs/rl.md runs as pasted and learns (test_typing type-checks it)."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("numpy")

ROOT = Path(__file__).resolve().parents[2]
# The block's info string names it, so that the page's other examples are not counted with it.
(LOOP,) = re.findall(
    r"^```python training_loop\n(.*?)^```$",
    (ROOT / "docs" / "rl.md").read_text(encoding="utf-8"),
    re.M | re.S,
)


def run(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, *args], cwd=cwd, capture_output=True, text=True, timeout=600
    )


def test_training_loop_runs_and_learns(tmp_path):
    result = run("-c", LOOP, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    early, late = map(float, re.findall(r"[+-]\d+\.\d+", result.stdout))
    # The learner starts out folding or calling and finds the raises that beat random players.
    assert late > early + 1, result.stdout
