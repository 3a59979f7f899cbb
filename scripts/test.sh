#!/usr/bin/env bash
# Installs what the tests need, builds diffci and runs the whole suite, checks
# that a project of its own can use the installed library, then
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

# The installed library as another project sees it: cmake --install into a
# scratch prefix, then tests/consumer configured against it with
# find_package(diffci CONFIG), built and run.
echo "== installing into build-test/install and building tests/consumer"
rm -rf build-test/install build-consumer
cmake --install build-test --prefix build-test/install </dev/null >/dev/null
cmake -S tests/consumer -B build-consumer -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$PWD/build-test/install" </dev/null >/dev/null
cmake --build build-consumer -j"$jobs" </dev/null >/dev/null
build-consumer/consumer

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

# The R and Python packages, compared with the program just built.
bash scripts/test-packages.sh build-test/diffci
