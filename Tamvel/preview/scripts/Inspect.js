// Inspect mode: hover highlight, click to pick an element.
// Preceded by PageElements.js in the same wrapper (CanvasPreviewWebView).
(function () {
  if (window.__tamvelInspectSetup) {
    return;
  }
  window.__tamvelInspectSetup = true;
  window.__tamvelInspectEnabled = false;

  var OVERLAY_ID = '__tamvel-inspect-overlay__';
  var STYLE_ID = '__tamvel-inspect-style__';
  var SELECTED_CLASS = '__tamvel-inspect-selected__';
  // The application's accent, set in this world before the page loads.
  var ACCENT = window.__tamvelAccent;
  var overlay = null;

  function post(body) {
    postToHost('tamvelInspect', body);
  }

  function computedBackgroundOf(element) {
    var node = element;
    while (node && node.nodeType === Node.ELEMENT_NODE) {
      var background = window.getComputedStyle(node).backgroundColor;
      if (background && background !== 'rgba(0, 0, 0, 0)' && background !== 'transparent') {
        return background;
      }
      node = node.parentElement;
    }
    return 'rgba(0, 0, 0, 0)';
  }

  function colorRulesOf(element) {
    var rules = [];
    try {
      for (var s = 0; s < document.styleSheets.length && rules.length < 12; s++) {
        var cssRules;
        try {
          cssRules = document.styleSheets[s].cssRules;
        } catch (e) {
          continue;
        }
        if (!cssRules) {
          continue;
        }
        for (var r = 0; r < cssRules.length && rules.length < 12; r++) {
          var rule = cssRules[r];
          if (!rule.selectorText || !rule.style) {
            continue;
          }
          var color = rule.style.getPropertyValue('color');
          var background = rule.style.getPropertyValue('background-color');
          if (!color && !background) {
            continue;
          }
          var matches = false;
          try {
            matches = element.matches(rule.selectorText);
          } catch (e) {
            continue;
          }
          if (!matches) {
            continue;
          }
          var parts = [];
          if (color) {
            parts.push('color: ' + color);
          }
          if (background) {
            parts.push('background-color: ' + background);
          }
          rules.push(rule.selectorText + ' { ' + parts.join('; ') + ' }');
        }
      }
    } catch (e) {
      // What was found so far is reported.
    }
    return rules;
  }

  // Every part of a rule's selector list that matches the element, hover,
  // focus and pseudo-elements aside, so its rules can be told from others
  // that only share a class name.
  function matchedSelectorsOf(element) {
    var found = [];
    var dynamic = /::?(?:before|after|first-line|first-letter|marker|placeholder|selection)\b|::[\w-]+|:(?:hover|focus|focus-visible|focus-within|active|visited)\b/g;
    var visit = function (rules) {
      for (var r = 0; r < rules.length && found.length < 400; r++) {
        var rule = rules[r];
        if (rule.selectorText) {
          var parts = rule.selectorText.split(',');
          for (var p = 0; p < parts.length; p++) {
            var part = parts[p].trim();
            var bare = part.replace(dynamic, '').trim() || '*';
            try {
              if (element.matches(bare) && found.indexOf(part) < 0) {
                found.push(part);
              }
            } catch (e) {
              // A part cut inside brackets or one the engine rejects matches nothing.
            }
          }
        } else if (rule.cssRules) {
          visit(rule.cssRules);
        }
      }
    };
    for (var s = 0; s < document.styleSheets.length; s++) {
      var owner = document.styleSheets[s].ownerNode;
      if (owner && owner.id === STYLE_ID) {
        continue;
      }
      try {
        visit(document.styleSheets[s].cssRules || []);
      } catch (e) {
        continue;
      }
    }
    return found;
  }

  function isOwn(element) {
    return element && (element.id === OVERLAY_ID || element.id === STYLE_ID);
  }

  function ensureOverlay() {
    if (overlay) {
      return overlay;
    }
    overlay = document.createElement('div');
    overlay.id = OVERLAY_ID;
    overlay.setAttribute('style',
      'position:fixed;pointer-events:none;z-index:2147483647;' +
      'border:2px solid ' + ACCENT.hex + ';background:rgba(' + ACCENT.rgb + ',0.16);' +
      'border-radius:2px;display:none;box-sizing:border-box;');
    (document.body || document.documentElement).appendChild(overlay);
    return overlay;
  }

  var style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = '.' + SELECTED_CLASS + ' { outline: 2px solid ' + ACCENT.hex + ' !important; outline-offset: -2px !important; }';
  (document.head || document.documentElement).appendChild(style);

  // Only the person's own pointer counts: an event a page script made is not
  // theirs (isTrusted is false).
  document.addEventListener('mousemove', function (event) {
    if (!window.__tamvelInspectEnabled || !event.isTrusted) {
      return;
    }
    var target = event.target;
    if (!target || target.nodeType !== Node.ELEMENT_NODE || isOwn(target)) {
      return;
    }
    var box = ensureOverlay();
    var rect = target.getBoundingClientRect();
    box.style.left = rect.left + 'px';
    box.style.top = rect.top + 'px';
    box.style.width = rect.width + 'px';
    box.style.height = rect.height + 'px';
    box.style.display = 'block';
  }, true);

  document.addEventListener('click', function (event) {
    if (!window.__tamvelInspectEnabled || !event.isTrusted) {
      return;
    }
    var target = event.target;
    if (!target || target.nodeType !== Node.ELEMENT_NODE || isOwn(target) ||
        target === document.documentElement || target === document.body) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    var selected = document.querySelectorAll('.' + SELECTED_CLASS);
    for (var i = 0; i < selected.length; i++) {
      selected[i].classList.remove(SELECTED_CLASS);
    }
    // Described before it is marked, so the report matches the source.
    var body = describe(target);
    target.classList.add(SELECTED_CLASS);
    body.computedColor = window.getComputedStyle(target).color || '';
    body.computedBackground = computedBackgroundOf(target);
    body.inlineStyle = target.getAttribute('style') || '';
    body.colorRules = colorRulesOf(target);
    body.matchedSelectors = matchedSelectorsOf(target);
    post(body);
  }, true);

  window.__tamvelSetInspecting = function (enabled) {
    window.__tamvelInspectEnabled = !!enabled;
    document.documentElement.style.cursor = enabled ? 'crosshair' : '';
    if (!enabled) {
      if (overlay) {
        overlay.style.display = 'none';
      }
      var selected = document.querySelectorAll('.' + SELECTED_CLASS);
      for (var i = 0; i < selected.length; i++) {
        selected[i].classList.remove(SELECTED_CLASS);
      }
    }
  };
})();
