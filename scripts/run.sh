#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset and runs Hirelark.
#
# What runs depends on what the build has produced so far:
#  - the desktop window on the demo agency database, when the window and a display exist;
#  - otherwise the terminal run of the demo database against the local demo portal;
#  - otherwise a tour of the storage engine with qdbtool.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

bin=build/release
demo_db=$bin/demo/demo.mfd

if [ -x "$bin/src/hirelark" ] && [ -f "$demo_db" ] && [ -x scripts/demo-portal.sh ]; then
    exec scripts/demo-portal.sh window "$demo_db"
fi
if [ -x "$bin/tools/hirelark-submit" ] && [ -f "$demo_db" ] && [ -x scripts/demo-portal.sh ]; then
    echo "The desktop window is not built yet: running the demo database in the terminal instead."
    exec scripts/demo-portal.sh terminal "$demo_db"
fi

echo "The window and the submission tool are not built yet. What exists so far is the storage engine;"
echo "here it stores two records and an attribute in a password-protected container and reads them back."
tour=$(mktemp -d)
trap 'rm -rf "$tour"' EXIT
cat >"$tour/source.json" <<'JSON'
{"protected": true, "case_sensitive": false,
 "attributes": [{"key": "Title", "value": "RGVtbyBjb250YWluZXIA"}],
 "records": [{"key": "agency-1", "value": "SGVsbG8sIEhpcmVsYXJrIQ==", "compressed": true},
             {"key": "agency-2", "value": "AAECAwQFBgcICQ==", "compressed": false}]}
JSON
"$bin/tools/qdbtool" load "$tour/source.json" "$tour/demo.qdb" --password secret
echo "Created $(stat -c %s "$tour/demo.qdb") bytes; dumped back:"
"$bin/tools/qdbtool" dump "$tour/demo.qdb" --password secret
