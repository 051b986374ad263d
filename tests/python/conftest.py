"""Fixtures shared by the binding tests, and the Hypothesis profiles."""

from __future__ import annotations

import os

import pytest
import tavrel
from hypothesis import settings
from replay import AMOUNT_MAX, InternalFailure

# In CI every Hypothesis test draws the same examples on every run and keeps no example database, so
# a run fails only on what the change under test did. Local runs keep the wide random search and
# replay what they once found.
settings.register_profile("ci", derandomize=True, database=None, print_blob=True)
if os.environ.get("CI"):
    settings.load_profile("ci")


@pytest.fixture(scope="session")
def amount_max() -> int:
    return AMOUNT_MAX


@pytest.fixture(scope="session")
def internal_failure() -> type[BaseException]:
    """The class of native internal failures, which tavrel does not export."""
    return InternalFailure


@pytest.fixture
def game() -> tavrel.PyPokerGame:
    players = [tavrel.PyPokerPlayerInfo(name, 100) for name in ("a", "b", "c")]
    return tavrel.PyPokerGame(players, 5, 42)
