"""Fixtures of the quillbox package's tests: small datasets in a temporary
folder, with pictures made by cv2 and annotations written from a list of
objects, and the built quillbox command to compare with."""

import os
import subprocess
from typing import List, Optional, Sequence, Tuple

import cv2
import numpy
import pytest

# The interpreters the tests start buffer their streams as a user's do:
# unbuffered ones would hide faults in the order of what is printed and
# in printing while the interpreter exits.
os.environ.pop("PYTHONUNBUFFERED", None)

# (label or None for an empty <name/>, xmin, ymin, xmax, ymax)
Object = Tuple[Optional[str], int, int, int, int]


class Dataset:
    def __init__(self, root: str) -> None:
        self.root = root
        self.jpg_dir = os.path.join(root, "JPEGImages")
        self.xml_dir = os.path.join(root, "Annotations")
        self.label_dir = os.path.join(root, "label")
        os.makedirs(self.jpg_dir)
        os.makedirs(self.xml_dir)

    def add_picture(self, name: str, width: int = 320, height: int = 240,
                    seed: int = 0) -> str:
        """JPEGImages/<name>.jpg, a picture of smooth gradients and noise,
        so that drawing on it and encoding it again shows every pixel."""
        rng = numpy.random.default_rng(seed)
        y, x = numpy.mgrid[0:height, 0:width]
        im = numpy.stack([x * 255 // width, y * 255 // height,
                          (x + y) * 255 // (width + height)], axis=2)
        im = (im + rng.integers(0, 20, im.shape)).clip(0, 255)
        path = os.path.join(self.jpg_dir, name + ".jpg")
        # Written by Python: cv2 cannot take every name (one not UTF-8).
        ok, encoded = cv2.imencode(".jpg", im.astype(numpy.uint8))
        assert ok
        with open(path, "wb") as f:
            f.write(encoded.tobytes())
        return path

    def add_many(self, count: int, width: int, height: int) -> None:
        """p000 ... p<count-1>: one picture's copies, each annotated with
        one dog, for tests that need a run to last."""
        self.add_picture("p000", width, height)
        with open(os.path.join(self.jpg_dir, "p000.jpg"), "rb") as f:
            picture = f.read()
        for i in range(count):
            with open(os.path.join(self.jpg_dir, "p%03d.jpg" % i), "wb") as f:
                f.write(picture)
            self.add_annotation("p%03d" % i, [("dog", 10, 10, 300, 200)])

    def add_annotation(self, name: str, objects: Sequence[Object]) -> str:
        parts = ["<annotation>\n"]
        for label, xmin, ymin, xmax, ymax in objects:
            parts.append(
                "<object><name>%s</name><bndbox><xmin>%d</xmin><ymin>%d</ymin>"
                "<xmax>%d</xmax><ymax>%d</ymax></bndbox></object>\n" %
                (label or "", xmin, ymin, xmax, ymax))
        parts.append("</annotation>\n")
        return self.add_annotation_text(name, "".join(parts))

    def add_annotation_text(self, name: str, text: str) -> str:
        path = os.path.join(self.xml_dir, name + ".xml")
        with open(path, "w") as f:
            f.write(text)
        return path

    def label_files(self) -> List[str]:
        if not os.path.isdir(self.label_dir):
            return []
        return sorted(os.listdir(self.label_dir))

    def label_bytes(self) -> dict:
        files = {}
        for name in self.label_files():
            with open(os.path.join(self.label_dir, name), "rb") as f:
                files[name] = f.read()
        return files


@pytest.fixture
def dataset(tmp_path) -> Dataset:
    return Dataset(str(tmp_path / "voc"))


@pytest.fixture
def make_dataset(tmp_path):
    """Makes datasets named as asked, for tests that need several."""
    return lambda name: Dataset(str(tmp_path / name))


def command_path() -> str:
    return os.environ["QUILLBOX_BINARY"]


def run_command(*args: str, cwd: Optional[str] = None):
    """The quillbox command's (status, stdout, stderr) for `args`."""
    done = subprocess.run([command_path(), *args], cwd=cwd,
                          capture_output=True)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture(name="run_command")
def run_command_fixture():
    return run_command


@pytest.fixture
def sample_dataset(tmp_path) -> Dataset:
    """A copy of the bundled sample, which a run may write into."""
    root = tmp_path / "sample"
    subprocess.run(["cp", "-r", os.environ["QUILLBOX_SAMPLE"], str(root)],
                   check=True)
    dataset = Dataset.__new__(Dataset)
    dataset.root = str(root)
    dataset.jpg_dir = str(root / "JPEGImages")
    dataset.xml_dir = str(root / "Annotations")
    dataset.label_dir = str(root / "label")
    return dataset
