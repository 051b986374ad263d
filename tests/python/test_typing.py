"""The installed type stubs match the module, and the examples type-check against them."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")

ROOT = Path(__file__).resolve().parents[2]


def mypy(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", *args], cwd=cwd, capture_output=True, text=True, timeout=600
    )


def test_stubs_match_the_module(tmp_path):
    # Outside the checkout, so that only the installed module and stubs are found.
    result = mypy("mypy.stubtest", "tavrel", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_examples_pass_strict_type_checking(tmp_path):
    result = mypy("mypy", "--strict", "--cache-dir", str(tmp_path), "examples/", cwd=ROOT)
    assert result.returncode == 0, result.stdout + result.stderr


def test_readme_examples_pass_strict_type_checking(tmp_path):
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"^```python\n(.*?)^```$", readme, re.M | re.S)
    assert blocks
    for i, code in enumerate(blocks):
        (tmp_path / f"readme_block{i}.py").write_text(code, encoding="utf-8")
    result = mypy("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), ".", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
