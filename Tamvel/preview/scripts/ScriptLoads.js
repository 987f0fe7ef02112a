// Runs in the page tools' script world: reports a script from the web (a
// library from a CDN, say) that failed to load, which leaves a page that
// depends on it empty without a word. A failed load doesn't bubble, so it is
// heard on its way down, at the window. The project's own files are the
// preview scheme's to report.
(function () {
  'use strict';
  if (window.__tamvelScriptLoadsSetup) {
    return;
  }
  window.__tamvelScriptLoadsSetup = true;
  // The address this document was loaded at, before the page's own scripts
  // may change it: a report that comes in once another page is shown says
  // nothing of that one.
  var loadedAs = String(window.location.href);

  window.addEventListener('error', function (event) {
    var target = event.target;
    if (!target || target.localName !== 'script' || typeof target.src !== 'string' || !target.src) {
      return;
    }
    var address;
    try {
      address = new URL(target.src);
    } catch (e) {
      return;
    }
    if (address.protocol !== 'https:' && address.protocol !== 'http:') {
      return;
    }
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.tamvelScriptLoad) {
      handlers.tamvelScriptLoad.postMessage({ src: address.href, page: loadedAs });
    }
  }, true);
})();
