"""The installed type stubs match the module, and the examples type-check against them."""

from __future__ import annotations

import ast
import importlib.util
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


# Every runnable example a reader can paste: the README's and those of docs/ (an "outline" block
# shows a shape, not a program).
SNIPPETS = [
    (page, index, code)
    for page in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    for index, (kind, code) in enumerate(
        re.findall(r"^```python( \w+)?\n(.*?)^```$", page.read_text(encoding="utf-8"), re.M | re.S)
    )
    if kind.strip() != "outline"
]
# A user's own configuration: the libraries that ship no types are taken as they are, and, as in
# this checkout's, the big ecosystems are not followed (a cold strict check that follows gymnasium
# takes minutes). numpy and tavrel_rl, with the types a snippet passes to its adapters, are.
CONFIG = """[mypy]
[mypy-pyspiel,open_spiel.*]
ignore_missing_imports = True
[mypy-gymnasium,gymnasium.*,pettingzoo,pettingzoo.*,torch,torch.*,jax,jax.*,ray,ray.*]
follow_imports = skip
"""


def installed(code: str) -> bool:
    roots = {
        name.split(".")[0]
        for node in ast.walk(ast.parse(code))
        if isinstance(node, ast.Import | ast.ImportFrom)
        for name in (
            [alias.name for alias in node.names] if isinstance(node, ast.Import) else [node.module]
        )
        if name
    }
    return all(importlib.util.find_spec(root) is not None for root in roots)


def test_every_documented_example_passes_strict_type_checking(tmp_path):
    assert len(SNIPPETS) >= 7
    checked = [(page, index, code) for page, index, code in SNIPPETS if installed(code)]
    if not checked:
        pytest.skip("none of the examples' libraries is installed")
    for page, index, code in checked:
        (tmp_path / f"{page.stem}_{index}.py").write_text(code, encoding="utf-8")
    (tmp_path / "mypy.ini").write_text(CONFIG, encoding="utf-8")
    # Outside the checkout, so that only the installed package and its stubs are found.
    result = mypy("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), ".", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
