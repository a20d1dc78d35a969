/*
 * Builds JavaScript texts to be run in a page; nothing runs here. The hook leaves a list on window
 * that the lazy pass reads, so it has to run earlier in the same window; without it the pass finds
 * no observers. The capture changes script tags in the live document before serialising it, so it
 * belongs last.
 */
#include "render/page_scripts.h"

namespace arv {

const char* observerHookScript() {
    // The native methods are bound before they are replaced, or each wrapper would call itself.
    // Returning the observer from the constructor gives the page the real object, and the shared
    // prototype keeps instanceof working.
    return R"JS((() => {
  const Original = window.IntersectionObserver;
  if (!Original || window.__arvObservers) return;
  const all = [];
  Object.defineProperty(window, '__arvObservers', {value: all});
  const Hooked = function (callback, options) {
    const observer = new Original(callback, options);
    const targets = new Set();
    all.push({observer, callback, targets});
    const observe = observer.observe.bind(observer);
    const unobserve = observer.unobserve.bind(observer);
    const disconnect = observer.disconnect.bind(observer);
    observer.observe = t => { targets.add(t); observe(t); };
    observer.unobserve = t => { targets.delete(t); unobserve(t); };
    observer.disconnect = () => { targets.clear(); disconnect(); };
    return observer;
  };
  Hooked.prototype = Original.prototype;
  window.IntersectionObserver = Hooked;
})();)JS";
}

const char* lazyPassScript() {
    // The targets are copied to an array first, since a callback may unobserve them while it runs.
    // The catch keeps one throwing callback from stopping the rest, and the explicit scroll event
    // reaches listeners even when the page is too short to move.
    return R"JS((() => {
  for (const e of document.querySelectorAll('img[loading="lazy"], iframe[loading="lazy"]')) e.loading = 'eager';
  for (const {observer, callback, targets} of (window.__arvObservers || [])) {
    const entries = [...targets].map(target => {
      const box = target.getBoundingClientRect();
      return {target, isIntersecting: true, intersectionRatio: 1, boundingClientRect: box,
              intersectionRect: box, rootBounds: null, time: performance.now()};
    });
    if (entries.length) { try { callback(entries, observer); } catch (e) {} }
  }
  // Scrolled to the end, where it stays: the scroll listeners hear it now, and the second quiet
  // window gives what they asked for time to come.
  const end = Math.max(document.body ? document.body.scrollHeight : 0, document.documentElement.scrollHeight);
  window.scrollTo(0, end);
  window.dispatchEvent(new Event('scroll'));
  return true;
})())JS";
}

std::string captureScript(bool keepScripts) {
    std::string script = "(() => {\n";
    // A missing or empty type counts as runnable, while application/ld+json does not match and
    // stays as it is.
    if (!keepScripts)
        script +=
            R"JS(  const runs = /^(|module|(text|application)\/(x-)?(java|ecma)script|text\/(jscript|livescript))$/i;
  for (const s of document.querySelectorAll('script')) {
    const type = (s.getAttribute('type') || '').trim();
    if (!runs.test(type)) continue;
    if (s.hasAttribute('type')) s.setAttribute('data-script-type', type);
    s.setAttribute('type', 'text/plain');
  }
)JS";
    // outerHTML of the root element leaves the doctype out, so it is rebuilt from its parts; a
    // page without one gets an empty prefix.
    script += R"JS(  const d = document.doctype;
  let doctype = '';
  if (d) {
    doctype = '<!DOCTYPE ' + d.name;
    if (d.publicId) doctype += ' PUBLIC "' + d.publicId + '"';
    if (d.systemId) doctype += (d.publicId ? '' : ' SYSTEM') + ' "' + d.systemId + '"';
    doctype += '>\n';
  }
  return doctype + document.documentElement.outerHTML;
})())JS";
    return script;
}

}  // namespace arv
