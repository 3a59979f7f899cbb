#!/usr/bin/env bash
# Tests the R and the Python package: installs what they need when it is
# missing (apt-get, as root or through sudo), builds and installs both into a
# scratch folder, runs their tests against the diffci program's csv output,
# and R CMD check --no-manual on the R package's source tarball. Exits
# non-zero on any failure, an R CMD check ERROR or WARNING, or no tests run.
#   bash scripts/test-packages.sh [DIFFCI-PROGRAM]
# The program defaults to $DIFFCI_EXE, else build-test/diffci (built here
# into build-packages/ when it is missing). The Python package is built and
# tested with Debian's interpreter, /usr/bin/python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
python=/usr/bin/python3
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

packages=(r-base-dev r-cran-rcpp r-cran-testthat python3-pybind11 python3-numpy python3-pytest
          python3-setuptools python3-pip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] || bash scripts/apt-install.sh "${missing[@]}"

exe=${1:-${DIFFCI_EXE:-$root/build-test/diffci}}
if [ ! -x "$exe" ]; then
  echo "== building the diffci program in build-packages"
  cmake -S . -B build-packages -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF </dev/null >/dev/null
  cmake --build build-packages -j"$jobs" --target diffci </dev/null >/dev/null
  exe=$root/build-packages/diffci
fi
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
export DIFFCI_EXE=$exe DIFFCI_REQUIRE_PROGRAM=1
echo "== comparing with $DIFFCI_EXE"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/diffci-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== R: R CMD INSTALL r/diffci"
mkdir -p "$scratch/rlib"
MAKEFLAGS=-j$jobs R CMD INSTALL --clean --no-multiarch -l "$scratch/rlib" r/diffci </dev/null \
  >"$scratch/r-install.log" 2>&1 || { cat "$scratch/r-install.log" >&2; exit 1; }
echo "== R: testthat"
# Fails on a failed expectation, an error, a skip or no test at all.
(cd r/diffci/tests && R_LIBS="$scratch/rlib" Rscript -e '
  library(testthat)
  library(diffci)
  results <- as.data.frame(test_dir("testthat", reporter = "summary", stop_on_failure = FALSE))
  bad <- sum(results$failed) + sum(results$error) + sum(results$skipped)
  cat(sprintf("testthat: %d tests, %d expectations, %d failed, %d errors, %d skipped\n",
              nrow(results), sum(results$nb), sum(results$failed), sum(results$error), sum(results$skipped)))
  if (nrow(results) == 0L || bad > 0L) quit(status = 1)
' </dev/null)

echo "== R: R CMD check"
MAKEFLAGS=-j$jobs bash scripts/r-check.sh "$scratch/r-check" </dev/null

echo "== Python: pip install python/ ($python)"
DIFFCI_BUILD_JOBS=$jobs "$python" -m pip install --quiet --no-build-isolation --no-deps --no-index \
  --no-warn-script-location --disable-pip-version-check --target "$scratch/py" python/ </dev/null \
  >"$scratch/py-install.log" 2>&1 || { cat "$scratch/py-install.log" >&2; exit 1; }
echo "== Python: pytest"
# From the scratch folder, so that the installed package is the one imported
# (and not python/diffci, which has no compiled module). Exit status 5, no
# test collected, fails as any other.
(cd "$scratch" && PYTHONPATH="$scratch/py" "$python" -c 'import diffci, sys; assert diffci.__file__.startswith(sys.argv[1]), diffci.__file__' "$scratch/py" &&
  PYTHONPATH="$scratch/py" "$python" -m pytest -q -rs -p no:cacheprovider "$root/python/tests" </dev/null)
echo "== the R and Python packages pass"
