"""Observations: what get_environment returns, its classes, and that every value is a copy."""

from __future__ import annotations

import re
import types
from typing import Any

import pytest
from replay import environment, make_game, observe, raises_internal_failure
from tavrel import (
    PyPokerActionHistory,
    PyPokerDealtPlayer,
    PyPokerDealtPlayerVisible,
    PyPokerEnvironment,
    PyPokerGame,
    PyPokerPlayerInfo,
)

CARD = re.compile(r"^[HDCS][2-9XJQKA]$")


def played() -> PyPokerGame:
    """Three players on the flop after a call, a pre-flop raise and a fold."""
    game = make_game([100, 100, 100, 100], 10)
    for action in ("CALL", "RAISE 10", "FOLD", "CALL", "CALL", "CALL"):
        game.advance(action)
    return game


def test_observation_types_and_contents():
    env = played().get_environment()
    assert type(env) is PyPokerEnvironment
    assert type(env.current_player) is PyPokerDealtPlayer
    assert all(type(p) is PyPokerDealtPlayerVisible for p in env.player_states)
    assert all(type(h) is PyPokerActionHistory for entries in env.game_history for h in entries)
    for name in ("pot", "minimum_bet", "expected_bet"):
        assert type(getattr(env, name)) is int
    assert type(env.current_player.remaining_balance) is int
    cards = env.table_cards + env.current_player.hand
    assert all(type(card) is str and CARD.match(card) for card in cards)
    assert len(set(cards)) == 5
    assert not any(hasattr(p, "hand") or hasattr(p, "pot_share") for p in env.player_states)
    assert not hasattr(env.current_player, "pot_share")
    assert environment(env) == {
        "table_cards": env.table_cards,
        "current_player": ("P1", 70, 30, env.current_player.hand),
        "player_states": [("P2", 70, 30), ("P3", 70, 30)],
        "game_history": [
            [
                ("P2", "CALL"),
                ("P3", "RAISE 10"),
                ("P4", "FOLD"),
                ("P1", "CALL"),
                ("P2", "CALL"),
                ("P3", "CALL"),
            ],
            [],
        ],
        "pot": 100,
        "minimum_bet": 10,
        "expected_bet": 30,
    }


def test_a_new_game():
    env = make_game([100, 100, 100], 7).get_environment()
    assert env.table_cards == []
    assert environment(env)["game_history"] == [[]]
    assert len(env.current_player.hand) == 2
    assert all(CARD.match(card) for card in env.current_player.hand)
    assert (env.pot, env.minimum_bet, env.expected_bet) == (21, 7, 14)


def test_an_observation_keeps_its_values_after_the_game_moves_on():
    game = make_game([100, 100, 100], 10)
    env = game.get_environment()
    before = environment(env)
    player = env.current_player
    hand = player.hand
    for action in ("CALL", "CALL", "RAISE 30", "FOLD"):
        game.advance(action)
    assert environment(env) == before
    assert player.hand == hand
    assert environment(game.get_environment()) != before


CLASSES = (
    PyPokerPlayerInfo,
    PyPokerDealtPlayer,
    PyPokerDealtPlayerVisible,
    PyPokerActionHistory,
    PyPokerEnvironment,
)


def attributes(cls: type) -> list[str]:
    return [
        name for name, value in vars(cls).items() if isinstance(value, types.GetSetDescriptorType)
    ]


def content(value: Any) -> Any:
    """What a result says, whatever objects carry it."""
    if isinstance(value, list):
        return [content(item) for item in value]
    if type(value) in CLASSES:
        return {name: content(getattr(value, name)) for name in attributes(type(value))}
    return value


def separate(first: Any, second: Any) -> None:
    """Neither result shares an object with the other, down to every text and number (but for the
    ints from -5 to 256, of which the interpreter keeps one object each)."""
    if type(first) is int and -5 <= first <= 256:
        return
    assert first is not second
    if isinstance(first, list):
        for a, b in zip(first, second, strict=True):
            separate(a, b)


def every_instance() -> list[Any]:
    """An instance of each class, with identifiers of two letters or more and, until the game
    ends, every amount above 256, so that no value is one the interpreter keeps a single object
    of."""
    players = [PyPokerPlayerInfo("alice", 1000), PyPokerPlayerInfo("bob", 1000)]
    game = PyPokerGame(players, 300, 42)
    game.advance("CALL")
    env = game.get_environment()  # the flop: alice to act, bob seen, one call in the history
    finished = PyPokerGame(players, 300, 42)
    finished.advance("FOLD")
    dealt, folded = finished.get_players()
    return [
        players[0],
        env,
        env.current_player,
        env.player_states[0],
        env.game_history[0][0],
        dealt[0],
        folded[0],
    ]


@pytest.mark.parametrize("index", range(7))
def test_every_read_of_every_attribute_is_a_new_copy(index):
    instance = every_instance()[index]
    for name in attributes(type(instance)):
        first, second = getattr(instance, name), getattr(instance, name)
        assert content(first) == content(second), name
        separate(first, second)


class Text(str):
    pass


@pytest.mark.parametrize("index", range(7))
def test_every_spelling_of_a_name_reads_the_same_attribute(index):
    # A read by the interned name takes a shortcut past the interpreter's generic lookup; every
    # other way of naming the attribute must give what the shortcut gives.
    instance = every_instance()[index]
    cls = type(instance)
    for name in attributes(cls):
        expected = content(vars(cls)[name].__get__(instance, cls))
        fresh = "".join(list(name))  # equal, but not the interned object
        assert fresh is not name
        for spelled in (name, fresh, Text(name)):
            assert content(getattr(instance, spelled)) == expected, (name, type(spelled))
        assert content(object.__getattribute__(instance, name)) == expected
    missing = re.escape(f"'builtins.{cls.__name__}' object has no attribute 'nope'")
    with pytest.raises(AttributeError, match=f"^{missing}$"):
        instance.nope  # noqa: B018
    assert getattr(instance, "nope", None) is None
    assert type(instance.__class__) is type(cls) and instance.__class__ is cls


def test_the_copies_cover_every_attribute():
    covered = {(type(obj), name) for obj in every_instance() for name in attributes(type(obj))}
    assert covered == {(cls, name) for cls in CLASSES for name in attributes(cls)}
    assert all(attributes(cls) for cls in CLASSES)


def test_changing_a_returned_list_changes_nothing():
    game = played()
    env = game.get_environment()
    before, game_before = environment(env), observe(game)
    env.table_cards.append("HA")
    env.table_cards[0] = "??"
    env.current_player.hand.clear()
    env.player_states.pop()
    env.game_history.append([])
    env.game_history[0].clear()
    game.get_players()[1].clear()
    assert environment(env) == before
    assert observe(game) == game_before


def test_a_card_list_is_refilled_only_once_nobody_holds_it():
    # The module reuses a card list that every caller has let go of. Lists still held must never
    # change, and a reused one must show the right cards whatever its last holder did to it.
    game = played()
    env = game.get_environment()
    table, hand = env.table_cards, env.current_player.hand
    held = [env.table_cards for _ in range(8)] + [env.current_player.hand for _ in range(8)]
    assert len({id(cards) for cards in held}) == len(held)
    for cards in held[::2]:
        cards[0] = "??"  # same length: a candidate for reuse once dropped
    for cards in held[1::4]:
        cards.append("??")  # another length: never reused
    kept = held[2::4]
    kept_values = [list(cards) for cards in kept]
    del held, cards
    for _ in range(20):
        assert env.table_cards == table
        assert env.current_player.hand == hand
        assert game.get_environment().table_cards == table
    assert [list(cards) for cards in kept] == kept_values


def test_no_environment_for_a_finished_game():
    game = make_game([100, 100], 10)
    game.advance("FOLD")
    before = [(p.player_id, p.remaining_balance, p.hand) for p in game.get_players()[0]]
    for _ in range(2):
        with pytest.raises(ValueError) as info:
            game.get_environment()
        assert type(info.value) is ValueError
        assert str(info.value) == "Cannot get environment of finished game!"
    assert [(p.player_id, p.remaining_balance, p.hand) for p in game.get_players()[0]] == before


def test_a_single_player_has_nobody_to_act():
    game = PyPokerGame([PyPokerPlayerInfo("solo", 100)], 10, 1)
    with raises_internal_failure("There must always be at least one player"):
        game.get_environment()
    assert game.is_finished() is False
    assert [(p.player_id, p.balance) for p in game.get_players()[1]] == [("solo", 80)]
