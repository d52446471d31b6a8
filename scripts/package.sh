#!/usr/bin/env bash
# Builds the Debian package hirelark_<version>_<arch>.deb from the release build and prints its path.
# Installs what is missing and builds the release preset first, unless --no-build is given (the
# package test packages the build it runs in).
#
#   scripts/package.sh [--build-dir DIR] [--no-build]
#   sudo apt install ./build/release/package/hirelark_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
do_build=1
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build=$2; shift 2 ;;
        --no-build) do_build=0; shift ;;
        -h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ "$do_build" -eq 1 ]; then
    scripts/deps.sh >&2
    cmake --preset release >/dev/null
    cmake --build --preset release >&2
fi
(cd "$build" && cpack -G DEB >&2)
ls -t "$build"/package/hirelark_*.deb | head -n 1
