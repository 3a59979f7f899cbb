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
exec bash "$(dirname "$0")/apt-install.sh" "${missing[@]}"
