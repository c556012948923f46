#!/usr/bin/env python3
"""quillbox --report run through the built command: the report validates
against docs/report.schema.json, its label counts equal a count made
straight from the XML files, its findings are the lines --check prints,
and a marking run prints and writes the same with and without it.

    report_test.py QUILLBOX MAKE_DATASET SCHEMA
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from label_files import files_of

try:
    import jsonschema
except ImportError:
    sys.exit("report_test.py: needs jsonschema (Debian: python3-jsonschema; "
             "scripts/setup.sh installs it)")

QUILLBOX, MAKE_DATASET, SCHEMA = (os.fsencode(a) for a in sys.argv[1:4])
del sys.argv[1:4]


def run(*args):
    return subprocess.run([QUILLBOX, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def as_bytes(text):
    """The bytes a report string stands for."""
    return text.encode("utf-8", "surrogateescape")


def label_counts(root):
    """label -> [objects, pictures], straight from the XML of every .jpg
    entry's annotation (an empty name counts as "")."""
    counts = {}
    pictures = os.path.join(root, b"JPEGImages")
    for entry in os.listdir(pictures):
        if not entry.endswith(b".jpg"):
            continue
        xml = os.path.join(root, b"Annotations", entry[:-4] + b".xml")
        if not os.path.exists(xml):
            continue
        seen = set()
        for obj in ET.parse(xml).getroot().findall("object"):
            label = obj.find("name").text or ""
            counts.setdefault(label, [0, 0])[0] += 1
            if label not in seen:
                seen.add(label)
                counts[label][1] += 1
    return counts


def report_counts(report):
    return {label: [figures["objects"], figures["pictures"]]
            for label, figures in report["labels"].items()}


def finding_line(finding):
    line = as_bytes(finding["file"])
    if finding["line"] is not None:
        line += b":%d" % finding["line"]
    return line + b": " + finding["kind"].encode() + b": " + as_bytes(
        finding["message"])


class ReportTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(SCHEMA, "rb") as f:
            cls.schema = json.loads(f.read())
        jsonschema.Draft7Validator.check_schema(cls.schema)
        cls.tmp = tempfile.mkdtemp(prefix="quillbox-report-").encode()
        cls.root = os.path.join(cls.tmp, b"voc")
        subprocess.run([MAKE_DATASET, b"--count", b"40", b"--missing-every",
                        b"7", cls.root], check=True, stdout=subprocess.DEVNULL)
        jpg = os.path.join(cls.root, b"JPEGImages")
        xml = os.path.join(cls.root, b"Annotations")
        # A name in Latin-1, labels that need escaping, an empty name, a
        # skipped entry and an annotation without picture.
        first = sorted(os.listdir(jpg))[0]
        shutil.copy(os.path.join(jpg, first), os.path.join(jpg, b"caf\xe9.jpg"))
        with open(os.path.join(xml, b"caf\xe9.xml"), "wb") as f:
            f.write(b'<?xml version="1.0" encoding="ISO-8859-1"?>\n'
                    b"<annotation><size><width>500</width><height>375</height>"
                    b"</size><object><name>chien \xe9</name><bndbox>"
                    b"<xmin>1</xmin><ymin>2</ymin><xmax>30</xmax><ymax>40</ymax>"
                    b"</bndbox></object><object><name>d&quot;o\\g\n</name>"
                    b"<bndbox><xmin>9</xmin><ymin>2</ymin><xmax>3</xmax>"
                    b"<ymax>40</ymax></bndbox></object><object><name/><bndbox>"
                    b"<xmin>1</xmin><ymin>2</ymin><xmax>600</xmax><ymax>40</ymax>"
                    b"</bndbox></object></annotation>\n")
        with open(os.path.join(jpg, b"notes.txt"), "wb") as f:
            f.write(b"not a picture entry")
        with open(os.path.join(xml, b"lost.xml"), "wb") as f:
            f.write(b"<annotation/>")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def validate(self, report):
        jsonschema.validate(report, self.schema)

    def test_marking_run_prints_and_writes_the_same_and_reports_it(self):
        label = os.path.join(self.root, b"label")
        shutil.rmtree(label, ignore_errors=True)
        plain = run(b"-j", b"4", self.root, b"dog|cat")
        self.assertEqual(plain.returncode, 0, plain.stderr)
        plain_files = files_of(label)
        shutil.rmtree(label)

        path = os.path.join(self.tmp, b"mark.json")
        reported = run(b"-j", b"4", b"--report", path, self.root, b"dog|cat")
        self.assertEqual(reported.returncode, 0, reported.stderr)
        self.assertEqual(reported.stdout, plain.stdout)
        self.assertEqual(reported.stderr, plain.stderr)
        self.assertEqual(files_of(label), plain_files)
        self.assertEqual([n for n in os.listdir(self.tmp) if n[:1] == b"."],
                         [])

        report = load(path)
        self.validate(report)
        self.assertEqual(report["mode"], "mark")
        self.assertEqual(as_bytes(report["dataset"]), self.root)
        self.assertEqual(report_counts(report), label_counts(self.root))
        listing = os.listdir(os.path.join(self.root, b"JPEGImages"))
        self.assertEqual(len(report["entries"]), len(listing))
        total = int(plain.stdout.split(b"total draw files: ")[1].split()[0])
        self.assertEqual(report["outcomes"]["marked"], total)
        self.assertEqual(report["pictures"], len(listing) - 1)
        for entry, name in zip(report["entries"], listing):
            self.assertEqual(as_bytes(entry["name"]),
                             name[:-4] if name.endswith(b".jpg") else name)
            if entry["output"] is not None:
                self.assertIn(os.path.relpath(as_bytes(entry["output"]),
                                              label).decode("utf-8",
                                                            "surrogateescape"),
                              {k.decode("utf-8", "surrogateescape")
                               for k in plain_files})
        cafe = next(e for e in report["entries"]
                    if as_bytes(e["name"]) == b"caf\xe9")
        self.assertEqual([b["label"] for b in cafe["boxes"]],
                         ["chien \u00e9", 'd"o\\g\n', None])
        self.assertEqual([b["chosen"] for b in cafe["boxes"]],
                         [False, False, False])
        self.assertEqual(cafe["boxes"][1]["xmin"], 3)  # in order, as drawn
        self.assertEqual((cafe["width"], cafe["height"]), (500, 375))
        # Findings are computed in a marking run too, every label known.
        kinds = {f["kind"] for f in report["findings"]}
        self.assertIn("annotation-without-picture", kinds)
        self.assertNotIn("unknown-label", kinds)

    def test_check_report_holds_the_printed_findings(self):
        path = os.path.join(self.tmp, b"check.json")
        for jobs in (b"1", b"6"):
            checked = run(b"--check", b"-j", jobs, b"--report", path,
                          self.root, b"dog|cat|bird")
            self.assertEqual(checked.returncode, 3, checked.stderr)
            report = load(path)
            self.validate(report)
            self.assertEqual(report["mode"], "check")
            lines = checked.stdout.split(b"\n\n")[0].split(b"\n")
            self.assertEqual([finding_line(f) for f in report["findings"]],
                             lines)
            self.assertEqual(report_counts(report), label_counts(self.root))
            self.assertTrue(all(e["output"] is None for e in report["entries"]))
        self.assertIn(b'caf\\udce9', read_bytes(path))

    def test_malformed_annotation_in_a_check_report(self):
        root = os.path.join(self.tmp, b"bad")
        os.makedirs(os.path.join(root, b"Annotations"))
        os.makedirs(os.path.join(root, b"JPEGImages"))
        first = sorted(os.listdir(os.path.join(self.root, b"JPEGImages")))[0]
        shutil.copy(os.path.join(self.root, b"JPEGImages", first),
                    os.path.join(root, b"JPEGImages", b"p.jpg"))
        with open(os.path.join(root, b"Annotations", b"p.xml"), "wb") as f:
            f.write(b"<annotation><object><name>dog</name></object>")
        path = os.path.join(self.tmp, b"bad.json")
        checked = run(b"--check", b"--report", path, root)
        self.assertEqual(checked.returncode, 3, checked.stderr)
        report = load(path)
        self.validate(report)
        self.assertEqual(report["outcomes"]["malformed"], 1)
        self.assertEqual(report["objects"], 0)
        self.assertEqual([f["kind"] for f in report["findings"]],
                         ["malformed-annotation"])
        # A marking run that fails writes no report and keeps the old one.
        before = read_bytes(path)
        failed = run(b"--report", path, root)
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(read_bytes(path), before)
        leftovers = [n for n in os.listdir(self.tmp) if n.startswith(b".")]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    unittest.main()
