#!/bin/sh
# Side-by-side figures for HTTP/2 (one run each, not a test): nginx on 127.0.0.1 over TLS with a
# throwaway self-signed certificate, serving the generated site of 4,100 files of
# compare_http11.sh on two ports, one with HTTP/2 and one with HTTP/1.1 only. arvenstow-cli over
# each, beside curl --http2 --parallel and wget2 (which speaks HTTP/2 by default), all at 16 at
# once to the one host; wall time, CPU seconds per 1,000 files, and from nginx's log the requests,
# connections and the share of requests over HTTP/2.
# Usage: bench/compare_http2.sh [BUILD_DIR]   (needs nginx, openssl, curl, wget2, python3)
set -eu
BUILD=${1:-build}
CLI=$(cd "$BUILD" && pwd)/src/cli/arvenstow-cli
WORK=$(mktemp -d /tmp/arv-http2-bench.XXXXXX)
NGINX_PID=
cleanup() {
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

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
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
PORT2=$(free_port)
PORT1=$(free_port)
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
    log_format sent '\$connection \$server_protocol \$bytes_sent';
    access_log $WORK/nginx/logs/access.log sent;
    keepalive_timeout 65;
    keepalive_requests 100000;
    http2_max_requests 100000;
    ssl_certificate $WORK/cert.pem;
    ssl_certificate_key $WORK/key.pem;
    server { listen 127.0.0.1:$PORT2 ssl http2; root $WORK/site; }
    server { listen 127.0.0.1:$PORT1 ssl; root $WORK/site; }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
NGINX_PID=$!
sleep 1

log_figures() {
    awk '{ n++; if ($2 == "HTTP/2.0") h2++; bytes += $3; seen[$1] = 1 } END { c = 0; for (k in seen) c++; printf "%d requests, %d connections, %.1f%% over HTTP/2, %.1f MB sent", n, c, n ? 100 * h2 / n : 0, bytes / 1e6 }' "$WORK/nginx/logs/access.log"
}
reset_log() { : > "$WORK/nginx/logs/access.log"; }

timed() {
    label=$1; files=$2; shift 2
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { echo "$label failed"; tail -3 "$WORK/err"; }
    read wall user sys < "$WORK/time"
    awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v f="$files" \
        'BEGIN { printf "%-40s wall %6.2f s  cpu %5.2f s  %5.3f cpu-s/1000 files", l, w, u + s, (u + s) * 1000 / f }'
}

arv_mirror() {  # LABEL FILES DIR URL [run options]
    label=$1; files=$2; dir=$3; url=$4; shift 4
    rm -rf "$dir"
    mkdir -p "$dir"
    "$CLI" --config-dir "$WORK/config" new "$dir/site.krv" --base "$dir" --mode site >/dev/null
    "$CLI" --config-dir "$WORK/config" add "$dir/site.krv" "$url" --levels 99 --images >/dev/null
    timed "$label" "$files" "$CLI" --config-dir "$WORK/config" rebuild "$dir/site.krv" --quiet --yes \
        --no-check-certificate "$@"
    echo "  ($(log_figures); stored $(find "$dir/127.0.0.1" -type f | wc -l) files)"
}

FILES=4100
B2="https://127.0.0.1:$PORT2"
B1="https://127.0.0.1:$PORT1"
( cd "$WORK/site" && find . -type f | sed "s|^\./||" ) > "$WORK/paths"
awk -v b="$B2" -v d="$WORK/curl" '{ printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", b, $0, d, $0 }' "$WORK/paths" > "$WORK/curl.list"
echo "== nginx over TLS, $FILES files, 16 at once"
for round in 1 2; do
    reset_log; arv_mirror "arvenstow-cli HTTP/2 run $round" $FILES "$WORK/arv2" "$B2/p0.htm" --connections 16 --per-host 16
    reset_log; arv_mirror "arvenstow-cli HTTP/1.1 run $round" $FILES "$WORK/arv1" "$B1/p0.htm" --connections 16 --per-host 16
    reset_log; rm -rf "$WORK/curl"
    timed "curl --http2 --parallel-max 16 run $round" $FILES curl -s -k --http2 --parallel --parallel-max 16 --create-dirs -K "$WORK/curl.list"
    echo "  ($(log_figures))"
    reset_log; rm -rf "$WORK/wget2"
    timed "wget2 --max-threads=16 run $round" $FILES wget2 -q -r -l 0 --robots=off --no-config --no-hsts --no-hpkp \
        --no-netrc --no-tcp-fastopen --check-certificate=off --max-threads=16 -P "$WORK/wget2" "$B2/p0.htm"
    echo "  ($(log_figures); stored $(find "$WORK/wget2" -type f | wc -l) files)"
done
reset_log; arv_mirror "arvenstow-cli HTTP/2, 64 at once" $FILES "$WORK/arv2" "$B2/p0.htm" --connections 64 --per-host 64
cmp_out=$(diff -r "$WORK/arv2/127.0.0.1" "$WORK/arv1/127.0.0.1" >/dev/null 2>&1 && echo same || echo DIFFERENT)
echo "the HTTP/2 and HTTP/1.1 copies are the $cmp_out"
