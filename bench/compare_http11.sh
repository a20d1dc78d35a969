#!/bin/sh
# Side-by-side figures for kept connections and compressed bodies (one run each, not a test):
#  1. nginx on 127.0.0.1 with keep-alive serving a generated site of 4,100 files: arvenstow-cli with
#     16 connections against curl --parallel --parallel-max 16 storing the same URL list
#     (wall time, CPU seconds per 1,000 files, connections opened per 1,000 files);
#  2. the latency server of bench_crawl (20 ms an answer, 20 ms more for a new connection):
#     arvenstow-cli in HTTP/1.1 and in --http1.0 mode against wget2 with 16 threads;
#  3. the same site compressed by nginx (gzip): bytes on the wire and wall time with
#     Accept-Encoding and without (the --http1.0 mode sends none; curl with and without
#     --compressed for the same list).
# Every crawl lets all 16 connections go to the one host (--per-host 16), as the peers do; the
# crawl's polite default of 4 per host would measure the limit instead.
# Usage: bench/compare_http11.sh [BUILD_DIR]   (needs nginx, curl, wget2, python3)
set -eu
BUILD=${1:-build}
CLI=$(cd "$BUILD" && pwd)/src/cli/arvenstow-cli
SERVE=$(cd "$BUILD" && pwd)/bench/bench_crawl
WORK=$(mktemp -d /tmp/arv-http11-bench.XXXXXX)
NGINX_PID=
SERVE_PID=
cleanup() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
    [ -n "$SERVE_PID" ] && kill "$SERVE_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The site: 3,600 pages of 15-30 KB with 25 links and 4 images each, 500 images.
python3 - "$WORK/site" <<'PY'
import os, sys
root = sys.argv[1]; pages, images = 3600, 500
os.makedirs(root + "/img", exist_ok=True)
filler = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n"
for i in range(pages):
    body = "<html><head><title>Page %d</title></head><body>\n" % i
    body += "".join('<a href="p%d.htm">link %d</a>\n' % ((i * 25 + k) % pages, k) for k in range(1, 26))
    body += "".join('<img src="img/i%d.gif">\n' % ((i * 4 + k) % images) for k in range(4))
    size = 15000 + (i * 7919) % 15000
    while len(body) + len(filler) + 16 < size: body += filler
    open("%s/p%d.htm" % (root, i), "w").write(body + "</body></html>\n")
for i in range(images):
    open("%s/img/i%d.gif" % (root, i), "wb").write(b"GIF89a" + b"x" * (1000 + i * 5))
PY
PORT=$(free_port)
mkdir -p "$WORK/nginx/logs"
cat > "$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
    types { text/html htm; image/gif gif; }
    log_format sent '\$connection \$bytes_sent';
    access_log $WORK/nginx/logs/access.log sent;
    keepalive_timeout 65;
    keepalive_requests 100000;
    server {
        listen 127.0.0.1:$PORT;
        root $WORK/site;
        location /gz/ { alias $WORK/site/; gzip on; gzip_types text/html; gzip_min_length 0; }
    }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
NGINX_PID=$!
sleep 1
BASE="http://127.0.0.1:$PORT"

# Figures of the last nginx run: requests, connections, bytes sent.
log_figures() {
    awk '{ n++; bytes += $2; seen[$1] = 1 } END { c = 0; for (k in seen) c++; printf "%d requests, %d connections, %.1f MB sent", n, c, bytes / 1e6 }' "$WORK/nginx/logs/access.log"
}
reset_log() { : > "$WORK/nginx/logs/access.log"; }

# Runs a command, printing wall, user+system CPU, CPU per 1,000 files (of $2 files).
timed() {
    label=$1; files=$2; shift 2
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { echo "$label failed"; cat "$WORK/err"; }
    read wall user sys < "$WORK/time"
    awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v f="$files" \
        'BEGIN { printf "%-44s wall %6.2f s  cpu %5.2f s  %5.3f cpu-s/1000 files", l, w, u + s, (u + s) * 1000 / f }'
}

arv_mirror() {  # LABEL FILES DIR URL [run options]: a fresh copy of the site
    label=$1; files=$2; dir=$3; url=$4; shift 4
    rm -rf "$dir"
    mkdir -p "$dir"
    "$CLI" --config-dir "$WORK/config" new "$dir/site.krv" --base "$dir" --mode site >/dev/null
    "$CLI" --config-dir "$WORK/config" add "$dir/site.krv" "$url" --levels 99 --images >/dev/null
    timed "$label" "$files" "$CLI" --config-dir "$WORK/config" rebuild "$dir/site.krv" --quiet --yes "$@"
}

FILES=4100
echo "== nginx keep-alive, $FILES files, 16 connections"
( cd "$WORK/site" && find . -type f | sed "s|^\./||" ) > "$WORK/paths"
awk -v b="$BASE" -v d="$WORK/curl" '{ printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", b, $0, d, $0 }' "$WORK/paths" > "$WORK/curl.list"
for round in 1 2; do
    reset_log; arv_mirror "arvenstow-cli (HTTP/1.1) run $round" $FILES "$WORK/arv" "$BASE/p0.htm" --connections 16 --per-host 16; echo "  ($(log_figures))"
    reset_log; rm -rf "$WORK/curl"; timed "curl --parallel --parallel-max 16 run $round" $FILES curl -s --parallel --parallel-max 16 --create-dirs -K "$WORK/curl.list"; echo "  ($(log_figures))"
done
reset_log; arv_mirror "arvenstow-cli --http1.0" $FILES "$WORK/arv" "$BASE/p0.htm" --connections 16 --per-host 16 --http1.0; echo "  ($(log_figures))"

echo "== compressed pages (nginx gzip), $FILES files, 16 connections"
reset_log; arv_mirror "arvenstow-cli, Accept-Encoding" $FILES "$WORK/arvgz" "$BASE/gz/p0.htm" --connections 16 --per-host 16; echo "  ($(log_figures))"
reset_log; arv_mirror "arvenstow-cli --http1.0, no Accept-Encoding" $FILES "$WORK/arvgz" "$BASE/gz/p0.htm" --connections 16 --per-host 16 --http1.0; echo "  ($(log_figures))"
sed "s|$BASE/|$BASE/gz/|" "$WORK/curl.list" > "$WORK/curlgz.list"
reset_log; rm -rf "$WORK/curl"; timed "curl --compressed" $FILES curl -s --compressed --parallel --parallel-max 16 --create-dirs -K "$WORK/curlgz.list"; echo "  ($(log_figures))"
reset_log; rm -rf "$WORK/curl"; timed "curl, no Accept-Encoding" $FILES curl -s --parallel --parallel-max 16 --create-dirs -K "$WORK/curlgz.list"; echo "  ($(log_figures))"

echo "== latency server: 20 ms an answer, 20 ms more per new connection, 2,200 files, 16 connections"
mkfifo "$WORK/serve.in"
"$SERVE" --serve < "$WORK/serve.in" > "$WORK/serve.port" &
SERVE_PID=$!
exec 9> "$WORK/serve.in"
while [ ! -s "$WORK/serve.port" ]; do sleep 0.1; done
LPORT=$(cat "$WORK/serve.port")
LBASE="http://127.0.0.1:$LPORT"
arv_mirror "arvenstow-cli (HTTP/1.1)" 2200 "$WORK/lat" "$LBASE/p0.htm" --connections 16 --per-host 16; echo
arv_mirror "arvenstow-cli --http1.0" 2200 "$WORK/lat10" "$LBASE/p0.htm" --connections 16 --per-host 16 --http1.0; echo
# Nothing of the user's (configuration, HSTS and other caches in the home folder) is read or written.
timed "wget2 --max-threads=16" 2200 wget2 -q -r -l 0 --robots=off --no-config --no-hsts --no-hpkp --no-netrc \
    --no-tcp-fastopen --max-threads=16 -P "$WORK/wget2" "$LBASE/p0.htm"; echo
echo "  wget2 stored $(find "$WORK/wget2" -type f | wc -l) files"
exec 9>&-
wait "$SERVE_PID" 2>/dev/null || true
SERVE_PID=
