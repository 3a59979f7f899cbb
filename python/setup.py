"""Builds the Python package diffci from a diffci checkout.

The extension is compiled from the repository's library sources (api/,
kernel/, region/, report/, the folders of the CMake target diffci_lib) and
the memory probe of platform/, read in place; the version header that CMake
would configure is written into build/. Offline, with Debian's setuptools
and pybind11:

    /usr/bin/python3 -m pip install --no-build-isolation python/
"""

import glob
import os
import re
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("DIFFCI_SOURCE_DIR") or os.path.dirname(HERE)
if not os.path.isfile(os.path.join(ROOT, "include", "diffci", "diffci.h")):
    sys.exit("diffci: %s is not a diffci checkout (no include/diffci/diffci.h); "
             "build from the checkout's python/ folder or set DIFFCI_SOURCE_DIR" % ROOT)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(diffci\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", f.read())
    if not match:
        sys.exit("diffci: no 'project(diffci VERSION x.y.z ...)' in CMakeLists.txt")
    return match.groups()


def version_header(parts):
    """Writes the header CMake configures from api/version.h.in; returns its folder."""
    folder = os.path.join(HERE, "build", "generated")
    os.makedirs(os.path.join(folder, "diffci"), exist_ok=True)
    with open(os.path.join(ROOT, "api", "version.h.in"), encoding="utf-8") as f:
        text = f.read()
    for name, value in (("PROJECT_VERSION", ".".join(parts)), ("PROJECT_VERSION_MAJOR", parts[0]),
                        ("PROJECT_VERSION_MINOR", parts[1]), ("PROJECT_VERSION_PATCH", parts[2])):
        text = text.replace("@%s@" % name, value)
    path = os.path.join(folder, "diffci", "version.h")
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:  # an unchanged header keeps the objects up to date
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return folder


def library_sources():
    sources = []
    for folder in ("api", "kernel", "region", "report"):
        sources += sorted(f for f in glob.glob(os.path.join(ROOT, folder, "*.cpp"))
                          if not f.endswith("_test.cpp"))
    memory = "memory_windows.cpp" if sys.platform == "win32" else "memory_posix.cpp"
    sources.append(os.path.join(ROOT, "platform", memory))
    return sources


# DIFFCI_BUILD_JOBS sources compiled at once (2 unless set; 0: one per core).
ParallelCompile("DIFFCI_BUILD_JOBS", default=2).install()

def library_headers():
    """Every header the sources include: a change in one rebuilds the module
    (setuptools compares the times of these with the module's)."""
    headers = glob.glob(os.path.join(ROOT, "include", "diffci", "*.h"))
    for folder in ("api", "kernel", "region", "report", "platform"):
        headers += glob.glob(os.path.join(ROOT, folder, "*.h"))
    return sorted(headers) + [os.path.join(ROOT, "api", "version.h.in"), os.path.join(ROOT, "CMakeLists.txt")]


version = project_version()
if sys.platform == "win32":
    arithmetic = ["/fp:precise"]
else:
    # Every bound depends on the order of floating-point operations: no
    # contraction into fused multiply-adds, no reassociation.
    arithmetic = ["-ffp-contract=off", "-fno-fast-math"]

extension = Pybind11Extension(
    "diffci._diffci",
    [os.path.join(HERE, "src", "module.cpp")] + library_sources(),
    include_dirs=[ROOT, os.path.join(ROOT, "include"), version_header(version)],
    depends=library_headers(),
    define_macros=[("NDEBUG", None)],
    extra_compile_args=arithmetic,
    cxx_std=17,
)

setup(
    name="diffci",
    version=".".join(version),
    description="Exact confidence intervals for a difference of two binomial proportions",
    long_description=__doc__,
    packages=["diffci"],
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    install_requires=["numpy"],
    extras_require={"pandas": ["pandas"]},
    python_requires=">=3.8",
    zip_safe=False,
)
