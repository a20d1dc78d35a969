#!/usr/bin/env python3
"""A small site on 127.0.0.1 for the screenshot pass: pages with long names, an image, a
missing page (404), one slow page and one that robots.txt refuses, so the crawl window is seen
while it works and after a failure and a refusal. Binds an ephemeral port and writes it to the file named by its one argument."""
import http.server
import sys
import time

LONG = "a-rather-long-page-name-that-does-not-fit-the-column-of-the-crawl-window"

PAGES = {
    "/index.htm": "<html><head><title>Screenshot site</title></head><body>"
    + "".join(f'<a href="docs/section-{i}/{LONG}-{i}.html">page {i}</a> ' for i in range(6))
    + '<a href="missing.htm">missing</a> <a href="slow.htm">slow</a> <a href="private/notes.htm">notes</a>'
    + '<img src="img/logo.gif"></body></html>',
    "/slow.htm": "<html><head><title>Slow page</title></head><body>slow</body></html>",
    "/private/notes.htm": "<html><head><title>Notes</title></head><body>not for crawlers</body></html>",
}
for i in range(6):
    PAGES[f"/docs/section-{i}/{LONG}-{i}.html"] = (
        f"<html><head><title>Page {i}</title></head><body>Page {i}</body></html>")
GIF = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/slow.htm":
            time.sleep(6)
        if self.path == "/img/logo.gif":
            body, kind = GIF, "image/gif"
        elif self.path == "/robots.txt":
            body, kind = b"User-agent: *\nDisallow: /private/\n", "text/plain"
        elif self.path in PAGES:
            body, kind = PAGES[self.path].encode(), "text/html"
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
