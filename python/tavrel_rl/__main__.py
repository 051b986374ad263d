"""python -m tavrel_rl: the self-play program (tavrel-selfplay); --help lists its options."""

import sys

from tavrel_rl.selfplay import main

sys.exit(main())
