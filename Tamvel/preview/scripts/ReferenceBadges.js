  // Body of the reference badge script; the builder wraps it in a closure
  // that defines `items`, the badges of this document.
  var palette = {
    imageMismatch: { background: '#dc2626', border: 'rgba(255,255,255,0.9)', icon: 'white' },
    linkMismatch: { background: '#2563eb', border: 'rgba(255,255,255,0.9)', icon: 'white' },
    imageMissing: { background: '#000000', border: '#eab308', icon: '#eab308' },
    linkMissing: { background: '#000000', border: '#eab308', icon: '#eab308' }
  };
  var pairs = [];
  var overlay = null;

  function isMissing(kind) {
    return kind === 'imageMissing' || kind === 'linkMissing';
  }

  function buildOverlay() {
    overlay = document.createElement('div');
    overlay.style.position = 'fixed';
    overlay.style.top = '0';
    overlay.style.left = '0';
    overlay.style.width = '100%';
    overlay.style.height = '100%';
    overlay.style.pointerEvents = 'none';
    overlay.style.zIndex = '2147483647';
    document.body.appendChild(overlay);
  }

  function makeBadge(item) {
    var colors = palette[item.kind] || palette.imageMismatch;
    var badge = document.createElement('button');
    badge.type = 'button';
    badge.style.position = 'fixed';
    badge.style.width = '22px';
    badge.style.height = '22px';
    badge.style.background = colors.background;
    badge.style.border = '2px solid ' + colors.border;
    badge.style.borderRadius = '50%';
    badge.style.cursor = 'pointer';
    badge.style.padding = '0';
    badge.style.display = 'flex';
    badge.style.alignItems = 'center';
    badge.style.justifyContent = 'center';
    badge.style.boxShadow = '0 2px 6px rgba(0,0,0,0.45)';
    badge.style.pointerEvents = 'all';
    badge.innerHTML = '<svg viewBox="0 0 20 20" width="11" height="11" aria-hidden="true">' +
      '<path fill="' + colors.icon + '" d="M10 1.5 19.2 18H.8L10 1.5Zm-1 6v5h2v-5H9Zm0 6.5v2h2v-2H9Z"/></svg>';
    badge.title = isMissing(item.kind)
      ? 'Missing file, Tamvel cannot find: ' + item.original
      : 'Path mismatch, Referenced: ' + item.original + ', Found as: ' + item.actual;
    badge.addEventListener('click', function (event) {
      event.preventDefault();
      event.stopPropagation();
      event.stopImmediatePropagation();
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.tamvelMismatch) {
        handlers.tamvelMismatch.postMessage({
          kind: item.kind,
          original: item.original,
          actual: item.actual || ''
        });
      }
    });
    return badge;
  }

  function positionBadge(badge, element) {
    var rect = element.getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) {
      badge.style.display = 'none';
      return;
    }
    badge.style.display = 'flex';
    badge.style.left = (rect.right - 26) + 'px';
    badge.style.top = (rect.bottom - 26) + 'px';
  }

  function updatePositions() {
    for (var i = 0; i < pairs.length; i++) {
      positionBadge(pairs[i][0], pairs[i][1]);
    }
  }

  function init() {
    buildOverlay();
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      var element = document.querySelector('[data-tamvel-mid="' + item.id + '"]');
      if (!element) {
        continue;
      }
      var badge = makeBadge(item);
      overlay.appendChild(badge);
      pairs.push([badge, element]);
      positionBadge(badge, element);
    }
    window.addEventListener('scroll', updatePositions, true);
    window.addEventListener('resize', updatePositions);
  }

  if (document.readyState !== 'loading') {
    init();
  } else {
    document.addEventListener('DOMContentLoaded', init);
  }
