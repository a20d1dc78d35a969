// Serves the sites on 127.0.0.1 with Debian's nginx under a private configuration: its own prefix,
// pid file, logs and temporary directories, one port per site, run as the current user.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// A port the kernel just handed out for 127.0.0.1. nginx cannot report the port it was given for 0,
// so the port is taken here and released just before nginx binds it; start() retries on a clash.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

function configText(dir, sites) {
  const asRoot = process.getuid && process.getuid() === 0;
  const servers = sites.map((s) => `
  server {
    listen 127.0.0.1:${s.port};
    server_name localhost;
    root ${s.root};
    index index.html;
    # Pages behind a query: the fixture's .php files are pages, as a script would answer.
    location ~ \\.php$ { default_type text/html; types { } }
${(s.redirects || []).map(([from, to]) => `    location = ${from} { return 301 ${to}; }`).join('\n')}
  }`).join('\n');
  return `# written by tools/check-offline; private to one run
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log warn;
${asRoot ? `user ${os.userInfo().username};` : ''}
events { worker_connections 512; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  types { font/woff2 woff2; font/woff woff; font/ttf ttf; image/webp webp; audio/ogg oga opus; }
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/client_body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  sendfile on;
  keepalive_timeout 30;
${servers}
}
`;
}

// Starts nginx for `sites` ([{ name, root }]); each site gets a `port` and `origin`. Answers
// { stop() }. Up to five attempts when a port was taken between freePort() and nginx's bind.
export async function startNginx(dir, sites) {
  mkdirSync(dir, { recursive: true });
  for (let attempt = 0; attempt < 5; attempt++) {
    for (const s of sites) {
      s.port = await freePort();
      s.origin = `http://127.0.0.1:${s.port}`;
    }
    const conf = path.join(dir, 'nginx.conf');
    writeFileSync(conf, configText(dir, sites));
    const child = spawn('nginx', ['-p', dir, '-c', conf, '-e', path.join(dir, 'error.log')], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    let exited = false;
    child.on('exit', () => { exited = true; });
    // Wait until every port answers or nginx gives up; at most 200 short checks.
    for (let i = 0; i < 200 && !exited; i++) {
      const ready = await Promise.all(sites.map((s) => canConnect(s.port)));
      if (ready.every(Boolean)) {
        return {
          stop: () => new Promise((resolve) => {
            if (exited) return resolve();
            child.on('exit', resolve);
            child.kill('SIGQUIT');
          }),
        };
      }
      await new Promise((r) => setTimeout(r, 25));
    }
    if (!exited) child.kill('SIGKILL');
    let log = '';
    try { log = readFileSync(path.join(dir, 'error.log'), 'utf8'); } catch { /* none */ }
    if (!/in use/.test(stderr + log)) throw new Error(`nginx did not start:\n${stderr}${log}`);
  }
  throw new Error('nginx: no free port after five attempts');
}
