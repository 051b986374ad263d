#!/usr/bin/env python3
"""The self-play program run from a checkout: the same as `tavrel-selfplay` and
`python -m tavrel_rl`, whose code is tavrel_rl/selfplay.py in the installed package."""

import sys

from tavrel_rl.selfplay import main

if __name__ == "__main__":
    sys.exit(main())
