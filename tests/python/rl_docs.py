"""The runnable examples of docs/rl.md, found by what they import."""

from __future__ import annotations

import re
from pathlib import Path

RL_DOCS = Path(__file__).resolve().parents[2] / "docs" / "rl.md"


def run_example(imports: str) -> dict:
    """Runs the one example of docs/rl.md whose code contains `imports`; returns its globals."""
    blocks = re.findall(r"```python\n(.*?)```", RL_DOCS.read_text(), re.DOTALL)
    chosen = [block for block in blocks if imports in block]
    assert len(chosen) == 1, f"{len(chosen)} examples in {RL_DOCS.name} contain {imports!r}"
    namespace: dict = {"__name__": "__example__"}
    exec(compile(chosen[0], f"{RL_DOCS.name} ({imports})", "exec"), namespace)
    return namespace
