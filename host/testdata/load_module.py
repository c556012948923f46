"""Loads the quillbox module in this host process as one configuration
says, then writes the report of it (see report/quillbox_report.py).

  python2.7 load_module.py CONFIG_JSON

CONFIG: report (path), module (path of quillbox.so), argv (sys.argv for
the run), as_main (initialise it as the main module, as quillbox-py2 does;
otherwise an ordinary `import quillbox` from its folder), print_before
(text printed with a trailing comma first, which sets sys.stdout's
soft-space flag), stdout ("real", "stringio" or "lost"), warnings ("record"
or "error").
"""

import imp
import json
import os
import sys
import types
import warnings

config = json.loads(sys.argv[1])
sys.path.insert(0, os.path.join(os.path.dirname(__file__), 'report'))
import quillbox_report

sys.argv = config.get('argv', ['load_module'])
module = None
if config.get('as_main'):
    module = types.ModuleType('__main__')
    sys.modules['quillbox'] = module
else:
    sys.path.insert(0, os.path.dirname(config['module']))

real_stdout = sys.stdout
stdout = config.get('stdout', 'real')
if stdout == 'stringio':
    import StringIO
    sys.stdout = StringIO.StringIO()
if config.get('print_before') is not None:
    print config['print_before'],
if stdout == 'lost':
    del sys.stdout

error_info = (None, None, None)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter(config.get('warnings', 'record') == 'error' and
                          'error' or 'always')
    try:
        if config.get('as_main'):
            imp.load_dynamic('quillbox', config['module'])
        else:
            import quillbox
    except Exception:
        error_info = sys.exc_info()
if module is None:
    module = sys.modules.get('quillbox')

written = None
if stdout == 'stringio':
    written = sys.stdout.getvalue()
if stdout == 'lost':
    sys.stdout = real_stdout
quillbox_report.report(config['report'], module, error_info, caught)
if written is not None:
    with open(config['report'] + '.stream', 'w') as f:
        f.write(written)
