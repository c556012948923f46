#!/usr/bin/env python3
"""quillbox-merge through the built programs: the lines and reports of 16
shards merge into exactly the whole run's (the report validating against
docs/report.schema.json, medians included), and a missing, doubled or
foreign shard is refused, naming it.

    merge_test.py QUILLBOX QUILLBOX_MERGE MAKE_DATASET SCHEMA
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import jsonschema
except ImportError:
    sys.exit("merge_test.py: needs jsonschema (Debian: python3-jsonschema; "
             "scripts/setup.sh installs it)")

QUILLBOX, MERGE, MAKE_DATASET, SCHEMA = sys.argv[1:5]
del sys.argv[1:5]
N = 16


def run(program, *args, check=True):
    done = subprocess.run([program, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if check and done.returncode != 0:
        raise AssertionError("%s %s: %d\n%s" % (program, args, done.returncode,
                                                done.stderr.decode()))
    return done


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def with_arguments(report_text, arguments):
    """`report_text` with its "arguments" replaced by `arguments`, as the
    writer spells them."""
    report = json.loads(report_text)
    spelled = json.dumps(report["arguments"], separators=(",", ":"),
                         ensure_ascii=False)
    assert report_text.count('"arguments":' + spelled) == 1
    return report_text.replace(
        '"arguments":' + spelled,
        '"arguments":' + json.dumps(arguments, separators=(",", ":"),
                                    ensure_ascii=False))


class MergeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quillbox-merge-")
        # Removed also when the set-up fails.
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        cls.root = os.path.join(cls.tmp, "voc")
        subprocess.run([MAKE_DATASET, "--count", "70", "--missing-every", "9",
                        cls.root], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(cls.root, "JPEGImages", "notes.txt"), "w") as f:
            f.write("not a picture entry")
        with open(os.path.join(cls.root, "Annotations", "lost.xml"), "w") as f:
            f.write("<annotation/>")
        # A picture under a name the pass skips: a finding of a skipped
        # entry, named without its extension.
        jpg = os.path.join(cls.root, "JPEGImages")
        xml = os.path.join(cls.root, "Annotations")
        annotated = sorted(name for name in os.listdir(xml)
                           if os.path.exists(os.path.join(jpg, name[:-4] +
                                                          ".jpg")))[0]
        shutil.copy(os.path.join(jpg, annotated[:-4] + ".jpg"),
                    os.path.join(jpg, "zebra.JPG"))
        shutil.copy(os.path.join(xml, annotated),
                    os.path.join(xml, "zebra.xml"))
        # Another skipped extension, and a marked picture cut short, whose
        # entry records the decoder's warning.
        with open(os.path.join(jpg, "README"), "w") as f:
            f.write("no extension")
        whole = read_bytes(os.path.join(jpg, annotated[:-4] + ".jpg"))
        with open(os.path.join(jpg, "cut.jpg"), "wb") as f:
            f.write(whole[:len(whole) * 6 // 10])
        shutil.copy(os.path.join(xml, annotated),
                    os.path.join(xml, "cut.xml"))
        cls.whole_report = os.path.join(cls.tmp, "whole.json")
        cls.whole_lines = run(QUILLBOX, "-j", "4", "--report",
                              cls.whole_report, cls.root).stdout
        cls.shard_lines, cls.shard_reports = [], []
        for k in range(1, N + 1):
            cls.shard_lines.append(cls.shard(k, N))
            cls.shard_reports.append(cls.shard_lines[-1][:-4] + ".json")

    @classmethod
    def shard(cls, k, n, *options, root=None, name=None):
        """Runs shard k/n; the path of its standard output (its report
        beside it, .json for .txt)."""
        name = name or "shard-%d-of-%d" % (k, n)
        lines = os.path.join(cls.tmp, name + ".txt")
        result = run(QUILLBOX, "-j", "2", "--shard-trailer", "--shard",
                     "%d/%d" % (k, n), "--report",
                     os.path.join(cls.tmp, name + ".json"), *options,
                     root or cls.root)
        with open(lines, "wb") as f:
            f.write(result.stdout)
        return lines

    def test_sixteen_shards_merge_into_the_whole_run(self):
        lines = run(MERGE, "lines", *reversed(self.shard_lines)).stdout
        self.assertEqual(lines, self.whole_lines)
        self.assertIn(b"shard 5/16, listing 74, run ",
                      read_bytes(self.shard_lines[4]))

        merged = run(MERGE, "reports", *self.shard_reports).stdout.decode()
        first = json.loads(read_bytes(self.shard_reports[0]))["arguments"]
        self.assertEqual(json.loads(merged)["arguments"],
                         [a for a in first if a != "--shard" and a != "1/16"])
        whole = read_bytes(self.whole_report).decode()
        self.assertEqual(
            merged, with_arguments(whole, json.loads(merged)["arguments"]))

        with open(SCHEMA, "rb") as f:
            schema = json.loads(f.read())
        report = json.loads(merged)
        jsonschema.validate(report, schema)
        # Areas past 8192 are counted by their 13 leading bits, and the
        # merged medians are still the whole run's.
        areas = [label["area"] for label in report["labels"].values()]
        self.assertTrue(any(a["median"] > 8192 for a in areas))
        self.assertGreater(report["outcomes"]["missing_xml"], 0)
        self.assertEqual(report["outcomes"]["skipped"], 3)
        self.assertEqual(report["skipped_extensions"],
                         {"": 1, ".JPG": 1, ".txt": 1})
        warned = [e for e in report["entries"] if e["warnings"]]
        self.assertEqual([(e["name"], e["warnings"]) for e in warned],
                         [("cut", ["Premature end of JPEG file"])])
        kinds = [f["kind"] for f in report["findings"]]
        self.assertIn("skipped-picture", kinds)
        self.assertEqual(kinds[-1], "annotation-without-picture")

    def test_shards_that_are_not_one_whole_run_are_refused(self):
        lines, reports = list(self.shard_lines), list(self.shard_reports)
        other = os.path.join(self.tmp, "other")
        if not os.path.exists(other):
            shutil.copytree(self.root, other,
                            ignore=shutil.ignore_patterns("label"))
        foreign_n = self.shard(2, 7)
        dog = os.path.join(self.tmp, "dog-2.txt")
        result = run(QUILLBOX, "--shard-trailer", "--shard", "2/16",
                     "--report", dog[:-4] + ".json", self.root, "dog")
        with open(dog, "wb") as f:
            f.write(result.stdout)
        elsewhere = self.shard(2, 16, root=other, name="other-2")
        cut = os.path.join(self.tmp, "cut-2.txt")
        with open(cut, "wb") as f:
            f.write(read_bytes(lines[1])[:-60])

        def report_of(path):
            return path[:-4] + ".json"

        cases = [
            ("missing", lines[:4] + lines[5:], ["shard 5/16 missing"]),
            ("doubled", lines + [lines[2]],
             ["shard 3/16 given twice", lines[2]]),
            ("another N", [foreign_n] + lines[:1] + lines[2:],
             [foreign_n, "of 16 shards, not 7"]),
            ("other labels", lines[:1] + [dog] + lines[2:],
             [dog, "of another run than " + lines[0]]),
            ("another dataset", lines[:1] + [elsewhere] + lines[2:],
             [elsewhere, "of another run than " + lines[0]]),
        ]
        for what, files, said in cases:
            for mode, paths in (("lines", files),
                                ("reports", [report_of(p) for p in files])):
                with self.subTest(what=what, mode=mode):
                    done = run(MERGE, mode, *paths, check=False)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stdout, b"")
                    stderr = done.stderr.decode()
                    for text in said:
                        if mode == "reports":
                            text = text.replace(".txt", ".json")
                        self.assertIn(text, stderr)
        done = run(MERGE, "lines", lines[0], cut, *lines[2:], check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn(cut + ": no shard line at its end", done.stderr.decode())

        # A report without the histograms its medians merge from.
        report = json.loads(read_bytes(reports[1]))
        for label in report["labels"].values():
            del label["width"]["histogram"]
        older = os.path.join(self.tmp, "older-2.json")
        with open(older, "w") as f:
            json.dump(report, f)
        done = run(MERGE, "reports", reports[0], older, *reports[2:],
                   check=False)
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertEqual(done.stderr.decode(),
                         'quillbox-merge: error: %s: no "histogram"\n' % older)


if __name__ == "__main__":
    unittest.main()
