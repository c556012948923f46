"""For the tests of quillbox-py2: when QUILLBOX_TEST_REPORT names a file,
writes the report of the quillbox module there as the host shuts down, with
the failure the launcher printed (sys.last_*)."""

import atexit
import os
import sys


def _report():
    import quillbox_report
    quillbox_report.report(
        os.environ['QUILLBOX_TEST_REPORT'], sys.modules.get('quillbox'),
        (getattr(sys, 'last_type', None), getattr(sys, 'last_value', None),
         getattr(sys, 'last_traceback', None)))


if os.environ.get('QUILLBOX_TEST_REPORT'):
    atexit.register(_report)
