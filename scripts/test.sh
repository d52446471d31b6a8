#!/usr/bin/env bash
# The test command: installs what is missing, runs the fuzz targets for a bounded time, then builds
# the release and the sanitizer presets and runs the whole CTest suite under both. Ends with CTest's
# summary of the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

echo "== fuzzing (${FUZZ_SECONDS:-60} s per target)"
scripts/fuzz.sh

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

echo "== address and undefined-behaviour sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
