// Copies one site with arvenstow-cli as a new user would: a new project, one entry with every file
// class on and 99 levels, then a full download.
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';

function run(cli, args) {
  const started = process.hrtime.bigint();
  const r = spawnSync(cli, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, seconds };
}

// Answers { project, base, status, summary, seconds }. A crawl status of 3 (some addresses failed)
// is reported, not thrown: what the copy holds is what the check is about. With `update` an update
// follows the download, so the copy checked is the one an update's re-scan of the stored pages wrote.
// `mode` is the project's layout (single, site, path); the new-project default when absent.
export function mirrorSite(cli, workDir, startUrl, { mode, update } = {}) {
  rmSync(workDir, { recursive: true, force: true });
  mkdirSync(workDir, { recursive: true });
  const config = ['--config-dir', path.join(workDir, 'config')];
  const project = path.join(workDir, 'site.krv');
  const base = path.join(workDir, 'copy');
  const steps = [
    ['new', project, '--base', base, ...(mode ? ['--mode', mode] : [])],
    ['add', project, startUrl, '--preset', 'site-all', '--levels', '99', '--images', '--audio', '--video',
      '--java', '--activex', '--plugins', '--other'],
  ];
  for (const step of steps) {
    const r = run(cli, [...config, ...step]);
    if (r.status !== 0) throw new Error(`arvenstow-cli ${step[0]} failed (${r.status}): ${r.stderr}`);
  }
  const crawl = (command) => {
    const r = run(cli, [...config, command, project, '--quiet', '--yes']);
    if (r.status !== 0 && r.status !== 3) throw new Error(`arvenstow-cli ${command} failed (${r.status}): ${r.stderr}`);
    return r;
  };
  const download = crawl('rebuild');
  const result = { project, base, status: download.status, summary: download.stdout.trim(), seconds: download.seconds };
  if (update) {
    const again = crawl('update');
    Object.assign(result, { updateStatus: again.status, updateSummary: again.stdout.trim(), updateSeconds: again.seconds });
  }
  return result;
}
