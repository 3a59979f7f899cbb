import csv
import io
import os
import shutil
import subprocess

import pytest


def _program():
    """The diffci program, named by DIFFCI_EXE, else found on the PATH. Without
    it the tests that need it are skipped, unless DIFFCI_REQUIRE_PROGRAM=1
    makes that a failure (the test scripts do)."""
    exe = os.environ.get("DIFFCI_EXE") or shutil.which("diffci")
    if not exe or not os.path.isfile(exe):
        if os.environ.get("DIFFCI_REQUIRE_PROGRAM") == "1":
            pytest.fail("the diffci program was not found (DIFFCI_EXE is %r)" % os.environ.get("DIFFCI_EXE"))
        pytest.skip("the diffci program was not found: set DIFFCI_EXE to its path")
    return exe


@pytest.fixture
def program_table():
    """The rows of `diffci N1 N2 ALPHA --format csv` (with `--method METHOD`
    when one is given), parsed: (header, rows)."""
    exe = _program()

    def run(n1, n2, alpha, method=None):
        options = ["--method", method] if method else []
        out = subprocess.run([exe, str(n1), str(n2), alpha, "--format", "csv"] + options,
                             check=True, capture_output=True, text=True).stdout
        reader = csv.reader(io.StringIO(out))
        header = next(reader)
        rows = [(int(s1), int(s2), float(lci), float(upci)) for s1, s2, lci, upci in reader]
        return header, rows

    return run
