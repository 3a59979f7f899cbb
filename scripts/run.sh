#!/usr/bin/env bash
# Builds diffci and diffci-audit (Release, into build/) and starts diffci on
# this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh </dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF </dev/null >/dev/null
if ! cmake --build build --target diffci diffci-audit -j"$(nproc)" </dev/null >build/build.log 2>&1; then
  cat build/build.log >&2
  exit 1
fi
exec ./build/diffci
