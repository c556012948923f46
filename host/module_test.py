"""End-to-end tests of the quillbox module and of quillbox-py2 on the real
Python 2.7 host. A module initialises once per process, so every case runs
a fresh host: quillbox-py2 itself, or testdata/load_module.py, which loads
the module as a case says and reports what the host then holds.

  python2.7 module_test.py --module-dir DIR --fake-version-module-dir DIR
      --launcher PATH --command PATH --stand-ins DIR --sample DIR [TEST...]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.path.join(HERE, 'testdata')
ARGS = None  # set in main

RECORD = ['host/module_entry.cpp', 'init quillbox']
MODULE_ENTRIES = ['ET', '__builtins__', '__doc__', '__file__', '__name__',
                  '__package__', '__test__', 'cv2', 'math', 'np', 'os',
                  'shutil', 'sys']


def line(position, num, name, message):
    return '%d/%d %-20s %s' % (position, num, name, message)


def summary(total):
    return '\ntotal draw files: %d\n\n' % total


class Outcome(object):
    def __init__(self, status, stdout, stderr, report):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.report = report
        self.values = report.get('values', {})


class HostTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='quillbox-host-test-')
        self.report_path = os.path.join(self.dir, 'report.json')

    def tearDown(self):
        shutil.rmtree(self.dir)

    # Datasets -----------------------------------------------------------

    def dataset(self, pictures, annotations=None, name='data'):
        """A dataset root holding the sample's pictures `pictures` (base
        names) and the annotations `annotations` (base name -> XML text, or
        None for the sample's own; by default the sample's for each picture
        that has one)."""
        root = os.path.join(self.dir, name)
        os.makedirs(os.path.join(root, 'JPEGImages'))
        os.makedirs(os.path.join(root, 'Annotations'))
        for picture in pictures:
            shutil.copy(os.path.join(ARGS.sample, 'JPEGImages',
                                     picture + '.jpg'),
                        os.path.join(root, 'JPEGImages'))
        if annotations is None:
            annotations = dict(
                (p, None) for p in pictures if os.path.exists(
                    os.path.join(ARGS.sample, 'Annotations', p + '.xml')))
        for base, xml in annotations.items():
            path = os.path.join(root, 'Annotations', base + '.xml')
            if xml is None:
                shutil.copy(os.path.join(ARGS.sample, 'Annotations',
                                         base + '.xml'), path)
            else:
                with open(path, 'w') as f:
                    f.write(xml)
        return root

    def label_files(self, label):
        """The files of a label/ folder: name -> bytes."""
        files = {}
        for name in os.listdir(label):
            with open(os.path.join(label, name), 'rb') as f:
                files[name] = f.read()
        return files

    def sample_dataset(self):
        root = os.path.join(self.dir, 'sample')
        shutil.copytree(ARGS.sample, root,
                        ignore=shutil.ignore_patterns('label'))
        return root

    # Host processes ---------------------------------------------------------

    def environment(self, stand_ins, extra=None):
        env = dict(os.environ)
        env.pop('PYTHONHOME', None)
        path = [os.path.join(TESTDATA, 'report')]
        if stand_ins:
            path.append(ARGS.stand_ins)
        env['PYTHONPATH'] = os.pathsep.join(path)
        env.update(extra or {})
        return env

    def finish(self, process):
        stdout, stderr = process.communicate()
        report = {}
        if os.path.exists(self.report_path):
            with open(self.report_path) as f:
                report = json.load(f)
            os.remove(self.report_path)
        return Outcome(process.returncode, stdout, stderr, report)

    def launch(self, args, stand_ins=True):
        """Runs quillbox-py2 ARGS, reporting the module at host shutdown."""
        env = self.environment(stand_ins,
                               {'QUILLBOX_TEST_REPORT': self.report_path})
        return self.finish(subprocess.Popen(
            [ARGS.launcher] + list(args), cwd=self.dir, env=env,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def load(self, stand_ins=True, module_dir=None, env=None, **config):
        """Loads the module in a fresh host as `config` says (see
        testdata/load_module.py)."""
        config['report'] = self.report_path
        config['module'] = os.path.join(module_dir or ARGS.module_dir,
                                        'quillbox.so')
        process = subprocess.Popen(
            [sys.executable, os.path.join(TESTDATA, 'load_module.py'),
             json.dumps(config)],
            cwd=self.dir, env=self.environment(stand_ins, env),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        outcome = self.finish(process)
        stream = self.report_path + '.stream'
        outcome.stream = None
        if os.path.exists(stream):
            with open(stream) as f:
                outcome.stream = f.read()
        return outcome

    # Assertions -----------------------------------------------------------

    def assertRecordIsLast(self, outcome):
        self.assertTrue(outcome.report['traceback'], outcome.report)
        entry = outcome.report['traceback'][-1]
        self.assertEqual([entry[0], entry[2]], RECORD)
        self.assertGreater(entry[1], 0)

    def assertFailed(self, outcome, kind, message):
        error = outcome.report['error']
        self.assertIsNotNone(error, outcome.stderr)
        self.assertEqual((error['type'], error['message']), (kind, message))
        self.assertRecordIsLast(outcome)
        self.assertNotIn('__test__', outcome.report['namespace'])


class OrdinaryImportTest(HostTestCase):
    def test_runs_nothing_and_binds_only_its_entries(self):
        root = self.dataset(['park'])
        outcome = self.load(argv=['quillbox', root])
        self.assertEqual((outcome.status, outcome.stdout, outcome.stderr),
                         (0, '', ''))
        report = outcome.report
        self.assertIsNone(report['error'])
        self.assertEqual(report['namespace'], MODULE_ENTRIES)
        self.assertEqual(report['values'], {})
        self.assertTrue(all(report['same_objects'].values()),
                        report['same_objects'])
        self.assertEqual(sorted(report['same_objects']),
                         ['ET', '__builtins__', 'cv2', 'math', 'np', 'os',
                          'shutil', 'sys'])
        entries = report['entries']
        self.assertEqual(entries['__test__'], ['dict', 0])
        self.assertEqual(entries['__name__'], ['str', 'quillbox'])
        self.assertEqual(entries['ET'], ['module', 'xml.etree.ElementTree'])
        self.assertTrue(report['in_sys_modules'])
        self.assertFalse(os.path.exists(os.path.join(root, 'label')))


class LauncherTest(HostTestCase):
    # Argument lists after the dataset root.
    CASES = [(), ('dog|cat',), ('dog|cat', '', ''), ('',), ('cat', '0')]

    def test_prints_and_writes_what_the_command_does(self):
        root = self.sample_dataset()
        label = os.path.join(root, 'label')
        for args in self.CASES:
            command = subprocess.Popen(
                [ARGS.command, root] + list(args), stdout=subprocess.PIPE)
            expected = command.communicate()[0]
            self.assertEqual(command.returncode, 0)
            files = self.label_files(label)
            shutil.rmtree(label)

            outcome = self.launch([root] + list(args))
            self.assertEqual(outcome.status, 0, outcome.stderr)
            self.assertEqual(outcome.stderr, '')
            self.assertEqual(outcome.stdout, expected, args)
            self.assertEqual(self.label_files(label), files, args)
            shutil.rmtree(label)

    def test_leaves_the_summary_count_and_root_in_the_namespace(self):
        root = self.sample_dataset()
        outcome = self.launch([root, 'dog|cat'])
        self.assertEqual(outcome.status, 0, outcome.stderr)
        self.assertTrue(outcome.stdout.endswith(summary(3)), outcome.stdout)
        self.assertEqual(outcome.values['total_draw_file'], ['int', 3])
        self.assertEqual(outcome.values['in_dir'], ['str', root])
        entries = outcome.report['entries']
        self.assertEqual(entries['__name__'], ['str', '__main__'])
        self.assertEqual(entries['__test__'], ['dict', 0])
        self.assertTrue(outcome.report['in_sys_modules'])

    def test_failure_prints_the_traceback_with_the_record_and_exits_1(self):
        missing = os.path.join(self.dir, 'missing')
        cases = [
            ([], 'IndexError: missing argument 1: the dataset root'),
            ([missing], "OSError: [Errno 2] No such file or directory: '%s'"
             % os.path.join(missing, 'JPEGImages')),
        ]
        for args, last_line in cases:
            outcome = self.launch(args)
            self.assertEqual((outcome.status, outcome.stdout), (1, ''))
            self.assertRegexpMatches(
                outcome.stderr,
                r'^Traceback \(most recent call last\):\n'
                r'  File "host/module_entry\.cpp", line \d+, '
                r'in init quillbox\n' + re.escape(last_line) + r'\n$')

    def test_without_cv2_fails_at_the_first_import(self):
        root = self.dataset(['park'])
        outcome = self.launch([root], stand_ins=False)
        self.assertEqual((outcome.status, outcome.stdout), (1, ''))
        self.assertTrue(outcome.stderr.endswith(
            'in init quillbox\nImportError: No module named cv2\n'),
            outcome.stderr)
        self.assertFalse(os.path.exists(os.path.join(root, 'label')))


class NamespaceAfterRunTest(HostTestCase):
    def test_holds_the_last_value_of_every_name_of_a_marked_picture(self):
        root = self.dataset(['park'])
        outcome = self.launch([root, 'dog|cat'])
        self.assertEqual(outcome.status, 0, outcome.stderr)
        s = lambda text: ['str', text]
        i = lambda n: ['int', n]
        box = lambda x1, y1, x2, y2, label: ['tuple', [i(x1), i(y1), i(x2),
                                                        i(y2), s(label)]]
        element = ['element', 'object', '\n    ',
                   ['name', 'pose', 'truncated', 'difficult', 'bndbox']]
        expected = {
            'in_dir': s(root),
            'labels_to_draw': ['list', [s('dog'), s('cat')]],
            'draw_other_labels': ['bool', True],
            'export_empty_label_file': ['bool', True],
            'jpg_in_dir': s(root + '/JPEGImages'),
            'xml_in_dir': s(root + '/Annotations'),
            'label_out_dir': s(root + '/label'),
            'margin': i(0),
            'label_color': ['tuple', [i(0), i(0), i(255)]],
            'other_color': ['tuple', [i(255), i(0), i(0)]],
            'font': i(0),
            'names': ['list', [s('park.jpg')]],
            'num': i(1),
            'total_draw_file': i(1),
            'i': i(0),
            'name': s('park'),
            'ext': s('.jpg'),
            'xml_in_file': s(root + '/Annotations/park.xml'),
            'jpg_in_file': s(root + '/JPEGImages/park.jpg'),
            'im': ['array', [240, 320, 3], 'uint8'],
            'jpg_out_file': s(root + '/label/park.jpg'),
            'tree': ['tree', 'annotation'],
            'root': ['element', 'annotation', '\n  ',
                     ['folder', 'filename', 'size', 'object', 'object']],
            'objs': ['list', [element, element]],
            'obj': element,
            'label_bboxes': ['list', [box(40, 80, 160, 180, 'dog')]],
            'other_bboxes': ['list', [box(180, 40, 280, 220, 'person')]],
            # The last drawn box, and its corners and label.
            'bbox': box(180, 40, 280, 220, 'person'),
            'label_name': s('person'),
            'x1': i(180), 'y1': i(40), 'x2': i(280), 'y2': i(220),
            # The last object's corners as read.
            'xmin': i(180), 'ymin': i(40), 'xmax': i(280), 'ymax': i(220),
        }
        self.assertEqual(outcome.values, expected)
        self.assertEqual(outcome.report['elements'], {
            'tree_root_is_root': True, 'findall_is_objs': True,
            'obj_in_objs': True})

    def test_im_is_the_picture_as_drawn(self):
        root = self.dataset(['park'])
        # No label chosen and no notice copies: nothing is drawn.
        before = self.launch([root, 'nothing', '', ''])
        after = self.launch([root, 'dog'])
        # (x 160, y 120) lies on the right edge of the dog's box, (0, 0) on
        # no box.
        self.assertEqual(after.report['im_pixels']['120,160'], [0, 0, 255])
        self.assertNotEqual(before.report['im_pixels']['120,160'],
                            [0, 0, 255])
        self.assertEqual(before.report['im_pixels']['0,0'],
                         after.report['im_pixels']['0,0'])

    def test_names_the_run_never_reached_are_absent(self):
        cases = [
            # A picture without annotation and no notice copies: decoded,
            # nothing read, nothing written.
            ('unannotated', ['unlabelled'], {}, ['dog', '', ''],
             {'im': ['array', [240, 320, 3], 'uint8'],
              'total_draw_file': ['int', 0]},
             ['jpg_out_file', 'tree', 'objs', 'bbox', 'x1', 'label_name']),
            # An annotation without objects: read, nothing drawn.
            ('no_objects', ['park'],
             {'park': '<annotation><size/></annotation>'}, ['dog'],
             {'objs': ['list', []], 'label_bboxes': ['list', []],
              'other_bboxes': ['list', []],
              'jpg_out_file': ['str', '/label/no_labels-park.jpg']},
             ['obj', 'bbox', 'xmin', 'x1', 'label_name']),
        ]
        for name, pictures, annotations, args, present, absent in cases:
            root = self.dataset(pictures, annotations, name=name)
            outcome = self.launch([root] + args)
            self.assertEqual(outcome.status, 0, outcome.stderr)
            for value_name, value in present.items():
                if value_name == 'jpg_out_file':
                    value = ['str', root + value[1]]
                self.assertEqual(outcome.values.get(value_name), value,
                                 (name, value_name))
            for value_name in absent:
                self.assertNotIn(value_name, outcome.values, name)

    def test_an_empty_label_and_an_undecodable_picture_give_none(self):
        root = self.dataset([], {
            'broken': '<a><object><name></name><bndbox><xmin>1</xmin>'
                      '<ymin>2</ymin><xmax>3</xmax><ymax>4</ymax></bndbox>'
                      '</object></a>'})
        with open(os.path.join(root, 'JPEGImages', 'broken.jpg'), 'w') as f:
            f.write('not a picture')
        outcome = self.launch([root, 'dog', 'yes', ''])
        self.assertEqual(outcome.status, 0, outcome.stderr)
        values = outcome.values
        self.assertIsNone(values['im'])
        self.assertIsNone(values['label_name'])
        self.assertEqual(values['other_bboxes'], ['list', [[
            'tuple', [['int', 1], ['int', 2], ['int', 3], ['int', 4], None]]]])


class SoftSpaceTest(HostTestCase):
    def test_the_first_line_begins_with_one_space_and_the_flag_ends_clear(self):
        root = self.dataset(['park'])
        lines = line(1, 1, 'park', 'draw labels') + '\n' + summary(1)
        cases = [
            # stdout, what the stream holds afterwards
            ('real', 'before ' + lines),
            ('stringio', 'before ' + lines),
        ]
        for stdout, expected in cases:
            outcome = self.load(as_main=True, argv=['quillbox-py2', root],
                                stdout=stdout, print_before='before')
            self.assertIsNone(outcome.report['error'], outcome.stderr)
            written = outcome.stream if stdout == 'stringio' else outcome.stdout
            self.assertEqual(written, expected)
            self.assertEqual(outcome.report['softspace'], 0)

    def test_no_space_without_the_flag(self):
        root = self.dataset(['park'])
        outcome = self.load(as_main=True, argv=['quillbox-py2', root])
        self.assertEqual(outcome.stdout,
                         line(1, 1, 'park', 'draw labels') + '\n' + summary(1))


class LostStdoutTest(HostTestCase):
    def test_the_first_line_fails_and_nothing_of_it_is_written(self):
        root = self.dataset(['unlabelled'])
        outcome = self.load(as_main=True, argv=['quillbox-py2', root],
                            stdout='lost')
        self.assertEqual(outcome.stdout, '')
        self.assertFailed(outcome, 'RuntimeError', 'lost sys.stdout')
        # The line comes before the notice copy, which is not written.
        self.assertEqual(os.listdir(os.path.join(root, 'label')), [])
        self.assertEqual(outcome.values['name'], ['str', 'unlabelled'])
        self.assertNotIn('jpg_out_file', outcome.values)


class MissingHostModuleTest(HostTestCase):
    def test_the_hosts_import_error_for_cv2_with_the_record(self):
        root = self.dataset(['park'])
        for as_main in (False, True):
            outcome = self.load(stand_ins=False, as_main=as_main,
                                argv=['quillbox-py2', root])
            self.assertEqual((outcome.stdout, outcome.stderr), ('', ''))
            error = outcome.report['error']
            self.assertEqual((error['type'], error['message']),
                             ('ImportError', 'No module named cv2'))
            self.assertRecordIsLast(outcome)
            if outcome.report['module_found']:
                self.assertNotIn('math', outcome.report['namespace'])
                self.assertNotIn('__test__', outcome.report['namespace'])
            self.assertFalse(os.path.exists(os.path.join(root, 'label')))


BAD_COORDINATE = '''<annotation>
  <object>
    <name>dog</name>
    <bndbox>
      <xmin>12.5</xmin>
      <ymin>1</ymin><xmax>2</xmax><ymax>3</ymax>
    </bndbox>
  </object>
</annotation>
'''


class FailingRunTest(HostTestCase):
    def test_its_own_exception_kind_with_the_record(self):
        file_root = os.path.join(self.dir, 'a-file')
        with open(file_root, 'w') as f:
            f.write('not a folder')
        missing = os.path.join(self.dir, 'missing')
        broken_xml = self.dataset(['park'], {'park': '<a><b></a>'}, 'xml')
        bad_coordinate = self.dataset(['park'], {'park': BAD_COORDINATE},
                                      'coordinate')
        bad_picture = self.dataset([], {'park': None}, 'picture')
        with open(os.path.join(bad_picture, 'JPEGImages', 'park.jpg'),
                  'w') as f:
            f.write('not a picture')
        cases = [
            # argv, kind, message, values present, values absent
            ([], 'IndexError', 'missing argument 1: the dataset root',
             [], ['in_dir']),
            ([missing], 'OSError',
             '[Errno 2] No such file or directory: \'%s/JPEGImages\''
             % missing, ['in_dir', 'label_out_dir'], ['names', 'margin']),
            ([file_root], 'OSError',
             '[Errno 20] Not a directory: \'%s/label\'' % file_root,
             ['in_dir'], ['names']),
            ([broken_xml], 'ParseError',
             '%s/Annotations/park.xml:1:9: mismatched tag' % broken_xml,
             ['names', 'margin', 'i', 'name', 'im', 'xml_in_file'],
             ['tree', 'jpg_out_file']),
            ([bad_coordinate], 'ValueError',
             '%s/Annotations/park.xml:5: bndbox/xmin: "12.5" has a '
             'fraction; --float-coordinates reads it' % bad_coordinate,
             ['tree', 'objs', 'obj', 'label_name', 'bbox', 'label_bboxes'],
             ['xmin', 'jpg_out_file']),
            ([bad_picture], 'IOError',
             '%s/JPEGImages/park.jpg: cannot decode the picture' % bad_picture,
             ['im', 'label_bboxes'], ['jpg_out_file', 'x1']),
        ]
        for argv, kind, message, present, absent in cases:
            outcome = self.launch(argv)
            self.assertEqual((outcome.status, outcome.stdout), (1, ''))
            self.assertFailed(outcome, kind, message)
            for name in present:
                self.assertIn(name, outcome.values, (argv, name))
            for name in absent:
                self.assertNotIn(name, outcome.values, (argv, name))

    def test_errors_carry_what_a_python_user_looks_for(self):
        missing = os.path.join(self.dir, 'missing')
        outcome = self.launch([missing])
        error = outcome.report['error']
        self.assertEqual((error['errno'], error['strerror'], error['filename']),
                         (2, 'No such file or directory',
                          missing + '/JPEGImages'))
        # The dataset root is created with the output folder before the
        # listing fails.
        self.assertTrue(os.path.isdir(os.path.join(missing, 'label')))

        root = self.dataset(['park'], {'park': '<a><b></a>'})
        outcome = self.launch([root])
        error = outcome.report['error']
        self.assertTrue(error.get('et_parse_error'), error)
        self.assertEqual(error['position'], [1, 9])
        self.assertEqual(outcome.values['im'],
                         ['array', [240, 320, 3], 'uint8'])

    def test_lines_before_the_failure_stay(self):
        root = self.dataset(['park', 'yard'], {'park': None,
                                               'yard': '<a><b></a>'})
        outcome = self.launch([root])
        names = os.listdir(os.path.join(root, 'JPEGImages'))
        self.assertEqual(outcome.status, 1)
        if names[0] == 'park.jpg':
            self.assertEqual(outcome.stdout,
                             line(1, 2, 'park', 'draw labels') + '\n')
            self.assertEqual(outcome.values['total_draw_file'], ['int', 1])
            self.assertEqual(outcome.values['jpg_out_file'],
                             ['str', root + '/label/park.jpg'])
        else:
            self.assertEqual(outcome.stdout, '')
            self.assertEqual(outcome.values['total_draw_file'], ['int', 0])
        self.assertEqual(outcome.values['name'], ['str', 'yard'])


class HostVersionTest(HostTestCase):
    WARNING = ("compiletime version 2.7 of module 'quillbox' does not match "
               "runtime version %s")

    def test_the_major_and_minor_digits_decide(self):
        cases = [
            # host version text, warnings, expected warnings
            ('2.7.18 (fake)', 'record', []),
            ('2.7', 'record', []),
            ('2.78', 'record', []),  # only the first and third characters
            ('2.6.9 (fake)', 'record',
             [['RuntimeWarning', self.WARNING % '2.6']]),
            ('3.7.1', 'record', [['RuntimeWarning', self.WARNING % '3.7']]),
        ]
        for version, warnings, expected in cases:
            outcome = self.load(
                module_dir=ARGS.fake_version_module_dir, warnings=warnings,
                env={'QUILLBOX_FAKE_HOST_VERSION': version})
            self.assertIsNone(outcome.report['error'], outcome.stderr)
            self.assertEqual(outcome.report['warnings'], expected, version)
            self.assertIn('__test__', outcome.report['namespace'])

    def test_a_warning_turned_into_an_error_fails_the_import_without_record(
            self):
        outcome = self.load(
            module_dir=ARGS.fake_version_module_dir, warnings='error',
            env={'QUILLBOX_FAKE_HOST_VERSION': '2.6.9 (fake)'})
        error = outcome.report['error']
        self.assertEqual((error['type'], error['message']),
                         ('RuntimeWarning', self.WARNING % '2.6'))
        self.assertNotIn('init quillbox',
                         [entry[2] for entry in outcome.report['traceback']])
        self.assertNotIn('init quillbox', outcome.stderr)
        self.assertEqual(outcome.stdout, '')


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ('--module-dir', '--fake-version-module-dir', '--launcher',
                   '--command', '--stand-ins', '--sample'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == '__main__':
    main()
