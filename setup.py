"""Builds and installs the Python 3 package quillbox with pip:

    pip install --no-build-isolation .

scikit-build (Debian's python3-skbuild) runs the project's own CMake, which
builds the extension module and installs the package (its install
component python3) for the wheel; the version is the project's, from
CMakeLists.txt."""

import re
from pathlib import Path

from skbuild import setup

_ROOT = Path(__file__).resolve().parent
_VERSION = re.search(r"project\(quillbox VERSION ([0-9.]+)",
                     (_ROOT / "CMakeLists.txt").read_text()).group(1)

setup(
    name="quillbox",
    version=_VERSION,
    description="Draws the annotated boxes of a VOC-style dataset onto "
                "copies of its pictures",
    long_description=(_ROOT / "docs" / "python3.md").read_text(),
    long_description_content_type="text/markdown",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["quillbox"],
    package_dir={"": "python3"},
    package_data={"quillbox": ["__init__.pyi", "py.typed"]},
    cmake_args=["-DQUILLBOX_BUILD_TESTS=OFF",
                "-DQUILLBOX_BUILD_PYTHON_MODULE=OFF",
                "-DCMAKE_BUILD_TYPE=Release"],
    cmake_install_dir="python3",
    cmake_install_target="install-python3",
)
