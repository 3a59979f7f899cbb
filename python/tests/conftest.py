import csv
import io
import os
import shutil
import subprocess

import pytest


def _program():
    exe = os.environ.get("DIFFCI_EXE") or shutil.which("diffci")
    if not exe or not os.path.isfile(exe):
        pytest.skip("the diffci program was not found: set DIFFCI_EXE to its path")
    return exe


@pytest.fixture
def program_table():
    """The rows of `diffci N1 N2 ALPHA --format csv`, parsed: (header, rows)."""
    exe = _program()

    def run(n1, n2, alpha):
        out = subprocess.run([exe, str(n1), str(n2), alpha, "--format", "csv"],
                             check=True, capture_output=True, text=True).stdout
        reader = csv.reader(io.StringIO(out))
        header = next(reader)
        rows = [(int(s1), int(s2), float(lci), float(upci)) for s1, s2, lci, upci in reader]
        return header, rows

    return run
