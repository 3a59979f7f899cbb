#!/usr/bin/env bash
# Builds the R package's source tarball from this checkout and runs
# R CMD check --no-manual on it; fails on any ERROR or WARNING.
#   bash scripts/r-check.sh [SCRATCH]
# The tarball carries a copy of the library's sources (made here, in a
# staging copy of r/diffci; the checkout is left as it is). The check's
# tests compare with the program named by DIFFCI_EXE when it is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-$(mktemp -d "${TMPDIR:-/tmp}/diffci-r-check.XXXXXX")}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

rm -rf "$scratch/stage" "$scratch/check"
mkdir -p "$scratch/stage" "$scratch/check"
cp -R "$root/r/diffci" "$scratch/stage/diffci"
# Whatever an in-place install left in the checkout's copy is not shipped.
rm -rf "$scratch/stage/diffci/src/core" "$scratch/stage/diffci/src/Makevars"
find "$scratch/stage/diffci/src" \( -name '*.o' -o -name '*.so' \) -exec rm -f {} +
sh "$root/r/diffci/tools/core-sources.sh" "$root" "$scratch/stage/diffci/src"

echo "== R CMD build"
(cd "$scratch/stage" && R CMD build --no-build-vignettes --no-manual diffci)
tarball=$(ls "$scratch"/stage/diffci_*.tar.gz)

# The check looks for dependency cycles in the package repositories; an
# empty local one keeps it from asking CRAN, which may be out of reach.
mkdir -p "$scratch/repo/src/contrib"
: > "$scratch/repo/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = \"file://$scratch/repo\"))" > "$scratch/Rprofile"

echo "== R CMD check --no-manual $(basename "$tarball")"
status=0
(cd "$scratch/check" && R_PROFILE_USER="$scratch/Rprofile" _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --no-manual "$tarball") || status=$?
log="$scratch/check/diffci.Rcheck/00check.log"
if [ "$status" -ne 0 ] || [ ! -f "$log" ]; then
  echo "r-check: R CMD check failed (status $status); see $scratch/check" >&2
  exit 1
fi
if grep -Eq '^Status:.*(ERROR|WARNING)' "$log" || grep -Eq '\.\.\. (ERROR|WARNING)$' "$log"; then
  echo "r-check: R CMD check reported an ERROR or a WARNING:" >&2
  grep -E -A8 '\.\.\. (ERROR|WARNING)$' "$log" >&2 || true
  exit 1
fi
grep -E '^Status:' "$log"
