// Visual Edit mode in the page: reports which element the person clicks and
// draws the numbered markers the application keeps. The instruction field is
// the application's own, outside the page: no instruction passes through here.
// Preceded by PageElements.js in the same wrapper (CanvasPreviewWebView).
(function () {
  if (window.__tamvelVESetup) {
    return;
  }
  window.__tamvelVESetup = true;
  window.__tamvelVEEnabled = false;

  // The application's accent, set in this world before the page loads.
  var COLOR = window.__tamvelAccent.hex;
  // The elements clicked, by the key the application knows them by.
  var targets = new Map();
  var markers = new Map();
  var lastKey = 0;
  var openKey = 0;
  var moveTicking = false;

  function post(body) {
    postToHost('tamvelVisualEdit', body);
  }

  function host() {
    return document.body || document.documentElement;
  }

  function rectOf(element) {
    var rect = element.getBoundingClientRect();
    return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
  }

  function markerOf(element) {
    for (var node = element; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
      if (node.classList && node.classList.contains('__tamvel-ve-marker__')) {
        return node;
      }
    }
    return null;
  }

  function placeMarker(marker) {
    var target = targets.get(marker.__tamvelKey);
    if (!target || !target.isConnected) {
      return;
    }
    var rect = target.getBoundingClientRect();
    marker.style.left = (rect.left + window.scrollX - 11) + 'px';
    marker.style.top = (rect.top + window.scrollY - 11) + 'px';
  }

  function createMarker(key) {
    if (!targets.has(key)) {
      return null;
    }
    var marker = document.createElement('div');
    marker.className = '__tamvel-ve-marker__';
    marker.__tamvelKey = key;
    marker.setAttribute('style',
      'position:absolute;z-index:2147483646;width:22px;height:22px;' +
      'border-radius:50% 50% 4px 50%;background:' + COLOR + ';color:#000;' +
      'font:700 12px -apple-system,sans-serif;display:flex;align-items:center;justify-content:center;' +
      'cursor:pointer;box-shadow:0 2px 8px rgba(0,0,0,0.45);user-select:none;');
    host().appendChild(marker);
    placeMarker(marker);
    return marker;
  }

  function removeAll() {
    markers.forEach(function (marker) {
      if (marker.parentNode) {
        marker.parentNode.removeChild(marker);
      }
    });
    markers = new Map();
    targets = new Map();
    openKey = 0;
  }

  // Where the element of the open editor is now, once per frame at most.
  function reportMove() {
    moveTicking = false;
    var target = targets.get(openKey);
    if (!window.__tamvelVEEnabled || !target || !target.isConnected) {
      return;
    }
    post({ type: 'moved', key: openKey, rect: rectOf(target) });
  }

  function scheduleMoveReport() {
    if (!openKey || moveTicking) {
      return;
    }
    moveTicking = true;
    window.requestAnimationFrame(reportMove);
  }

  document.addEventListener('click', function (event) {
    if (!window.__tamvelVEEnabled || !event.isTrusted) {
      return;
    }
    var target = event.target;
    if (!target || target.nodeType !== Node.ELEMENT_NODE ||
        target === document.documentElement || target === document.body) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    var marker = markerOf(target);
    if (marker) {
      var marked = targets.get(marker.__tamvelKey);
      post({ type: 'marker', key: marker.__tamvelKey,
             rect: rectOf(marked && marked.isConnected ? marked : marker) });
      return;
    }
    var key = ++lastKey;
    targets.set(key, target);
    var body = describe(target);
    body.type = 'picked';
    body.key = key;
    body.rect = rectOf(target);
    post(body);
  }, true);

  window.addEventListener('scroll', scheduleMoveReport, true);
  window.addEventListener('resize', function () {
    markers.forEach(placeMarker);
    scheduleMoveReport();
  });

  window.__tamvelSetVisualEditing = function (enabled) {
    window.__tamvelVEEnabled = !!enabled;
    document.documentElement.style.cursor = enabled ? 'crosshair' : '';
    if (!enabled) {
      removeAll();
    }
  };

  // The application's markers in order, as [key, number] pairs, and the key
  // of the one whose editor is open (0 for none). Markers left out go.
  window.__tamvelVEShow = function (list, open) {
    var shown = new Map();
    for (var i = 0; i < list.length; i++) {
      var key = list[i][0];
      var marker = markers.get(key) || createMarker(key);
      if (marker) {
        marker.textContent = String(list[i][1]);
        shown.set(key, marker);
      }
    }
    markers.forEach(function (marker, key) {
      if (!shown.has(key)) {
        if (marker.parentNode) {
          marker.parentNode.removeChild(marker);
        }
        targets.delete(key);
      }
    });
    markers = shown;
    openKey = open || 0;
  };
})();
