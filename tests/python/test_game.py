"""The game handle from Python: advancing, the players, and whole games replayed against the betting
rules. How a game is created and refused is in test_binding.py."""

from __future__ import annotations

import json
import random
from pathlib import Path

import pytest
from replay import (
    ALL_CARDS,
    AMOUNT_MAX,
    Final,
    Model,
    Table,
    make_game,
    observe,
    raises_internal_failure,
    random_action,
    random_setup,
    summary,
)
from tavrel import PyPokerGame, PyPokerPlayerInfo

TOP = AMOUNT_MAX


# --- advancing -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "message"),
    [
        ((), {}, TypeError,
         "PyPokerGame.advance() missing 1 required positional argument: 'action'"),
        (("CALL", 1), {}, TypeError,
         "PyPokerGame.advance() takes 1 positional arguments but 2 were given"),
        (("CALL",), {"action": "FOLD"}, TypeError,
         "PyPokerGame.advance() got multiple values for argument 'action'"),
        ((), {"act": "CALL"}, TypeError,
         "PyPokerGame.advance() got an unexpected keyword argument 'act'"),
        ((5,), {}, TypeError, "argument 'action': 'int' object cannot be converted to 'str'"),
        ((b"CALL",), {}, TypeError,
         "argument 'action': 'bytes' object cannot be converted to 'str'"),
        ((None,), {}, TypeError,
         "argument 'action': 'NoneType' object cannot be converted to 'str'"),
        (("JUMP",), {}, ValueError, "Failed to parse action"),
    ],
)  # fmt: skip
@pytest.mark.parametrize("finished", [False, True])
def test_advance_refusals_leave_the_game_unchanged(args, kwargs, error, message, finished):
    game = make_game([100, 100, 100], 10)
    if finished:
        game.advance("FOLD")
        game.advance("FOLD")
    before = observe(game)
    with pytest.raises(error) as info:
        game.advance(*args, **kwargs)
    assert type(info.value) is error
    assert str(info.value) == message
    assert observe(game) == before


def test_text_without_utf8_form_raises_the_interpreters_error():
    game = make_game([100, 100], 10)
    before = observe(game)
    with pytest.raises(UnicodeEncodeError):
        game.advance("CALL\ud800")
    assert observe(game) == before


def test_advance_returns_none_and_takes_its_argument_by_keyword():
    game = make_game([100, 100, 100], 10)
    assert game.advance("CALL") is None
    assert game.advance(action="FOLD") is None
    assert summary(game).history == [[("P2", "CALL"), ("P3", "FOLD")], []]


@pytest.mark.parametrize(
    ("text", "recorded"),
    [
        ("call", "CALL"),
        (" Fold \n", "FOLD"),
        ("raise\t25", "RAISE 25"),
        ("RAISE +25", "RAISE 25"),
        ("RAISE 007", "RAISE 7"),
        ("RAISE 25 30", "RAISE 25"),
        ("raise\u3000 25 ABC", "RAISE 25"),
        ("ra\u0131se 25", "RAISE 25"),  # the dotless i upper-cases to I
    ],
)
def test_accepted_texts_are_recorded_in_canonical_form(text, recorded):
    game = make_game([100, 100, 100], 5)
    game.advance(text)
    assert summary(game).history == [[("P2", recorded)]]


@pytest.mark.parametrize(
    "text",
    ["", "   ", "RAISE", "RAISE25", "RAISE -5", "RAISE 2.5", "RAISE +", "RAISE 1,000",
     "RAISE ABC", "RAISE \u0661\u0662", f"RAISE {TOP + 1}", "CALL 5", "FOLD NOW", "CHECK"],
)  # fmt: skip
def test_unparsable_texts(text):
    game = make_game([100, 100, 100], 5)
    with pytest.raises(ValueError, match=r"^Failed to parse action$"):
        game.advance(text)
    assert summary(game).history == [[]]


def test_advance_after_the_end_changes_nothing():
    game = make_game([100, 100, 100], 10)
    game.advance("FOLD")
    game.advance("FOLD")
    assert game.is_finished()
    before = observe(game)
    for text in ("CALL", "FOLD", "RAISE 10"):
        assert game.advance(text) is None
    assert observe(game) == before
    first, second = game.get_players(), game.get_players()
    assert first[0][0] is not second[0][0]
    with pytest.raises(ValueError, match=r"^Cannot get environment of finished game!$"):
        game.get_environment()


def test_single_player_game_never_moves():
    game = PyPokerGame([PyPokerPlayerInfo("solo", 100)], 10, 42)
    assert game.is_finished() is False
    in_hand, players = game.get_players()
    assert in_hand == []
    assert [(p.player_id, p.balance) for p in players] == [("solo", 80)]
    for text in ("CALL", "FOLD", "RAISE 10"):
        with raises_internal_failure("There should always be a next item"):
            game.advance(text)
    with pytest.raises(ValueError, match=r"^Failed to parse action$"):
        game.advance("JUMP")
    with raises_internal_failure("There must always be at least one player"):
        game.get_environment()
    assert not game.is_finished()
    assert [(p.player_id, p.balance) for p in game.get_players()[1]] == [("solo", 80)]


# --- the rules, seen from Python -----------------------------------------------------------------


def test_one_action_end_to_end():
    game = make_game([100, 100], 10)
    players = game.get_players()
    assert players[0] == []
    assert [(p.player_id, p.balance) for p in players[1]] == [("P2", 90), ("P1", 80)]
    assert summary(game) == Table(("P2", 90, 10), [("P1", 80, 20)], [[]], 30, 20, 0)
    env = game.get_environment()
    assert env.minimum_bet == 10
    assert game.advance("CALL") is None
    assert summary(game) == Table(
        ("P1", 80, 20), [("P2", 80, 20)], [[("P2", "CALL")], []], 40, 20, 3
    )


def opening(count: int) -> Table:
    """A new game of count players with balance 100 and minimum bet 10."""
    blinds = [20] + [0] * (count - 2) + [10]
    seats = [(f"P{i + 1}", 100 - b, b) for i, b in enumerate(blinds)]
    turn_order = seats[1:] + seats[:1]
    return Table(turn_order[0], turn_order[1:], [[]], 30, 20, 0)


@pytest.mark.parametrize("count", [2, 3, 4, 7])
def test_blinds_go_by_seat_and_the_second_player_acts_first(count):
    game = make_game([100] * count, 10)
    assert summary(game) == opening(count)
    order = [p.player_id for p in game.get_players()[1]]
    assert order == [f"P{i}" for i in range(2, count + 1)] + ["P1"]


CALL, FOLD = "CALL", "FOLD"
RAISE_TOP_CASES = [TOP, TOP - 10, TOP - 19]  # the last two wrap around if summed unchecked


@pytest.mark.parametrize(
    ("balances", "minimum_bet", "actions", "expected"),
    [
        # Two players, 100 each.
        ([100, 100], 10, [FOLD], Final([("P1", 110, 0)], [("P2", 90)])),
        ([100, 100], 10, ["RAISE 5"], Final([("P1", 110, 0)], [("P2", 90)])),
        ([100, 100], 10, ["RAISE 90"], Final([("P1", 110, 0)], [("P2", 90)])),
        ([100, 100], 10, ["RAISE 80"],
         Table(("P1", 80, 20), [("P2", 0, 100)], [[("P2", "RAISE 80")]], 120, 100, 0)),
        ([100, 100], 10, ["RAISE 80", CALL],
         Table(("P2", 0, 100), [("P1", 0, 100)], [[("P2", "RAISE 80"), ("P1", CALL)]],
               200, 100, 0)),
        ([100, 100], 10, ["RAISE 80", CALL, CALL],
         Table(("P1", 0, 100), [("P2", 0, 100)],
               [[("P2", "RAISE 80"), ("P1", CALL), ("P2", CALL)], []], 200, 100, 3)),
        ([100, 100], 10, [CALL, FOLD], Final([("P2", 120, 0)], [("P1", 80)])),
        # Three players, 100 each: the pre-flop pass, a raise on the flop, and the next round.
        ([100] * 3, 10, [CALL, CALL],
         Table(("P1", 80, 20), [("P2", 80, 20), ("P3", 80, 20)],
               [[("P2", CALL), ("P3", CALL)], []], 60, 20, 3)),
        ([100] * 3, 10, [CALL, CALL, "RAISE 10"],
         Table(("P2", 80, 20), [("P3", 80, 20), ("P1", 70, 30)],
               [[("P2", CALL), ("P3", CALL)], [("P1", "RAISE 10")]], 70, 30, 3)),
        ([100] * 3, 10, [CALL, CALL, "RAISE 10", CALL, CALL],
         Table(("P1", 70, 30), [("P2", 70, 30), ("P3", 70, 30)],
               [[("P2", CALL), ("P3", CALL)], [("P1", "RAISE 10"), ("P2", CALL), ("P3", CALL)]],
               90, 30, 3)),
        ([100] * 3, 10, [CALL, CALL, "RAISE 10", CALL, CALL, CALL],
         Table(("P2", 70, 30), [("P3", 70, 30), ("P1", 70, 30)],
               [[("P2", CALL), ("P3", CALL)],
                [("P1", "RAISE 10"), ("P2", CALL), ("P3", CALL), ("P1", CALL)], []], 90, 30, 4)),
        # A fold can complete a round.
        ([100] * 3, 10, [CALL, CALL, CALL, CALL, FOLD],
         Table(("P1", 80, 20), [("P2", 80, 20)],
               [[("P2", CALL), ("P3", CALL)], [("P1", CALL), ("P2", CALL), ("P3", FOLD)], []],
               60, 20, 4)),
        # The big blind wins without acting.
        ([100] * 3, 10, [FOLD, FOLD], Final([("P1", 110, 0)], [("P2", 100), ("P3", 90)])),
        # Raises by the second player, who has 100 behind and owes 20.
        ([100] * 3, 10, ["RAISE 10"],
         Table(("P3", 90, 10), [("P1", 80, 20), ("P2", 70, 30)], [[("P2", "RAISE 10")]],
               60, 30, 0)),
        ([100] * 3, 10, ["RAISE 80"],
         Table(("P3", 90, 10), [("P1", 80, 20), ("P2", 0, 100)], [[("P2", "RAISE 80")]],
               130, 100, 0)),
        *[([100] * 3, 10, [f"RAISE {x}"],
           Table(("P3", 90, 10), [("P1", 80, 20)], [[("P2", FOLD)]], 30, 20, 0))
          for x in [0, 5, 9, 81, *RAISE_TOP_CASES]],
        # Minimum bet 0: no blinds, and a raise by 0 is accepted and reopens the round.
        ([100] * 3, 0, [],
         Table(("P2", 100, 0), [("P3", 100, 0), ("P1", 100, 0)], [[]], 0, 0, 0)),
        ([100] * 3, 0, ["RAISE 0"],
         Table(("P3", 100, 0), [("P1", 100, 0), ("P2", 100, 0)], [[("P2", "RAISE 0")]],
               0, 0, 0)),
        ([100] * 3, 0, ["RAISE 0", CALL, CALL, CALL],
         Table(("P3", 100, 0), [("P1", 100, 0), ("P2", 100, 0)],
               [[("P2", "RAISE 0"), ("P3", CALL), ("P1", CALL), ("P2", CALL)], []], 0, 0, 3)),
        # Short stacks: a small blind that cannot cover a raise goes all in and stays in play,
        # then calls for nothing on the flop.
        ([100, 100, 15], 10, [],
         Table(("P2", 100, 0), [("P3", 5, 10), ("P1", 80, 20)], [[]], 30, 20, 0)),
        ([100, 100, 15], 10, ["RAISE 20", CALL],
         Table(("P1", 80, 20), [("P2", 60, 40), ("P3", 0, 15)],
               [[("P2", "RAISE 20"), ("P3", CALL)]], 75, 40, 0)),
        ([100, 100, 15], 10, ["RAISE 20", CALL, CALL, CALL],
         Table(("P3", 0, 15), [("P1", 60, 40), ("P2", 60, 40)],
               [[("P2", "RAISE 20"), ("P3", CALL), ("P1", CALL), ("P2", CALL)], []], 95, 40, 3)),
        ([100, 100, 15], 10, ["RAISE 20", CALL, CALL, CALL, CALL],
         Table(("P1", 60, 40), [("P2", 60, 40), ("P3", 0, 15)],
               [[("P2", "RAISE 20"), ("P3", CALL), ("P1", CALL), ("P2", CALL)], [("P3", CALL)]],
               95, 40, 3)),
        # A big blind below the blind posts what it has; the bet level is still twice the minimum.
        ([5, 100], 10, [], Table(("P2", 90, 10), [("P1", 0, 5)], [[]], 15, 20, 0)),
        ([5, 100], 10, [CALL, CALL],
         Table(("P2", 80, 20), [("P1", 0, 5)], [[("P2", CALL)], [("P1", CALL)]], 25, 20, 3)),
        # A raise by exactly the minimum that takes every chip left is allowed; one more is not.
        ([100, 30], 10, ["RAISE 10"],
         Table(("P1", 80, 20), [("P2", 0, 30)], [[("P2", "RAISE 10")]], 50, 30, 0)),
        ([100, 30], 10, ["RAISE 11"], Final([("P1", 110, 0)], [("P2", 20)])),
        # A big blind that had nothing to post wins with pot weight 0: it still takes the pot.
        ([0, 100, 100], 10, [FOLD, FOLD], Final([("P1", 10, 0)], [("P2", 100), ("P3", 90)])),
        # A player with nothing is dealt in and posts nothing.
        ([100, 0], 10, [], Table(("P2", 0, 0), [("P1", 80, 20)], [[]], 20, 20, 0)),
    ],
)  # fmt: skip
def test_betting_scenarios(balances, minimum_bet, actions, expected):
    game = make_game(balances, minimum_bet)
    for action in actions:
        game.advance(action)
    assert summary(game) == expected


# Published deals of the seeded source (two players, balance 1000, minimum bet 10), computed by an
# independent implementation of the generator; the C++ suite reads the same file.
def known_deals() -> list[tuple]:
    answers = json.loads((Path(__file__).parents[1] / "data" / "known-answers.json").read_text())
    deals = []
    for entry in answers["seeds"]:
        deal = entry["two_players_balance_1000_minimum_bet_10"]
        first, second = deal["hole_cards_P1_P2"]
        deals.append((entry["seed"], first, second, deal["flop"], deal["turn"], deal["river"]))
    return deals


@pytest.mark.parametrize(("seed", "first", "second", "flop", "turn", "river"), known_deals())
def test_known_deal_called_down_to_the_river(seed, first, second, flop, turn, river):
    game = make_game([1000, 1000], 10, seed)
    hands = {"P1": first, "P2": second}
    boards = [[], flop, [*flop, turn], [*flop, turn, river]]
    for board, actors in zip(
        boards, [["P2"], ["P1", "P2"], ["P1", "P2"], ["P1", "P2"]], strict=True
    ):
        for actor in actors:
            env = game.get_environment()
            assert env.table_cards == board
            assert env.current_player.player_id == actor
            assert env.current_player.hand == hands[actor]
            game.advance("CALL")
    assert game.is_finished()
    in_hand, folded = game.get_players()
    assert folded == []
    assert [p.hand for p in in_hand] == [first, second]
    # Seed 0: a pair of queens beats ace high. Seed 42: tens and eights beat a pair of eights.
    winner = "P1" if seed == 0 else "P2"
    assert [(p.player_id, p.remaining_balance, p.committed_balance) for p in in_hand] == [
        ("P1", 1020 if winner == "P1" else 980, 0),
        ("P2", 1020 if winner == "P2" else 980, 0),
    ]


def test_amounts_at_the_top_of_the_range(amount_max):
    game = make_game([amount_max - 5, 5], 1)
    assert [(p.player_id, p.balance) for p in game.get_players()[1]] == [
        ("P2", 4),
        ("P1", amount_max - 7),
    ]
    game.advance("FOLD")
    assert summary(game) == Final([("P1", amount_max - 4, 0)], [("P2", 4)])


def test_identifiers_are_carried_unchanged():
    names = ["", "Jürgen", "🂡 ace", "", "a\x00b"]
    game = PyPokerGame([PyPokerPlayerInfo(n, 50) for n in names], 1, 3)
    assert [p.player_id for p in game.get_players()[1]] == names[1:] + names[:1]
    env = game.get_environment()
    assert env.current_player.player_id == "Jürgen"
    assert [p.player_id for p in env.player_states] == names[2:] + names[:1]


def play_against_model(rng: random.Random) -> None:
    players, minimum_bet, seed = random_setup(rng, TOP)
    game = PyPokerGame(players, minimum_bet, seed)
    model = Model([(p.player_id, p.balance) for p in players], minimum_bet)
    hands: dict[str, list[str]] = {}
    table: list[str] = []
    steps = 0
    while not game.is_finished():
        assert not model.finished
        in_hand, in_play = game.get_players()
        assert in_hand == []
        assert [(p.player_id, p.balance) for p in in_play] == model.players()
        env = game.get_environment()
        assert summary(game) == model.table()
        me = env.current_player
        assert hands.setdefault(me.player_id, me.hand) == me.hand
        assert env.table_cards[: len(table)] == table
        table = env.table_cards
        text, kind, amount = random_action(rng, env, calm=steps > 200)
        game.advance(text)
        model.apply(kind, amount)
        steps += 1
    assert model.finished
    in_hand, _ = game.get_players()
    for player in in_hand:
        assert hands.setdefault(player.player_id, player.hand) == player.hand
    assert summary(game) == model.showdown([p.hand for p in in_hand], table)
    dealt = table + [card for hand in hands.values() for card in hand]
    assert set(dealt) <= ALL_CARDS
    assert len(set(dealt)) == len(dealt)


def test_random_games_follow_the_rules():
    rng = random.Random(20240601)
    for _ in range(1500):
        play_against_model(rng)
