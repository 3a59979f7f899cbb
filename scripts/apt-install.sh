#!/usr/bin/env bash
# Installs the Debian packages named on the command line with apt-get, as
# root or through sudo. Exits 1 with a message where neither is possible.
#   bash scripts/apt-install.sh PACKAGE...
set -euo pipefail
[ $# -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null 2>&1; then
  echo "missing: $* (no apt-get here: install them with your package manager)" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "missing: $* (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "installing $*" >&2
"${as_root[@]}" apt-get update -qq </dev/null
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "$@" </dev/null
