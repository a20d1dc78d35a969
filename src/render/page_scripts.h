// The scripts the browser session runs inside a page being rendered: the hook placed before any of
// the page's own scripts, the pass that wakes lazy content, and the one that takes the document.
// Kept apart from the protocol so that what is done to a page can be read in one place.
#pragma once

#include <string>

namespace arv {

// Run before the page's scripts: remembers every IntersectionObserver and what it observes, so
// that the lazy pass can tell each one that all its elements are in view (content that loads only
// when scrolled to loads without scrolling through the page).
const char* observerHookScript();
// Wakes lazy content: loading="lazy" images and frames load now, every remembered observer hears
// that its elements are visible, and the page is scrolled to its end for those that listen to
// scrolling. A promise, awaited by the session.
const char* lazyPassScript();
// The document as it stands, doctype first. Unless keepScripts, the scripts that would run again
// when the stored copy is opened become inert text (type="text/plain", the type they had kept in
// data-script-type): the stored document already holds what they made.
std::string captureScript(bool keepScripts);

}  // namespace arv
