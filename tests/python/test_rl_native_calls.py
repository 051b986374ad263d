"""Long native calls of tavrel_rl against the process around them: signals that arrive while they
run, memory that runs out on their threads, and forks taken while another thread is inside one.
Each scenario runs in a child interpreter, where a stray KeyboardInterrupt, an abort or a fork
cannot reach the test session."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("numpy")

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")
# Enough envs that a fork lands inside a step; under ASan every env costs many times as much.
ENVS = 10_000 if UNDER_ASAN else 100_000


def run_child(code: str, **environment: str) -> list[str]:
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
        env={**os.environ, **environment},
    )
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def test_signals_stop_equity_and_large_batches_within_a_fraction_of_a_second():
    # Without a check for signals, the sampled equity runs for minutes and each batch call to its
    # end; an interrupted batch call leaves its env needing a reset, as any half-played step does.
    lines = run_child(
        """
        import os, signal, threading, time
        import numpy as np
        from tavrel_rl import VectorEnv, equity

        def stopped_after(call, send):
            start = time.monotonic()
            send()
            try:
                call()
            except KeyboardInterrupt:
                return time.monotonic() - start
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
            return None

        def alarm():  # from the kernel, whichever thread holds the interpreter lock
            signal.setitimer(signal.ITIMER_REAL, 0.005)

        def ctrl_c():  # a real SIGINT from another thread, which needs the lock released
            threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT)).start()

        signal.signal(signal.SIGALRM, signal.default_int_handler)
        # A process started in the background (a CI runner, nohup) inherits SIGINT ignored, and then
        # Python installs no handler of its own.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        hands = [["SA", "DA"], ["HK", "CK"]]
        for name, send in (("alarm", alarm), ("ctrl_c", ctrl_c)):
            print("equity", name, stopped_after(lambda: equity(hands, samples=10**9), send))
        # Only the calling thread looks for signals, every 20 ms of its own part of the work. Enough
        # envs that a reset on one thread lasts 0.3 s here, so that the caller's third of a reset on
        # three threads still outlasts several such looks however the threads are scheduled.
        probe = VectorEnv(20_000, 2, 100, 1, 0, 1)
        start = time.monotonic()
        probe.reset()
        envs = min(300_000, max(20_000, int(20_000 * 0.3 / (time.monotonic() - start))))
        del probe
        folds = np.zeros(envs, dtype=np.int64)  # every game ends and restarts
        for threads in (1, 3):
            env = VectorEnv(envs, 2, 100, 1, 0, threads)
            env.reset()
            for name, call in (("reset", env.reset), ("step", lambda: env.step(folds))):
                seconds = stopped_after(call, alarm)
                try:
                    env.step(folds)
                    after = "ready"
                except RuntimeError as error:
                    after = str(error)
                print(name, threads, seconds, after)
                env.reset()
            env.step(folds)
        """
    )
    assert len(lines) == 6
    for line in lines:
        words = line.split(maxsplit=3)
        assert words[2] != "None", line  # the call ran to its end
        assert float(words[2]) < 1.0, line
    for line in lines[2:]:
        assert line.split(maxsplit=3)[3] == "VectorEnv.step() needs a reset() first", line


@pytest.mark.skipif(
    not sys.platform.startswith("linux") or UNDER_ASAN,
    reason="needs /proc, and ASan's shadow memory does not fit an address-space limit",
)
@pytest.mark.parametrize("num_threads", [1, 3])
def test_memory_running_out_in_a_reset_raises_memory_error_on_any_thread(num_threads):
    # The reset's first exception on each thread: where the runtime still had to set up that
    # thread's exception state, it aborted the process instead. One malloc arena for all threads,
    # so that no worker finds room in an arena of its own that was reserved before the limit.
    lines = run_child(
        f"""
        import resource
        import numpy as np
        from tavrel_rl import VectorEnv

        env = VectorEnv(200_000, 2, 100, 1, 0, {num_threads})
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
        _, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (size * 1024 + 16 * 2**20, hard))
        try:
            env.reset()
            print("reset")
        except MemoryError:
            print("MemoryError")
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
        try:
            env.step(np.ones(200_000, dtype=np.int64))
        except RuntimeError as error:
            print(error)
        env.reset()
        env.step(np.ones(200_000, dtype=np.int64))
        print("played")
        """,
        MALLOC_ARENA_MAX="1",
    )
    assert lines == ["MemoryError", "VectorEnv.step() needs a reset() first", "played"]


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
@pytest.mark.skipif(
    UNDER_ASAN,
    reason="ASan's allocator does not release its locks in a forked child: one that a stepping "
    "thread held at the fork hangs the child's next allocation",
)
def test_a_fork_while_another_thread_steps_leaves_the_child_a_usable_env():
    # The stepping thread is not in the child: its hold on the env was never given back, and the
    # games it was playing may be half-played. The child's env needs a reset, and then plays.
    lines = run_child(
        f"""
        import os, threading, time, warnings
        import numpy as np
        from tavrel_rl import VectorEnv

        warnings.simplefilter("ignore", DeprecationWarning)  # forking a threaded process
        envs = {ENVS}
        env = VectorEnv(envs, 2, 100, 1, 0, 3)
        env.reset()
        folds = np.zeros(envs, dtype=np.int64)
        running = True

        def stepper():
            while running:
                env.step(folds)

        thread = threading.Thread(target=stepper)
        thread.start()
        for attempt in range(4):
            time.sleep(0.03)
            pid = os.fork()
            if pid == 0:
                try:
                    env.step(folds)
                    seen = "between steps"
                except RuntimeError as error:
                    seen = str(error)
                try:
                    repr(env)
                    env.reset()
                    env.step(folds)
                    env.close()
                    print(seen, "| played and closed", flush=True)
                except BaseException as error:
                    print(seen, "| failed:", repr(error), flush=True)
                finally:
                    os._exit(0)
            os.waitpid(pid, 0)
        running = False
        thread.join()
        """
    )
    assert len(lines) == 4
    assert set(lines) <= {
        "between steps | played and closed",
        "VectorEnv.step() needs a reset() first | played and closed",
    }
    # A fork almost always lands inside a step, which takes nearly all of the stepper's time.
    assert "VectorEnv.step() needs a reset() first | played and closed" in lines
