"""Stand-in for the cv2 host module, for quillbox's tests only.

The quillbox module imports and binds cv2, but does all of its image work
through the OpenCV library linked into it; the tests need only a module of
that name. Never installed.
"""

FONT_HERSHEY_SIMPLEX = 0
