#!/usr/bin/env bash
# Installs the tools that building diffci needs when they are missing: cmake,
# g++ and make, and with --tests also GoogleTest and MPFR. Uses apt-get, as root or
# through sudo; does nothing when everything is there.
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
if [ "${1:-}" = "--tests" ] && [ ! -f /usr/include/gtest/gtest.h ] && [ ! -f /usr/local/include/gtest/gtest.h ]; then
  missing+=(libgtest-dev)
fi
# MPFR: the oracle of the kernel's correctly rounded functions (tests only).
if [ "${1:-}" = "--tests" ] && [ ! -f /usr/include/mpfr.h ] && [ ! -f /usr/local/include/mpfr.h ]; then
  missing+=(libmpfr-dev)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "missing: ${missing[*]} (no apt-get here: install them with your package manager)" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "missing: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
