"""python3 -m quillbox ARGS...: the quillbox command, with its options,
lines, files and exit statuses, run by the same C++ front as the program."""

import signal
import sys

from . import _quillbox

if __name__ == "__main__":
    # Python ignores SIGPIPE; the command does not: a closed pipe on its
    # standard output ends it by that signal.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.stdout.flush()
    sys.exit(_quillbox._main(["quillbox", *sys.argv[1:]]))
