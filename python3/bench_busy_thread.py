"""What a busy Python thread costs quillbox.mark(): the best and the
median of a few runs over a 300-entry dataset, alone and beside a thread
that never sleeps, with on_line, with progress, and with on_line and with
neither under a 50 ms switch interval. A benchmark, not a test: run it by
hand,

    PYTHONPATH=build/python3 python3 python3/bench_busy_thread.py [RUNS]
"""

import importlib.util
import os
import sys
import tempfile
import threading
import time

# The package from PYTHONPATH, not the sources beside this script.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != HERE]
import quillbox  # noqa: E402

_spec = importlib.util.spec_from_file_location(
    "conftest", os.path.join(HERE, "conftest.py"))
_conftest = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_conftest)
Dataset = _conftest.Dataset


def times(root, runs, keywords):
    """The (best, median) time of `runs` runs."""
    taken = []
    for _ in range(runs):
        # Each run writes its pictures anew, as the first does. The old
        # ones are moved away, not removed: beside the busy thread each
        # file's removal would wait a switch interval for the GIL.
        label = os.path.join(root, "label")
        if os.path.exists(label):
            os.rename(label, tempfile.mkdtemp(dir=os.path.dirname(root)) +
                      "/label")
        started = time.perf_counter()
        quillbox.mark(root, jobs=4, **keywords)
        taken.append(time.perf_counter() - started)
    taken.sort()
    return taken[0], taken[len(taken) // 2]


def beside_a_busy_thread(function):
    stop = threading.Event()

    def spin():
        n = 0
        while not stop.is_set():
            n += 1

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        return function()
    finally:
        stop.set()
        spinner.join()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    with tempfile.TemporaryDirectory() as folder:
        dataset = Dataset(os.path.join(folder, "voc"))
        dataset.add_many(300, 320, 240)
        cases = [
            ("on_line", {"on_line": lambda line: None}, None),
            ("progress", {"progress": lambda done, total: None}, None),
            ("on_line, switch interval 50 ms",
             {"on_line": lambda line: None}, 0.05),
            ("no callback, switch interval 50 ms", {}, 0.05),
        ]
        for name, keywords, interval in cases:
            default_interval = sys.getswitchinterval()
            if interval:
                sys.setswitchinterval(interval)
            try:
                alone = times(dataset.root, runs, keywords)
                busy = beside_a_busy_thread(
                    lambda: times(dataset.root, runs, keywords))
            finally:
                sys.setswitchinterval(default_interval)
            print("%-36s best: alone %.3f s, busy %.3f s (x%.2f)  "
                  "median: alone %.3f s, busy %.3f s (x%.2f)"
                  % (name, alone[0], busy[0], busy[0] / alone[0],
                     alone[1], busy[1], busy[1] / alone[1]))


if __name__ == "__main__":
    main()
