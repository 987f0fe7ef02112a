// Runs in the page tools' script world: reports the web address of a link the
// person clicked, so that the application opens a web address only for a
// navigation the person started. A click made by a page script is no
// person's (isTrusted is false), and a click the page handled itself
// (defaultPrevented) starts no navigation.
(function () {
  'use strict';
  if (window.__tamvelLinkClicksSetup) {
    return;
  }
  window.__tamvelLinkClicksSetup = true;

  function report(event) {
    if (!event.isTrusted || event.defaultPrevented || event.button > 1) {
      return;
    }
    var target = event.target;
    var link = target && target.closest ? target.closest('a[href], area[href]') : null;
    if (!link || typeof link.href !== 'string') {
      return;
    }
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.tamvelLinkClick) {
      handlers.tamvelLinkClick.postMessage({ href: link.href });
    }
  }

  window.addEventListener('click', report, false);
  window.addEventListener('auxclick', report, false);
})();
