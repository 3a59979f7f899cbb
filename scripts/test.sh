#!/usr/bin/env bash
# Installs what the tests need, builds diffci and runs the whole suite, then
# builds it again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole suite once more. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests </dev/null
jobs=$(nproc)

# build_and_test FOLDER CMAKE-OPTIONS...
build_and_test() {
  local dir=$1
  shift
  echo "== building in $dir"
  cmake -S . -B "$dir" "$@" </dev/null >/dev/null
  cmake --build "$dir" -j"$jobs" </dev/null
  echo "== testing in $dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" </dev/null)
}

build_and_test build-test -DCMAKE_BUILD_TYPE=Release
# The kernel against MPFR on every power of every grid base of the designs
# up to 1000 per arm, and on every probability of one design: once, in the
# Release build (a minute on two cores).
if [ -x build-test/kernel_sweep ]; then
  echo "== sweeping the kernel against MPFR"
  build-test/kernel_sweep | grep -v '^exact evaluation'
  build-test/kernel_sweep --pmf 80 80
else
  echo "== MPFR is missing: the kernel sweep is skipped" >&2
fi
# The sanitizers look for memory and undefined-behaviour faults, not for more
# designs: the differential tables compare every fourth of their deltas here.
DIFFCI_QUICK_TESTS=1 build_and_test build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIFFCI_SANITIZE=ON
