"""Game states of tavrel's Hold'em for learning and search code.

State is one game: the discrete action abstraction with legal actions and masks, observation
tensors, clones, pickling, hidden-card resampling and a hand history. docs/rl.md describes the
action abstraction and the tensor layout.
"""

from tavrel_rl._core import Action, State

__all__ = ["Action", "State"]
