#!/usr/bin/env bash
# Checks the Windows build on this Linux machine: cross-builds diffci.exe and
# the test suite with mingw-w64 (cmake/mingw-w64.cmake), runs the whole suite
# under wine through ctest, then runs diffci.exe end to end for a few designs
# and compares each report byte for byte with the one the Linux build writes.
# The kernel's log, exp and powers are correctly rounded functions of its
# own, so the two builds must agree to the last bit; when two reports differ
# all the same it says where, and which stage of the kernel first gives other
# bits (bench/kernel_bits_probe). Exits non-zero on any failure.
#
#   bash scripts/windows-check.sh                  the standard designs
#   bash scripts/windows-check.sh "50 50 0.05" ... designs of your own
#   bash scripts/windows-check.sh "20 20 0.05 certified"   with --method certified
#
# Installs what is missing (mingw-w64, wine, GoogleTest's sources) only when
# it can: as root, with apt-get. Builds into build-windows/ (cross) and
# build-windows-linux/ (the Linux reports); wine runs in a fresh prefix of
# its own, ended at exit.
set -euo pipefail
cd "$(dirname "$0")/.."

designs=("$@")
[ ${#designs[@]} -gt 0 ] || designs=("3 3 0.1" "10 12 0.05" "25 17 0.05" "40 40 0.01" "40 40 0.05" "50 33 0.05"
                                     "50 50 0.05" "60 60 0.05" "70 50 0.05" "80 80 0.05" "100 100 0.05" "1100 3 0.05"
                                     "20 20 0.05 certified" "10 40 0.05 certified" "30 15 0.1 certified")
jobs=$(nproc)
gtest_source=/usr/src/googletest

# What is missing, as Debian packages.
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
command -v x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 || missing+=(gcc-mingw-w64-x86-64-posix)
# Debian's wine runs 64-bit programs through its wine64 package.
{ command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 &&
  { [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1; }; } || missing+=(wine wine64)
[ -f "$gtest_source/CMakeLists.txt" ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "windows-check: missing ${missing[*]} (run as root with apt-get, or install them yourself)" >&2
    exit 3
  fi
  echo "== installing ${missing[*]}"
  if ! { apt-get update -qq </dev/null &&
         DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
           </dev/null >/dev/null; }; then
    echo "windows-check: could not install ${missing[*]}" >&2
    exit 3
  fi
fi

# A fresh wine prefix and scratch folders for this run only. No display:
# notepad's start then fails on its own and leaves nothing behind.
run=$(mktemp -d "${TMPDIR:-/tmp}/diffci-windows.XXXXXX")
export WINEPREFIX="$run/prefix"
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask for a download.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
finish() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$run"
}
trap finish EXIT

echo "== preparing the wine prefix"
# A persistent wineserver and a booted prefix before ctest starts anything:
# else a wine helper started by the first test can hold ctest's pipe open.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i </dev/null >"$run/wineboot.log" 2>&1

echo "== cross-building in build-windows"
# gtest_discover_tests runs diffci_tests.exe under wine while building.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DDIFFCI_GTEST_SOURCE="$gtest_source" -DCMAKE_BUILD_TYPE=Release </dev/null >/dev/null
cmake --build build-windows -j"$jobs" </dev/null

echo "== testing under wine in build-windows"
# The differential tables compare every fourth delta under the emulator.
(cd build-windows && DIFFCI_QUICK_TESTS=1 ctest --output-on-failure -j"$jobs" </dev/null)

echo "== building the Linux reference in build-windows-linux"
cmake -S . -B build-windows-linux -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF </dev/null >/dev/null
cmake --build build-windows-linux -j"$jobs" --target diffci kernel_bits_probe </dev/null >/dev/null

# The report folder: GetTempPathA takes TMP, then TEMP, from the process's
# environment, which wine fills from the prefix's registry (a TMP set here
# in the Unix environment would not reach it).
win_tmp="$run/tmp-windows"
linux_tmp="$run/tmp-linux"
mkdir -p "$win_tmp" "$linux_tmp"
win_tmp_path=$(winepath -w "$win_tmp")
for name in TMP TEMP; do
  wine reg add 'HKCU\Environment' /v "$name" /t REG_SZ /d "$win_tmp_path" /f </dev/null >/dev/null 2>&1
done
export TMP="$win_tmp_path" TEMP="$win_tmp_path"

expected_transcript=$'TYPE THE SIZE OF POPULATION1 :\nTYPE THE SIZE OF POPULATION2 :\nTYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\nPress ENTER to exit'

# first_difference A B: the first line of A and the first line of B that
# are not in the other, marked "linux" and "windows".
first_difference() {
  local d
  d=$(diff "$1" "$2" || true)
  grep -m 1 '^<' <<<"$d" | tr -d '\r' | sed 's/^< /   linux   /' || true
  grep -m 1 '^>' <<<"$d" | tr -d '\r' | sed 's/^> /   windows /' || true
}

# explain DESIGN: where the Windows build's numbers first part from Linux's.
explain() {
  local n1 n2 alpha
  read -r n1 n2 alpha <<<"$1"
  local lin="$run/probe-linux" win="$run/probe-windows" k
  build-windows-linux/kernel_bits_probe "$n1" "$n2" >"$lin.stages"
  wine build-windows/kernel_bits_probe.exe "$n1" "$n2" </dev/null | tr -d '\r' >"$win.stages"
  local line
  line=$(diff "$lin.stages" "$win.stages" | grep -m 1 '^<' || true)
  if [ -z "$line" ]; then
    echo "   every log, exp, grid, pow, pmf, cell and rounding value has the same bits"
  else
    local stage
    stage=$(awk '{print $2}' <<<"$line")
    k=$(awk '{print $3}' <<<"$line" | sed 's/k=//')
    echo "   first stage with other bits: $stage (delta index $k); its first values:"
    build-windows-linux/kernel_bits_probe "$n1" "$n2" "$k" >"$lin.values"
    wine build-windows/kernel_bits_probe.exe "$n1" "$n2" "$k" </dev/null | tr -d '\r' >"$win.values"
    first_difference "$lin.values" "$win.values"
    # The first probability of each later stage that the difference reaches.
    for later in pmf cell; do
      [ "$later" != "$stage" ] || continue
      grep "^$later " "$lin.values" >"$lin.$later" || true
      grep "^$later " "$win.values" >"$win.$later" || true
      first_difference "$lin.$later" "$win.$later"
    done
    echo "   delta indexes with other bits, by stage:"
    { diff "$lin.stages" "$win.stages" || true; } | grep '^<' | awk '{print $2}' | uniq -c |
      awk '{printf "     %-6s %d\n", $2, $1}'
  fi
  if [ -n "$alpha" ]; then
    build-windows-linux/kernel_bits_probe --regions "$n1" "$n2" "$alpha" >"$lin.regions"
    wine build-windows/kernel_bits_probe.exe --regions "$n1" "$n2" "$alpha" </dev/null |
      tr -d '\r' >"$win.regions"
    local regions
    regions=$(diff "$lin.regions" "$win.regions" | grep -c '^<' || true)
    echo "   regions that differ: $regions of 1000"
    line=$(diff "$lin.regions" "$win.regions" | grep -m 1 '^<' || true)
    if [ -n "$line" ]; then
      k=$(awk '{print $3}' <<<"$line" | sed 's/k=//')
      echo "   the first, delta index $k, by its cells:"
      build-windows-linux/kernel_bits_probe --regions "$n1" "$n2" "$alpha" "$k" >"$lin.cells"
      wine build-windows/kernel_bits_probe.exe --regions "$n1" "$n2" "$alpha" "$k" </dev/null |
        tr -d '\r' >"$win.cells"
      first_difference "$lin.cells" "$win.cells"
    fi
  fi
}

failures=0
for design in "${designs[@]}"; do
  echo "== design $design"
  # A fourth word names the method: the dialogue then runs with --method.
  read -r d1 d2 d3 method <<<"$design"
  values="$d1 $d2 $d3"
  method_args=()
  [ -z "$method" ] || method_args=(--method "$method")
  rm -rf "${win_tmp:?}"/* "${linux_tmp:?}"/*
  status=0
  printf '%s\n\n' "$values" |
    timeout 600 wine build-windows/diffci.exe "${method_args[@]}" >"$run/out-windows" 2>"$run/err-windows" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "   diffci.exe exited with status $status:" >&2
    cat "$run/err-windows" >&2
    failures=$((failures + 1))
    continue
  fi
  # wine's console writes CR LF line ends.
  if [ "$(tr -d '\r' <"$run/out-windows")" != "$expected_transcript" ]; then
    echo "   diffci.exe's transcript is not the expected one:" >&2
    cat -A "$run/out-windows" >&2
    failures=$((failures + 1))
  fi
  if [ "$(ls -A "$win_tmp")" != "abcd1.txt" ]; then
    echo "   the report folder holds: $(ls -A "$win_tmp" | tr '\n' ' ')(only abcd1.txt expected)" >&2
    failures=$((failures + 1))
    continue
  fi
  printf '%s\n\n' "$values" |
    env -u VISUAL -u EDITOR TMPDIR="$linux_tmp" timeout 600 build-windows-linux/diffci "${method_args[@]}" \
      >/dev/null 2>"$run/err-linux" || { cat "$run/err-linux" >&2; failures=$((failures + 1)); continue; }
  if cmp -s "$win_tmp/abcd1.txt" "$linux_tmp/abcd1.txt"; then
    echo "   same report bytes ($(wc -l <"$linux_tmp/abcd1.txt") lines, $(wc -c <"$linux_tmp/abcd1.txt") bytes)"
  else
    echo "   the reports differ: $(diff "$linux_tmp/abcd1.txt" "$win_tmp/abcd1.txt" | grep -c '^<' || true) lines; the first:" >&2
    first_difference "$linux_tmp/abcd1.txt" "$win_tmp/abcd1.txt" >&2
    failures=$((failures + 1))
    explain "$values"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "windows-check: $failures failure(s)" >&2
  exit 1
fi
echo "windows-check: all passed"
