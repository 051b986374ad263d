"""The Python examples of docs/rl.md run as pasted, and the installed tavrel_rl matches its
stubs."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# The examples of the Adapters section need their optional ecosystems; their own tests run them.
PAGE = (ROOT / "docs" / "rl.md").read_text(encoding="utf-8").split("\n## Adapters\n")[0]
BLOCKS = re.findall(r"^```python\n(.*?)^```$", PAGE, re.M | re.S)


def run(*args: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, *args], cwd=cwd, capture_output=True, text=True, timeout=600
    )


def test_the_page_has_a_quick_start_and_a_search_example():
    assert len(BLOCKS) == 2
    assert len(BLOCKS[1].splitlines()) < 100


@pytest.mark.parametrize("code", BLOCKS, ids=["quick_start", "search"])
def test_example_runs(code, tmp_path):
    result = run("-c", code, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout


def test_the_installed_module_matches_its_stubs(tmp_path):
    # The examples' strict type check is test_typing's, with every other documented example.
    pytest.importorskip("mypy")
    # Outside the checkout, so that only the installed package and its stubs are found. The native
    # module is the only one with stubs; the rest of the package is plain, typed Python, and the
    # adapters among it import ecosystems that stubtest would otherwise analyse for a minute.
    result = run("-m", "mypy.stubtest", "tavrel_rl._core", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
