// The same copy made by a peer, wget, for comparison: recursive, 99 levels, page requisites, links
// converted for reading from disk, pages given an .html name. Only the figures are compared; the
// peer's copy is checked exactly as arvenstow's is.
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';

export function mirrorWithWget(workDir, startUrl) {
  const base = path.join(workDir, 'wget-copy');
  rmSync(base, { recursive: true, force: true });
  mkdirSync(base, { recursive: true });
  const started = process.hrtime.bigint();
  // --no-config and an empty HOME keep the user's wgetrc and HSTS file out of it.
  const r = spawnSync('wget', ['--no-config', '-q', '-r', '-l', '99', '-p', '-k', '-E', '-e', 'robots=off',
    '-P', base, startUrl], { encoding: 'utf8', env: { ...process.env, HOME: workDir } });
  if (r.error) throw r.error;
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const host = new URL(startUrl).host;
  return { base, hostDir: path.join(base, host), status: r.status, seconds, summary: `wget exit ${r.status}` };
}

// Where wget stored the page of an address: host directory and path, "index.html" for a directory,
// the query kept in the name, ".html" added to a page whose name does not end so.
export function wgetFileOf(hostDir, address) {
  const u = new URL(address);
  let rel = decodeURIComponent(u.pathname);
  if (rel.endsWith('/')) rel += 'index.html';
  rel += u.search ? `${u.search}` : '';
  let file = path.join(hostDir, rel);
  if (!/\.html?$/i.test(file)) {
    try { statSync(`${file}.html`); file = `${file}.html`; } catch { /* stored as named */ }
  }
  return file;
}
