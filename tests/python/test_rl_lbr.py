"""tavrel_rl.evaluation.lbr: the local best response against agents whose worst case is known."""

from __future__ import annotations

import pytest

np = pytest.importorskip("numpy")
from tavrel_rl import Action  # noqa: E402
from tavrel_rl.evaluation import CallAgent, RandomAgent, RuleAgent, TensorAgent, lbr  # noqa: E402
from tavrel_rl.evaluation.agents import deterministic  # noqa: E402


class FoldAgent(TensorAgent):
    """Folds whenever it may, checks otherwise."""

    def policy_batch(self, observations, masks):
        return deterministic([Action.FOLD if mask[Action.FOLD] else Action.CALL for mask in masks])


class PolicyOnly:
    """The agent's act and policy without its batched form: lbr must replay every hand."""

    def __init__(self, agent):
        self.agent = agent

    def reset(self, seed):
        self.agent.reset(seed)

    def act(self, state, seat):
        return self.agent.act(state, seat)

    def policy(self, state, seat):
        return self.agent.policy(state, seat)


@pytest.mark.parametrize(
    ("agent", "hands"), [(CallAgent(), 60), (RandomAgent(2), 200)], ids=["call", "random"]
)
def test_lbr_beats_agents_that_ignore_their_cards_by_a_wide_margin(agent, hands):
    result = lbr(agent, hands, 1, stack=40, samples=32)
    assert result.hands == hands and result.per_hand.shape == (hands,)
    assert result.mean_chips - result.ci95 > 0
    assert result.bb_per_100 > 75  # more than the blinds an agent that folds everything gives
    assert result.queries > 60


def test_lbr_takes_exactly_the_blinds_from_an_agent_that_folds_everything():
    result = lbr(FoldAgent(), 10, 4, minimum_bet=3)
    # From the big blind it wins the small blind at once; from the small blind it calls, bets
    # the flop and takes the big blind.
    assert result.per_hand.tolist() == [3, 6] * 5
    assert result.mean_chips == 4.5
    assert result.bb_per_100 == 75.0


def test_lbr_depends_on_its_seed_only():
    one = lbr(RandomAgent(1), 8, 3, samples=16)
    again = lbr(RandomAgent(1), 8, 3, samples=16)
    in_processes = lbr(RandomAgent(1), 8, 3, samples=16, workers=2)
    other = lbr(RandomAgent(1), 8, 4, samples=16)
    assert one.per_hand.tolist() == again.per_hand.tolist() == in_processes.per_hand.tolist()
    assert (one.mean_chips, one.ci95, one.queries) == (
        in_processes.mean_chips,
        in_processes.ci95,
        in_processes.queries,
    )
    assert one.per_hand.tolist() != other.per_hand.tolist()


def test_an_agent_without_the_batched_form_is_replayed_hand_by_hand_to_the_same_result():
    # The rule agent's policy depends on its cards, so a wrong card in the replayed hands shows.
    batched = lbr(RuleAgent(), 2, 6, samples=16)
    replayed = lbr(PolicyOnly(RuleAgent()), 2, 6, samples=16)
    assert replayed.per_hand.tolist() == batched.per_hand.tolist()
    assert replayed.queries == batched.queries > 0


class Liar(CallAgent):
    def act(self, state, seat):
        return Action.FOLD if Action.FOLD in state.legal_actions() else Action.CALL


@pytest.mark.parametrize(
    ("agent", "options", "error"),
    [
        (Liar(), {}, "the agent played FOLD with a hand its policy gives no chance"),
        (CallAgent(), {"hands": 3}, "hands must be even"),
        (CallAgent(), {"best_from": "showdown"}, "best_from must be one of preflop, flop"),
        (CallAgent(), {"backend": "threads"}, "backend must be 'process' or 'ray'"),
    ],
)
def test_lbr_refuses_what_it_cannot_measure(agent, options, error):
    arguments = {"hands": 2, **options}
    with pytest.raises(ValueError, match=error):
        lbr(agent, seed=0, **arguments)
