"""Game states of tavrel's Hold'em for learning and search code.

State is one game: the discrete action abstraction with legal actions and masks, observation
tensors, clones, pickling, hidden-card resampling and a hand history. evaluate and equity rank
hands by this game's rules. docs/rl.md describes the action abstraction, the tensor layout, the
evaluator and equity.
"""

from tavrel_rl._core import Action, State, equity, evaluate, observation_size

__all__ = ["Action", "State", "equity", "evaluate", "observation_size"]
