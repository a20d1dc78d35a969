// Opens one page in a browser tab and reads what the check compares: the links, the addresses of
// what the page embeds, the requests that failed, the document's type and a screenshot.
// `offline` tabs refuse every request that is not for a file, as a reader without a network would.

export const Viewport = { width: 1280, height: 900, deviceScaleFactor: 1 };
const MaxShotHeight = 3000;

// Runs in the page: every link and every embedded address, resolved by the browser itself.
function readDocument() {
  const links = [...document.querySelectorAll('a[href], area[href]')].map((a) => ({
    raw: a.getAttribute('href'),
    abs: a.href,
  }));
  const refs = [];
  const add = (el, attr, value) => {
    if (value == null || value === '') return;
    try {
      refs.push({ tag: el.tagName.toLowerCase(), attr, raw: value, abs: new URL(value, document.baseURI).href });
    } catch { refs.push({ tag: el.tagName.toLowerCase(), attr, raw: value, abs: value }); }
  };
  const candidates = (text) => text.split(',').map((c) => c.trim().split(/\s+/)[0]).filter(Boolean);
  for (const el of document.querySelectorAll('[src]')) add(el, 'src', el.getAttribute('src'));
  for (const el of document.querySelectorAll('[srcset]')) {
    for (const c of candidates(el.getAttribute('srcset'))) add(el, 'srcset', c);
  }
  for (const el of document.querySelectorAll('video[poster]')) add(el, 'poster', el.getAttribute('poster'));
  for (const el of document.querySelectorAll('link[href]')) {
    const rel = (el.getAttribute('rel') || '').toLowerCase();
    if (/stylesheet|icon|preload|modulepreload/.test(rel)) add(el, 'href', el.getAttribute('href'));
  }
  for (const el of document.querySelectorAll('object[data]')) add(el, 'data', el.getAttribute('data'));
  for (const el of document.querySelectorAll('image, use')) {
    const v = el.getAttribute('href') || el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
    if (v && !v.startsWith('#')) add(el, 'href', v);
  }
  return {
    contentType: document.contentType,
    title: document.title,
    links,
    refs,
    height: Math.max(document.documentElement.scrollHeight, document.body ? document.body.scrollHeight : 0),
  };
}

function allowedOffline(url) {
  return url.startsWith('file:') || url.startsWith('data:') || url.startsWith('blob:') || url === 'about:blank';
}

// Answers { ok, error, doc, failed: [{url, reason}], refused: [url], shot }.
export async function probePage(browser, url, { offline }) {
  const page = await browser.newPage();
  const failed = [];
  const refused = [];
  try {
    await page.setViewport(Viewport);
    await page.setCacheEnabled(false); // every page as a first visit, whatever was opened before
    if (offline) {
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (request.isInterceptResolutionHandled()) return;
        if (allowedOffline(request.url())) request.continue();
        else {
          refused.push(request.url());
          request.abort('blockedbyclient');
        }
      });
    }
    page.on('requestfailed', (request) => {
      const reason = request.failure()?.errorText || 'failed';
      if (reason === 'net::ERR_BLOCKED_BY_CLIENT') return; // counted in refused
      if (reason === 'net::ERR_ABORTED' && request.resourceType() === 'media') return; // media the page stopped
      failed.push({ url: request.url(), type: request.resourceType(), reason });
    });
    page.on('response', (response) => {
      if (response.status() >= 400) {
        failed.push({ url: response.url(), type: response.request().resourceType(), reason: `HTTP ${response.status()}` });
      }
    });
    const t0 = Date.now();
    const mark = (what) => { if (process.env.PROBE_TIMES) console.error(`${what} ${Date.now() - t0} ms ${url}`); };
    let response;
    try {
      response = await page.goto(url, { waitUntil: 'networkidle0', timeout: 60000 });
    } catch (e) {
      return { ok: false, error: String(e.message || e), failed, refused };
    }
    if (response && response.status() >= 400 && !url.startsWith('file:')) {
      return { ok: false, error: `HTTP ${response.status()}`, failed, refused };
    }
    mark('loaded');
    await page.evaluate(() => document.fonts && document.fonts.ready.then(() => true));
    const doc = await page.evaluate(readDocument);
    mark('read');
    const height = Math.min(Math.max(doc.height, Viewport.height), MaxShotHeight);
    const shot = await page.screenshot({
      type: 'png',
      clip: { x: 0, y: 0, width: Viewport.width, height },
      captureBeyondViewport: true,
    });
    mark('shot');
    return { ok: true, doc, failed, refused, shot: Buffer.from(shot) };
  } finally {
    await page.close();
  }
}
