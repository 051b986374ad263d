import sys

from tavrel_rl.evaluation.cli import main

sys.exit(main())
