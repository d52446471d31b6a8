#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs each for
# a bounded time on its seed corpus. Any crash, leak, hang or sanitizer report fails the run.
#   FUZZ_SECONDS  time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work"

# Seed corpora: committed seeds under fuzz/seeds/<target>/, plus files written by the seed maker.
if [ -x "$build/fuzz/make_seeds" ]; then
    "$build/fuzz/make_seeds" "$work/generated"
fi

targets=()
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    targets+=("$(basename "$bin")")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets built"
    exit 0
fi

run_one() {
    local name="$1" build="$2" work="$3" seconds="$4"
    local corpus="$work/corpus/$name"
    mkdir -p "$corpus" "$work/artifacts/$name"
    [ -d "fuzz/seeds/$name" ] && cp -r "fuzz/seeds/$name/." "$corpus/"
    [ -d "$work/generated/$name" ] && cp -r "$work/generated/$name/." "$corpus/"
    if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=0 \
        -artifact_prefix="$work/artifacts/$name/" "$corpus" >"$work/$name.log" 2>&1; then
        echo "fuzz $name: ok ($(grep -c . "$corpus"/* 2>/dev/null | wc -l) corpus files)"
    else
        echo "fuzz $name: FAILED, last lines of $work/$name.log:"
        tail -40 "$work/$name.log"
        return 1
    fi
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_one "$@"' _ {} "$build" "$work" "$seconds"
