"""Pictures of the table: what each one shows, and the same picture from a State and from the
observation tensor that the vector env holds instead."""

from __future__ import annotations

import random

import pytest

pytest.importorskip("PIL")
np = pytest.importorskip("numpy")

from tavrel_rl import State, _picture  # noqa: E402


def played(seed: int, players: int, turns: int) -> State:
    rng = random.Random(seed)
    state = State([60] * players, 1, seed)
    for _ in range(turns):
        if state.is_terminal():
            break
        state.apply_action(rng.choice(state.legal_actions()))
    return state


def card_index(text: str) -> int:
    return "23456789XJQKA".index(text[1]) * 4 + "HDCS".index(text[0])


@pytest.mark.parametrize("players", [2, 3, 9])
def test_the_tensor_shows_the_table_the_state_shows_its_seat(players):
    for seed in range(40):
        state = played(seed, players, seed % 12)
        viewer = seed % players
        from_state = _picture.from_state(state, viewer, reveal=False)
        tensor = np.array(state.observation_tensor(viewer), dtype=np.float32)
        from_tensor = _picture.from_tensor(tensor, players, 60 * players)
        # The tensor does not show a showdown's hands, nor the order the cards were dealt in.
        hidden = tuple(
            _picture.Seat(
                tuple(sorted(seat.cards, key=card_index)) if n == viewer else (None, None),
                seat.stack,
                seat.committed,
                seat.folded,
                seat.name,
            )
            for n, seat in enumerate(from_state.seats)
        )
        board = tuple(sorted(from_state.board, key=card_index))
        assert from_tensor == _picture.Table(
            hidden, board, from_state.pot, from_state.betting_round, from_state.to_act, viewer
        )
        assert sorted(from_tensor.seats[viewer].cards) == sorted(state.hole_cards(viewer))


def test_only_the_viewers_cards_are_face_up_unless_revealed():
    state = played(3, 4, 2)
    view = _picture.from_state(state, 2, reveal=False)
    assert [seat.cards == (None, None) for seat in view.seats] == [True, True, False, True]
    revealed = _picture.from_state(state, 2, reveal=True)
    assert [list(seat.cards) for seat in revealed.seats] == [state.hole_cards(p) for p in range(4)]
    showdown = played(0, 2, 0)
    while not showdown.is_terminal():
        showdown.apply_text("CALL")
    assert all(None not in seat.cards for seat in _picture.from_state(showdown, 0, False).seats)


def test_pictures_change_with_what_they_show():
    state = played(5, 3, 1)
    base = _picture.draw(_picture.from_state(state, 0, reveal=False))
    assert base.dtype == np.uint8 and base.ndim == 3 and base.shape[2] == 3
    assert base.shape[0] % 16 == 0 and base.shape[1] % 16 == 0
    others = {
        "revealed": _picture.from_state(state, 0, reveal=True),
        "another viewer": _picture.from_state(state, 1, reveal=False),
        "a step later": _picture.from_state(played(5, 3, 2), 0, reveal=False),
    }
    for name, table in others.items():
        picture = _picture.draw(table)
        assert picture.shape == base.shape, name
        assert (picture != base).any(axis=2).sum() > 100, name
    # Many seats get a wider picture, so that they do not overlap.
    assert _picture.draw(_picture.from_state(played(1, 23, 0), 0, False)).shape[1] > base.shape[1]
