#!/bin/sh
# The demo: serve the bundled sample site on 127.0.0.1, mirror it with arvenstow-cli into a fresh
# folder, and say where the copy and its index page are; then the same with mirror in one line.
set -eu
BUILD_DIR=${1:-build}
DEMO_DIR=${2:-out/demo}
CLI="$BUILD_DIR/src/cli/arvenstow-cli"
SERVER="$BUILD_DIR/sample/arvenstow-sample-server"
HERE=$(cd "$(dirname "$0")" && pwd)

rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR"
DEMO_DIR=$(cd "$DEMO_DIR" && pwd)

"$SERVER" --root "$HERE/site" --redirects "$HERE/redirects.txt" --port-file "$DEMO_DIR/port" \
  --lifetime-seconds 300 >/dev/null &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -s "$DEMO_DIR/port" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "the sample server did not start" >&2; exit 1; }
  sleep 0.05
done
PORT=$(cat "$DEMO_DIR/port")
SITE="http://127.0.0.1:$PORT/index.html"
echo "Sample site served at $SITE"

C="--config-dir $DEMO_DIR/config"
$CLI $C new "$DEMO_DIR/sample.krv" --base "$DEMO_DIR/copy" --mode site --email \
  --description "Riverside Garden Club (sample)"
$CLI $C add "$DEMO_DIR/sample.krv" "$SITE" --preset site-text --description "Sample site"
$CLI $C list "$DEMO_DIR/sample.krv"
echo
# The sample links one page it does not have (calendar.html), so the crawl ends with status 3:
# it ran to its end and the log names the failed address.
status=0
$CLI $C rebuild "$DEMO_DIR/sample.krv" --no || status=$?
[ $status -eq 0 ] || [ $status -eq 3 ] || exit $status
echo
echo "Stored pages:"
$CLI $C pages "$DEMO_DIR/sample.krv"
echo
echo "The copy:       $DEMO_DIR/copy"
echo "Its index page: $DEMO_DIR/copy/sample.htm"
echo
echo "The same site in one command:"
status=0
$CLI $C mirror "$SITE" "$DEMO_DIR/mirror" --quiet || status=$?
[ $status -eq 0 ] || [ $status -eq 3 ] || exit $status
