#!/usr/bin/env bash
# Installs a build into a temporary root (DESTDIR) and uses the installed programs from there: the
# files land where freedesktop.org and Debian expect them, every program answers --version, and the
# installed hirelark-submit finds its text database in the installed tree, not in the build tree.
#
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
version=$(sed -n 's/^#define HIRELARK_VERSION "\(.*\)"$/\1/p' "$build/generated/HirelarkVersion.h")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

for file in \
    share/hirelark/HirelarkTexts.db \
    share/applications/org.hirelark.Hirelark.desktop \
    share/mime/packages/org.hirelark.Hirelark.xml \
    share/metainfo/org.hirelark.Hirelark.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.hirelark.Hirelark.svg \
    share/icons/hicolor/16x16/apps/org.hirelark.Hirelark.png \
    share/icons/hicolor/256x256/apps/org.hirelark.Hirelark.png \
    share/doc/hirelark/README.md \
    share/doc/hirelark/copyright; do
    [ -s "$usr/$file" ] || fail "missing $file"
done

for program in hirelark hirelark-submit hirelark-db qdbtool hirelark-cv; do
    if [ ! -e "$build/tools/$program" ] && [ ! -e "$build/src/$program" ]; then
        continue  # not built in this configuration
    fi
    [ -x "$usr/bin/$program" ] || fail "$program is not installed"
    [ -s "$usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
    out=$(QT_QPA_PLATFORM=offscreen "$usr/bin/$program" --version 2>/dev/null) || fail "$program --version failed"
    case "$out" in *"$version"*) ;; *) fail "$program --version printed '$out', not $version" ;; esac
    zcat "$usr/share/man/man1/$program.1.gz" | grep -q -- "help" || fail "the manual page of $program lacks its options"
done

# A dry run of the demo database with the installed tool, away from the build tree.
work=$root/work
mkdir -p "$work"
cp "$build"/demo/demo.mfd "$build"/demo/demo-details.qdb "$build"/demo/demo-dictionary.qdb \
   "$build"/demo/demo-languages.qdb "$build"/demo/demo-cv.pdf "$build"/demo/demo-settings.ini "$work/"
sed -i "s|$build/demo|$work|g" "$work/demo-settings.ini"
(cd "$work" && "$usr/bin/hirelark-submit" "$work/demo.mfd" --settings "$work/demo-settings.ini" --dry-run \
    >"$work/dry-run.txt" 2>"$work/dry-run.err") || fail "the installed dry run failed: $(cat "$work/dry-run.err")"
grep -q "way: " "$work/dry-run.txt" || fail "the installed dry run printed no agency"
! grep -q "text database" "$work/dry-run.err" || fail "the installed dry run could not read its text database"

# The tool reads the text database of the tree it is installed in: a damaged one there is reported
# with its installed path.
printf 'damaged' >"$usr/share/hirelark/HirelarkTexts.db"
(cd "$work" && "$usr/bin/hirelark-submit" "$work/demo.mfd" --settings "$work/demo-settings.ini" --dry-run \
    >/dev/null 2>"$work/dry-run.err") || true
grep -q "$usr/share/hirelark/HirelarkTexts.db" "$work/dry-run.err" \
    || fail "the installed tool did not look for its text database in the installed tree"
echo "installed tree works"
