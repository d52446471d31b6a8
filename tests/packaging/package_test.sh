#!/usr/bin/env bash
# Builds the Debian package from a release build, unpacks it and checks it as a distribution would:
# its file list, lintian (no errors), desktop-file-validate and appstreamcli validate on the
# unpacked files.
#
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$("$(dirname "$0")/../../scripts/package.sh" --build-dir "$build" --no-build)
[ -f "$deb" ] || fail "no package was made"
case "$(basename "$deb")" in hirelark_*_amd64.deb | hirelark_*_*.deb) ;; *) fail "unexpected name $deb" ;; esac

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for file in \
    usr/bin/hirelark usr/bin/hirelark-submit usr/bin/hirelark-db usr/bin/qdbtool \
    usr/share/hirelark/HirelarkTexts.db \
    usr/share/applications/org.hirelark.Hirelark.desktop \
    usr/share/mime/packages/org.hirelark.Hirelark.xml \
    usr/share/metainfo/org.hirelark.Hirelark.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.hirelark.Hirelark.svg \
    usr/share/icons/hicolor/48x48/apps/org.hirelark.Hirelark.png \
    usr/share/man/man1/hirelark-submit.1.gz \
    usr/share/doc/hirelark/copyright \
    usr/share/doc/hirelark/changelog.gz; do
    [ -e "$root/$file" ] || fail "the package lacks /$file"
done
# Nothing of the build or test machinery goes into the package.
if dpkg-deb -c "$deb" | grep -E '_tests$|bench_|hirelark-texts|hirelark-demo-settings|\.a$'; then
    fail "the package holds build or test files"
fi
dpkg-deb -f "$deb" Depends | grep -q libqt6 || fail "the dependencies were not read off the binaries"

desktop-file-validate "$root/usr/share/applications/org.hirelark.Hirelark.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.hirelark.Hirelark.metainfo.xml"
status=0
lintian --fail-on error "$deb" >"$root/lintian.txt" 2>&1 || status=$?
grep -v "running with root privileges" "$root/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian found errors"
echo "package $(basename "$deb") is sound"
