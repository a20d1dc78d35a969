// The off-line check: serves real sites on 127.0.0.1, copies each with arvenstow-cli, opens a fixed
// sample of the stored pages in headless Chromium from disk (every non-file request refused) beside
// the live pages, and reports per site what a reader would notice. Exit status 1 when a site misses
// a target: every link inside the site works in the copy, no sub-resource fails, at least 95% of the
// sampled pages look the same (at most 1% of pixels differ).
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { diffScreenshots } from './lib/image-diff.mjs';
import { readLinkTable } from './lib/link-table.mjs';
import { mirrorSite } from './lib/mirror.mjs';
import { mirrorWithWget, wgetFileOf } from './lib/peer-wget.mjs';
import { startNginx } from './lib/nginx.mjs';
import { probePage } from './lib/page-probe.mjs';
import { seededSample } from './lib/seeded.mjs';
import { availableSites } from './sites.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');

function parseArgs(argv) {
  const o = {
    cli: path.join(repo, 'build/src/cli/arvenstow-cli'),
    out: path.join(repo, 'out/check-offline'),
    sample: 28,
    seed: 11,
    sites: null,
    update: true,
    parallel: 3,
    json: null,
    maxPixelShare: 0.01,
    minMatchShare: 0.95,
  };
  for (let i = 2; i < argv.length; i++) {
    const [name, inline] = argv[i].split(/=(.*)/s);
    const value = () => (inline !== undefined ? inline : argv[++i]);
    if (name === '--cli') o.cli = path.resolve(value());
    else if (name === '--out') o.out = path.resolve(value());
    else if (name === '--sample') o.sample = Number(value());
    else if (name === '--seed') o.seed = Number(value());
    else if (name === '--parallel') o.parallel = Math.max(1, Number(value()));
    else if (name === '--sites') o.sites = value().split(',');
    else if (name === '--json') o.json = path.resolve(value());
    else if (name === '--no-update') o.update = false;
    else if (name === '--peer') o.peer = value();
    else if (name === '--help') {
      console.log('check.mjs [--cli PATH] [--out DIR] [--sites a,b] [--sample N] [--seed N] [--parallel N] [--no-update] [--peer wget] [--json FILE]');
      process.exit(0);
    } else throw new Error(`unknown option ${argv[i]}`);
  }
  if (!existsSync(o.cli)) throw new Error(`${o.cli}: no arvenstow-cli (build first)`);
  return o;
}

// Addresses compare as the link table keys them: without fragment, without case, root path dropped.
function tableKey(address) {
  let a = address.split('#')[0];
  const u = new URL(a);
  if (u.pathname === '/' && !u.search) a = `${u.protocol}//${u.host}`;
  return a.toLowerCase();
}

const PageExtensions = new Set(['.html', '.htm', '.xhtml', '.xht', '.shtml']);

// Answers for each live address (fragment cut) its status and type, asking nginx once per address.
class LiveIndex {
  constructor() { this.known = new Map(); }
  async head(url) {
    const key = url.split('#')[0];
    if (!this.known.has(key)) {
      this.known.set(key, (async () => {
        try {
          const r = await fetch(key, { method: 'GET', redirect: 'follow' });
          await r.arrayBuffer();
          return { ok: r.ok, status: r.status, type: (r.headers.get('content-type') || '').split(';')[0].trim(), final: r.url };
        } catch (e) {
          return { ok: false, status: 0, type: '', final: key, error: String(e) };
        }
      })());
    }
    return this.known.get(key);
  }
}

function filePathOf(fileUrl) {
  try { return fileURLToPath(fileUrl.split('#')[0].split('?')[0]); } catch { return null; }
}

// Every file below dir, by name.
function listFiles(dir) {
  const byName = new Map();
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (!byName.has(e.name)) byName.set(e.name, [p]);
      else byName.get(e.name).push(p);
    }
  };
  walk(dir);
  return byName;
}

// The stored file of a link-table record. The table holds the name, the layout the directory: one
// directory per site keeps every file in the host's directory, the path layout the address's own
// directories (those of where a redirection led, when it did).
function storedFileOf(storedFiles, hostDir, record) {
  const found = storedFiles.get(record.localName) || [];
  if (found.length === 1) return found[0];
  for (const address of [record.redirectedTo, record.address]) {
    if (!address) continue;
    const dirs = decodeURIComponent(new URL(address).pathname).split('/').slice(1, -1);
    const wanted = path.join(hostDir, ...dirs, record.localName);
    if (found.includes(wanted)) return wanted;
  }
  return found[0] || path.join(hostDir, record.localName);
}

function lastSegment(url) {
  try {
    return decodeURIComponent(new URL(url).pathname.split('/').pop());
  } catch {
    return url;
  }
}

function isFile(p) {
  try { return statSync(p).isFile(); } catch { return false; }
}

// One site: mirror, sample, open both ways, compare.
async function checkSite(browsers, site, options) {
  const work = path.join(options.out, site.name);
  const startUrl = `${site.origin}/${site.start}`;
  const mirror = mirrorSite(options.cli, work, startUrl, { mode: site.mode, update: options.update });
  const { records, aliases } = readLinkTable(path.join(mirror.base, 'site.b3'));
  const index = readFileSync(path.join(mirror.base, 'site.htm'), 'utf8');
  const startLink = /<a href="([^"]+)"/.exec(index);
  if (!startLink) throw new Error(`${site.name}: the copy's index page names no start page`);
  const startFile = path.resolve(mirror.base, decodeURIComponent(startLink[1]));
  const hostDir = path.dirname(startFile);
  const byKey = new Map();
  for (const r of records) byKey.set(tableKey(r.address), r);
  // Every address the crawl knows it fetched: its own, where a redirection led, a redirection's alias.
  const fetchedKeys = new Set(records.map((r) => tableKey(r.address)));
  for (const r of records) if (r.redirectedTo) fetchedKeys.add(tableKey(r.redirectedTo));
  for (const a of aliases) fetchedKeys.add(tableKey(a.redirected));
  const storedFiles = listFiles(hostDir);
  // With --peer wget the pages are those arvenstow found (the same sample), the copy wget's.
  const peer = options.peer === 'wget' ? mirrorWithWget(work, startUrl) : null;
  const live = new LiveIndex();

  // Pages: every fetched in-site address the server answers as HTML.
  const pages = [];
  for (const r of records) {
    if (r.status !== 1 || !r.address.startsWith(site.origin)) continue;
    const h = await live.head(r.address);
    if (h.ok && /html/.test(h.type)) pages.push(r.address);
  }
  const sample = seededSample(pages, options.sample, options.seed);

  const report = {
    site: site.name, root: site.root, start: startUrl, mode: site.mode || 'default', crawl: mirror.summary,
    crawlStatus: mirror.status, crawlSeconds: mirror.seconds, peer: peer ? peer.summary : undefined, update: mirror.updateSummary,
    updateStatus: mirror.updateStatus, storedPages: pages.length, sampled: sample.length,
    resourceFailures: [], linkFailures: [], notHtml: [], pageMismatches: [], matched: 0, linksChecked: 0,
    notes: [],
  };
  const diffDir = path.join(work, 'diffs');
  mkdirSync(diffDir, { recursive: true });

  const checkOne = async (browser, address) => {
    const report = { resourceFailures: [], linkFailures: [], notHtml: [], pageMismatches: [], matched: 0,
      linksChecked: 0, notes: [] };
    const record = byKey.get(tableKey(address));
    const stored = peer ? wgetFileOf(peer.hostDir, address) : storedFileOf(storedFiles, hostDir, record);
    const storedUrl = pathToFileURL(stored).href;
    const shortName = address.slice(site.origin.length) || '/';
    // One tab at a time per browser: a headless browser may never paint a tab in the background.
    const on = await probePage(browser, address, { offline: false });
    const off = await probePage(browser, storedUrl, { offline: true });
    if (!on.ok) { report.notes.push(`${shortName}: the live page did not open (${on.error})`); return report; }
    if (!off.ok) {
      report.notHtml.push({ page: shortName, file: record.localName, why: `did not open: ${off.error}` });
      return report;
    }
    if (!/^(text\/html|application\/xhtml\+xml)$/.test(off.doc.contentType)) {
      report.notHtml.push({ page: shortName, file: record.localName, why: `shown as ${off.doc.contentType}` });
    }

    // Sub-resources: what failed or was refused off line and loaded on line.
    // What fails on line as well is the site's own fault, not the copy's: a stored file is matched to a
    // failed live address by its last path segment, the only part every storage layout keeps.
    const liveFailed = new Set(on.failed.map((f) => f.url));
    const liveFailedNames = new Set(on.failed.map((f) => lastSegment(f.url)));
    const scriptOnly = new Set(site.scriptOnly || []);
    const failsLiveToo = (url) => {
      if (scriptOnly.has(lastSegment(url))) {
        report.notes.push(`${shortName}: ${lastSegment(url)} is named only inside a script: not counted`);
        return true;
      }
      return liveFailed.has(url) || liveFailedNames.has(lastSegment(url));
    };
    for (const f of off.failed) {
      if (failsLiveToo(f.url)) continue;
      report.resourceFailures.push({ page: shortName, file: record.localName, url: f.url, why: f.reason });
    }
    for (const url of off.refused) {
      if (liveFailed.has(url)) continue;
      report.resourceFailures.push({ page: shortName, file: record.localName, url, why: 'asked the network' });
    }
    for (const ref of off.doc.refs) {
      if (ref.abs.startsWith('data:') || ref.abs.startsWith('blob:')) continue;
      if (!ref.abs.startsWith('file:')) {
        if (off.refused.includes(ref.abs)) continue; // already listed
        report.resourceFailures.push({ page: shortName, file: record.localName, url: ref.raw,
          why: `<${ref.tag} ${ref.attr}> points at the web` });
      } else if (!isFile(filePathOf(ref.abs)) && !failsLiveToo(ref.abs)) {
        report.resourceFailures.push({ page: shortName, file: record.localName, url: ref.raw,
          why: `<${ref.tag} ${ref.attr}> names no stored file` });
      }
    }
    // Likewise every in-site address the live page embeds must be one the copy fetched.
    if (!peer) {
      const seen = new Set();
      for (const ref of on.doc.refs) {
        if (!ref.abs.startsWith(`${site.origin}/`) || seen.has(ref.abs) || scriptOnly.has(lastSegment(ref.abs))) continue;
        seen.add(ref.abs);
        const target = await live.head(ref.abs);
        if (!target.ok || fetchedKeys.has(tableKey(ref.abs))) continue;
        report.resourceFailures.push({ page: shortName, file: record.localName, url: ref.raw,
          why: `<${ref.tag} ${ref.attr}>: the copy fetched no such address (a browser asks for ${ref.abs.slice(site.origin.length)})` });
      }
    }
    for (const f of on.failed) report.notes.push(`${shortName}: fails on line too: ${f.url} (${f.reason})`);

    // Links inside the site, live and stored side by side in document order.
    if (on.doc.links.length !== off.doc.links.length) {
      report.notes.push(`${shortName}: ${on.doc.links.length} links on line, ${off.doc.links.length} in the copy`);
    }
    const n = Math.min(on.doc.links.length, off.doc.links.length);
    for (let i = 0; i < n; i++) {
      const l = on.doc.links[i];
      const s = off.doc.links[i];
      if (!l.abs.startsWith(`${site.origin}/`) && l.abs !== site.origin) continue;
      const target = await live.head(l.abs);
      if (!target.ok) continue; // broken on line as well: not the copy's fault
      report.linksChecked++;
      const fail = (why) => report.linkFailures.push({ page: shortName, file: record.localName, live: l.raw,
        copy: s.raw, why });
      if (!s.abs.startsWith('file:')) { fail('leaves the copy'); continue; }
      const targetFile = filePathOf(s.abs);
      if (!isFile(targetFile)) { fail('names no stored file'); continue; }
      // A jump within the page stays as written: scripts look such links up by their text (a theme
      // marks the current page's entry by href="#"), and a browser then neither reloads nor leaves.
      if (l.raw.startsWith('#') && s.raw !== l.raw) { fail('a jump within the page was rewritten'); continue; }
      const liveHash = new URL(l.abs).hash;
      const copyHash = new URL(s.abs).hash;
      if (liveHash !== copyHash) { fail(`fragment ${liveHash || '(none)'} became ${copyHash || '(none)'}`); continue; }
      if (/html/.test(target.type) && !PageExtensions.has(path.extname(targetFile).toLowerCase())) {
        fail(`a page stored as ${path.basename(targetFile)}: a browser shows it as no page`);
        continue;
      }
      // The address a browser asks for must be the one the copy fetched: one spelled otherwise
      // (an entity left undecoded, a wrong resolution) may answer with another page.
      if (!peer && !fetchedKeys.has(tableKey(l.abs))) {
        fail(`the copy fetched no such address (a browser asks for ${l.abs.slice(site.origin.length)})`);
        continue;
      }
      const sameTarget = tableKey(l.abs) === tableKey(address);
      if (sameTarget && filePathOf(s.abs) !== stored) fail('a link to this page names another file');
    }

    // Screenshots.
    const { ratio, diffPng } = diffScreenshots(on.shot, off.shot);
    if (ratio <= options.maxPixelShare) report.matched++;
    else {
      const base = shortName.replace(/[^A-Za-z0-9._-]+/g, '_').replace(/^_+/, '') || 'root';
      writeFileSync(path.join(diffDir, `${base}.live.png`), on.shot);
      writeFileSync(path.join(diffDir, `${base}.copy.png`), off.shot);
      writeFileSync(path.join(diffDir, `${base}.diff.png`), diffPng);
      report.pageMismatches.push({ page: shortName, file: record.localName, differ: ratio });
    }
    return report;
  };
  // A few pages at once, the results merged in sample order so that the report does not depend on timing.
  const results = new Array(sample.length);
  let next = 0;
  const worker = async (browser) => {
    while (next < sample.length) {
      const i = next++;
      results[i] = await checkOne(browser, sample[i]);
    }
  };
  await Promise.all(browsers.slice(0, Math.max(1, sample.length)).map(worker));
  for (const part of results) {
    for (const key of ['resourceFailures', 'linkFailures', 'notHtml', 'pageMismatches', 'notes']) {
      report[key].push(...part[key]);
    }
    report.matched += part.matched;
    report.linksChecked += part.linksChecked;
  }
  report.matchShare = report.sampled ? report.matched / report.sampled : 0;
  report.passed = report.sampled > 0 && report.linkFailures.length === 0 && report.resourceFailures.length === 0 &&
    report.notHtml.length === 0 && report.matchShare >= options.minMatchShare;
  return report;
}

function percent(x) { return `${(100 * x).toFixed(1)}%`; }

function printReport(r, limit = 12) {
  const lines = [];
  lines.push(`== ${r.site}  (${r.root})`);
  lines.push(`   layout: ${r.mode}; download: ${r.crawl.replace(/\s+/g, ' ')} [exit ${r.crawlStatus}, ${r.crawlSeconds.toFixed(1)} s]`);
  if (r.peer) lines.push(`   the copy checked is the peer's: ${r.peer}`);
  if (r.update !== undefined) lines.push(`   update: ${r.update.replace(/\s+/g, ' ')} [exit ${r.updateStatus}] (the copy checked)`);
  lines.push(`   pages stored: ${r.storedPages}, sampled: ${r.sampled}, in-site links checked: ${r.linksChecked}`);
  const list = (title, items, show) => {
    lines.push(`   ${title}: ${items.length}`);
    for (const item of items.slice(0, limit)) lines.push(`     - ${show(item)}`);
    if (items.length > limit) lines.push(`     ... and ${items.length - limit} more (see the JSON report)`);
  };
  list('sub-resources that fail', r.resourceFailures, (f) => `${f.page} [${f.file}]: ${f.url} — ${f.why}`);
  list('in-site links that fail or leave the copy', r.linkFailures,
    (f) => `${f.page} [${f.file}]: "${f.live}" stored as "${f.copy}" — ${f.why}`);
  list('pages not shown as HTML', r.notHtml, (f) => `${f.page} [${f.file}]: ${f.why}`);
  lines.push(`   screenshots matching (<= 1% of pixels differ): ${r.matched}/${r.sampled} = ${percent(r.matchShare)}`);
  for (const m of r.pageMismatches.slice(0, limit)) lines.push(`     - ${m.page} [${m.file}]: ${percent(m.differ)} differ`);
  for (const note of r.notes.slice(0, limit)) lines.push(`   note: ${note}`);
  lines.push(`   => ${r.passed ? 'PASS' : 'FAIL'}`);
  console.log(lines.join('\n'));
}

async function main() {
  const options = parseArgs(process.argv);
  mkdirSync(options.out, { recursive: true });
  let sites = availableSites(repo);
  if (options.sites) sites = sites.filter((s) => options.sites.includes(s.name));
  const missing = sites.filter((s) => !existsSync(path.join(s.root, s.start)));
  if (missing.length) throw new Error(`not installed: ${missing.map((s) => `${s.name} (${s.package || s.root})`).join(', ')}`);
  if (!sites.length) throw new Error('no site to check');

  const started = Date.now();
  const server = await startNginx(path.join(options.out, 'nginx'), sites);
  const profiles = [];
  const browsers = [];
  const launch = async () => {
    const profile = mkdtempSync(path.join(os.tmpdir(), 'arv-check-offline-'));
    profiles.push(profile);
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--hide-scrollbars',
      '--font-render-hinting=none', `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
      defaultViewport: null, protocolTimeout: 120000,
    });
  };
  const reports = [];
  try {
    for (let i = 0; i < options.parallel; i++) browsers.push(await launch());
    for (const site of sites) {
      const r = await checkSite(browsers, site, options);
      printReport(r);
      reports.push(r);
    }
  } finally {
    await Promise.all(browsers.map((b) => b.close()));
    await server.stop();
    for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
  }
  const seconds = (Date.now() - started) / 1000;
  const json = options.json || path.join(options.out, 'report.json');
  writeFileSync(json, JSON.stringify({ seconds, reports }, null, 1));
  const failed = reports.filter((r) => !r.passed).map((r) => r.site);
  console.log(`\noff-line check: ${reports.length - failed.length}/${reports.length} sites pass` +
    `${failed.length ? ` (failing: ${failed.join(', ')})` : ''}; ${seconds.toFixed(0)} s; report ${json}`);
  process.exitCode = failed.length ? 1 : 0;
}

main().catch((e) => {
  console.error(`check-offline: ${e.stack || e}`);
  process.exitCode = 2;
});
