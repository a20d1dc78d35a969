#!/bin/sh
# The Debian package, installed as a user gets it: into a scratch root with dpkg (so the machine
# itself is left alone), its files checked, the installed arvenstow-cli run (--version, then mirror
# of the sample site served on 127.0.0.1 on a free port), then removed, leaving nothing behind.
#   sh tests/package/package_test.sh BUILD_DIR
set -eu
BUILD_DIR=$(cd "${1:-build}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
DEB=$(ls "$BUILD_DIR"/arvenstow_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || { echo "no arvenstow_*.deb in $BUILD_DIR (make package)" >&2; exit 1; }
SERVER="$BUILD_DIR/sample/arvenstow-sample-server"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/arvenstow-package.XXXXXX")
SERVER_PID=""
cleanup() {
  [ -z "$SERVER_PID" ] || kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "package test: $*" >&2; exit 1; }

# Every dependency (and recommendation) must be a Debian package name apt knows.
for name in $(dpkg-deb -f "$DEB" Depends Recommends | sed 's/^[A-Za-z-]*: //' | tr ',' '\n' |
               sed 's/(.*//; s/|.*//; s/ //g'); do
  apt-cache show "$name" >/dev/null 2>&1 || dpkg-query -W "$name" >/dev/null 2>&1 ||
    fail "dependency $name is no Debian package"
done

ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/triggers"
: > "$ROOT/var/lib/dpkg/status"
# The scratch root has no other package, so its dependencies are taken as given (they were
# checked against apt above; the programs run on this machine's libraries).
DPKG="dpkg --root=$ROOT --log=/dev/null --force-not-root --force-depends --force-script-chrootless"
$DPKG -i "$DEB" >"$WORK/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$WORK/dpkg.log")"

U="$ROOT/usr"
for f in bin/arvenstow bin/arvenstow-cli share/applications/io.github.arvenstow.Arvenstow.desktop \
         share/icons/hicolor/scalable/apps/arvenstow.svg share/man/man1/arvenstow-cli.1.gz \
         share/man/man1/arvenstow.1.gz share/bash-completion/completions/arvenstow-cli \
         share/metainfo/io.github.arvenstow.Arvenstow.metainfo.xml; do
  [ -f "$U/$f" ] || fail "not installed: /usr/$f"
done
# The licence, in Debian's machine-readable copyright format.
C="$U/share/doc/arvenstow/copyright"
[ -f "$C" ] || fail "not installed: /usr/share/doc/arvenstow/copyright"
head -n 1 "$C" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable format 1.0"
grep -q '^License: GPL-3.0-or-later$' "$C" || fail "copyright does not name GPL-3.0-or-later"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$U/share/metainfo/io.github.arvenstow.Arvenstow.metainfo.xml" ||
  fail "metainfo without its project licence"
# The desktop program looks for its help pages relative to its executable.
[ -f "$U/bin/../share/arvenstow/help/index.html" ] || fail "no help pages beside the program"
grep -q '^Icon=arvenstow$' "$U/share/applications/io.github.arvenstow.Arvenstow.desktop" || fail "menu entry without the icon"
bash -n "$U/share/bash-completion/completions/arvenstow-cli" || fail "completion script does not parse"
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net "$U/share/metainfo/io.github.arvenstow.Arvenstow.metainfo.xml" >/dev/null ||
    fail "metainfo does not validate"
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$U/share/applications/io.github.arvenstow.Arvenstow.desktop" || fail "menu entry does not validate"
fi
if command -v man >/dev/null 2>&1; then
  for page in arvenstow-cli arvenstow; do
    warnings=$(MANWIDTH=80 man --warnings -l "$U/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
    MANWIDTH=80 man -l "$U/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" || fail "man $page shows nothing"
  done
fi

CLI="$U/bin/arvenstow-cli"
version=$("$CLI" --version)
case $version in "arvenstow-cli "[0-9]*) ;; *) fail "--version said: $version" ;; esac

"$SERVER" --root "$SOURCE/sample/site" --redirects "$SOURCE/sample/redirects.txt" --port-file "$WORK/port" \
  --lifetime-seconds 60 >/dev/null 2>&1 &
SERVER_PID=$!
i=0
while [ ! -s "$WORK/port" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || fail "the sample server did not start"
  sleep 0.05
done
PORT=$(cat "$WORK/port")
# The sample site links one page it does not have (calendar.html, for the demo's log), so the crawl
# ends with exit status 3: it ran to its end, one address failed.
status=0
out=$(cd "$WORK" && "$CLI" --config-dir "$WORK/config" mirror "http://127.0.0.1:$PORT/index.html" --quiet) ||
  status=$?
[ "$status" = 3 ] || fail "mirror ended with status $status: $out"
COPY="$WORK/127.0.0.1-$PORT"
grep -q "calendar.html" "$COPY/127.0.0.1-$PORT.log" || fail "the log does not name the missing page"
[ -f "$COPY/127.0.0.1/index.html" ] || fail "mirror stored no start page: $out"
echo "$out" | grep -q "Its index page: $COPY/127.0.0.1-$PORT.htm" || fail "mirror did not say where the copy is: $out"

$DPKG --purge arvenstow >"$WORK/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(cat "$WORK/dpkg.log")"
left=$(find "$ROOT/usr" ! -type d 2>/dev/null | head -n 5)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package test: $(basename "$DEB") installed, ran ($version, mirror of 127.0.0.1:$PORT) and removed cleanly"
