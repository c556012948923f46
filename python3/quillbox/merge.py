"""python3 -m quillbox.merge lines|reports FILE...: quillbox-merge, the
shards' outputs merged into the whole run's, run by the same C++ code as
the program, in this process."""

import signal
import sys

from . import _quillbox

if __name__ == "__main__":
    # As the program: a closed pipe on its standard output ends it.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.stdout.flush()
    sys.exit(_quillbox._merge_main(["quillbox-merge", *sys.argv[1:]]))
