"""What a run left in a folder, for the scripts that compare runs."""

import os


def files_of(folder):
    """Every file under `folder`, by its path relative to it, with its
    contents."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found
