#!/bin/sh
# Copies the library's sources from a diffci checkout into the package's
# src/core folder, the only place the package's build reads them from, and
# writes the version header that the CMake build would configure.
#   tools/core-sources.sh CHECKOUT SRC_FOLDER
# The copy is made anew on every call, so it always matches the checkout.
set -eu

root=$1
src=$2
core=$src/core

if [ ! -f "$root/include/diffci/diffci.h" ] || [ ! -f "$root/CMakeLists.txt" ]; then
  echo "diffci: $root is not a diffci checkout (no include/diffci/diffci.h)" >&2
  exit 1
fi

version=$(sed -n 's/^project(diffci[[:space:]][[:space:]]*VERSION[[:space:]][[:space:]]*\([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
case $version in
  *.*.*) ;;
  *) echo "diffci: no 'project(diffci VERSION x.y.z ...)' in $root/CMakeLists.txt" >&2; exit 1 ;;
esac
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
patch=${rest#*.}

rm -rf "$core"
mkdir -p "$core/include/diffci"
cp "$root"/include/diffci/*.h "$core/include/diffci/"
# The library: the public entry points and the computation below them, no
# tests, no reference construction (it lives in a subfolder and is skipped),
# the same folders as the CMake target diffci_lib.
for dir in api kernel region report; do
  [ -d "$root/$dir" ] || continue
  mkdir -p "$core/$dir"
  for f in "$root/$dir"/*.h "$root/$dir"/*.cpp; do
    [ -f "$f" ] || continue
    case $f in *_test.cpp) continue ;; esac
    cp "$f" "$core/$dir/"
  done
done
# The memory a run may count on, as the command line weighs a design.
mkdir -p "$core/platform"
cp "$root/platform/memory.h" "$root/platform/memory_posix.cpp" "$core/platform/"

for template in "$root"/api/*.h.in; do
  [ -f "$template" ] || continue
  name=$(basename "$template" .in)
  sed -e "s/@PROJECT_VERSION@/$version/g" \
      -e "s/@PROJECT_VERSION_MAJOR@/$major/g" \
      -e "s/@PROJECT_VERSION_MINOR@/$minor/g" \
      -e "s/@PROJECT_VERSION_PATCH@/$patch/g" \
      "$template" > "$core/include/diffci/$name"
done
echo "$version" > "$core/VERSION"
