// Properties inspector: outlines, selects and describes elements, and shows
// live edits. Runs in a script world of its own, so the page's scripts can
// neither see these functions nor post on its channel.
(function () {
  if (window.__tamvelPropsSetup) {
    return;
  }
  window.__tamvelPropsSetup = true;
  window.__tamvelPropsEnabled = false;

  var OVERLAY_ID = '__tamvel-props-overlay__';
  var STYLE_ID = '__tamvel-props-style__';
  var LIVE_ID = '__tamvel-props-live__';
  var HANDLE_ATTR = 'data-tamvel-props-handle';
  var SELECTED_ATTR = HANDLE_ATTR + '-selected';
  // The application's accent, set in this world before the page loads.
  var ACCENT = window.__tamvelAccent;
  var BRAND = ACCENT.hex;
  var TRACKED = [__TRACKED__];
  var ATTRS = [__ATTRS__];
  // Elements whose content is never shown as their text: they get no text row.
  var TEXTLESS = ['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track',
    'wbr', 'audio', 'canvas', 'iframe', 'object', 'video'];

  var handleCounter = 0;
  var selectedElement = null;
  var rectTicking = false;
  var overlay = null;

  function post(body) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.__HANDLER__) {
      handlers.__HANDLER__.postMessage(body);
    }
  }

  function rootContainer() {
    return document.head || document.documentElement;
  }

  function isInternal(element) {
    if (!element || element.nodeType !== 1) {
      return true;
    }
    var id = element.id;
    return id === OVERLAY_ID || id === STYLE_ID || id === LIVE_ID;
  }

  function installStyle() {
    if (document.getElementById(STYLE_ID)) {
      return;
    }
    var style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent =
      '#' + OVERLAY_ID + '{position:fixed;pointer-events:none;z-index:2147483646;' +
      'border:1px dashed rgba(' + ACCENT.rgb + ',0.9);background:rgba(' + ACCENT.rgb + ',0.10);' +
      'display:none;box-sizing:border-box;border-radius:2px;}' +
      '[' + SELECTED_ATTR + ']{outline:2px solid ' + BRAND + ' !important;outline-offset:-2px !important;}';
    rootContainer().appendChild(style);
  }

  function ensureOverlay() {
    if (overlay && overlay.isConnected) {
      return overlay;
    }
    overlay = document.getElementById(OVERLAY_ID);
    if (!overlay) {
      overlay = document.createElement('div');
      overlay.id = OVERLAY_ID;
      (document.body || document.documentElement).appendChild(overlay);
    }
    return overlay;
  }

  function hideOverlay() {
    if (overlay) {
      overlay.style.display = 'none';
    }
  }

  function handleFor(element) {
    var existing = element.getAttribute(HANDLE_ATTR);
    if (existing) {
      return existing;
    }
    handleCounter += 1;
    var handle = 'sp-' + handleCounter + '-' + Date.now().toString(36);
    element.setAttribute(HANDLE_ATTR, handle);
    return handle;
  }

  function rectOf(element) {
    var box = element.getBoundingClientRect();
    return { x: box.left, y: box.top, width: box.width, height: box.height };
  }

  function scrollInfo() {
    return { x: window.scrollX, y: window.scrollY };
  }

  function serializeOpeningTag(element) {
    var copy = unmarkedCopy(element, false);
    copy.removeAttribute(HANDLE_ATTR);
    copy.removeAttribute(SELECTED_ATTR);
    var html = copy.outerHTML || '';
    var end = html.indexOf('>');
    return end >= 0 ? html.slice(0, end + 1) : html;
  }

  function classString(element) {
    return typeof element.className === 'string' ? element.className : '';
  }

  function ancestorChain(element) {
    var chain = [];
    var node = element.parentElement;
    while (node && node !== document.documentElement && chain.length < 12) {
      chain.push({
        handle: handleFor(node),
        tag: (node.tagName || '').toLowerCase(),
        id: node.id || '',
        className: classString(node)
      });
      node = node.parentElement;
    }
    return chain.reverse();
  }

  function attributeMap(element) {
    var map = {};
    for (var i = 0; i < ATTRS.length; i++) {
      if (element.hasAttribute(ATTRS[i])) {
        map[ATTRS[i]] = element.getAttribute(ATTRS[i]) || '';
      }
    }
    return map;
  }

  function isGlyph(codePoint) {
    return (codePoint >= 0x2190 && codePoint <= 0x21ff) ||
      (codePoint >= 0x2300 && codePoint <= 0x23ff) ||
      (codePoint >= 0x25a0 && codePoint <= 0x27bf) ||
      (codePoint >= 0x2b00 && codePoint <= 0x2bff) ||
      (codePoint >= 0x1f300 && codePoint <= 0x1faff) ||
      codePoint === 0xfe0f || codePoint === 0x200d;
  }

  function stripGlyphs(text) {
    var result = '';
    for (var ch of text) {
      if (!isGlyph(ch.codePointAt(0))) {
        result += ch;
      }
    }
    return result;
  }

  function iconElement(element) {
    var children = element.children || [];
    for (var i = 0; i < children.length; i++) {
      var child = children[i];
      var tag = (child.tagName || '').toLowerCase();
      if (tag === 'svg' || tag === 'i' || tag === 'img') {
        return child;
      }
      if (tag === 'span' || tag === 'em') {
        var classes = (child.getAttribute('class') || '').toLowerCase();
        if (classes.indexOf('fa-') >= 0 || classes.indexOf('bi-') >= 0 ||
            classes.indexOf('icon') >= 0 || classes.indexOf('material') >= 0) {
          return child;
        }
      }
    }
    return null;
  }

  function iconPosition(element, icon) {
    var nodes = element.childNodes;
    for (var i = 0; i < nodes.length; i++) {
      if (nodes[i] === icon) {
        return 'leading';
      }
      if (nodes[i].nodeType === 3 && nodes[i].nodeValue.trim() !== '') {
        return 'trailing';
      }
    }
    return 'trailing';
  }

  function iconInfo(element) {
    var icon = iconElement(element);
    if (icon) {
      var tag = icon.tagName.toLowerCase();
      var position = iconPosition(element, icon);
      if (tag === 'svg') {
        return { kind: 'svg', value: unmarkedCopy(icon, true).outerHTML, position: position };
      }
      if (tag === 'img') {
        return { kind: 'image', value: icon.getAttribute('src') || '', position: position };
      }
      return { kind: 'iconClass', value: icon.getAttribute('class') || '', position: position };
    }
    var text = directText(element);
    var glyphs = '';
    for (var ch of text) {
      if (isGlyph(ch.codePointAt(0))) {
        glyphs += ch;
      }
    }
    if (glyphs) {
      var rest = stripGlyphs(text).trim();
      var leading = rest === '' || text.indexOf(rest) > 0;
      return { kind: 'glyph', value: glyphs, position: leading ? 'leading' : 'trailing' };
    }
    return { kind: 'none', value: '', position: 'trailing' };
  }

  function firstTextDescendant(element) {
    var children = element.children || [];
    for (var i = 0; i < children.length; i++) {
      var child = children[i];
      if (child.children.length === 0 && directText(child) !== '') {
        return child;
      }
      var inner = firstTextDescendant(child);
      if (inner) {
        return inner;
      }
    }
    return null;
  }

  // Reads the element as the page shows it without the inspector: no
  // selection outline, no pick cursor.
  function withoutMarks(element, read) {
    var marked = element.hasAttribute(SELECTED_ATTR);
    var root = document.documentElement;
    var cursor = window.__tamvelPropsEnabled ? root.style.getPropertyValue('cursor') : '';
    if (marked) {
      element.removeAttribute(SELECTED_ATTR);
    }
    if (cursor) {
      root.style.removeProperty('cursor');
    }
    try {
      return read();
    } finally {
      if (marked) {
        element.setAttribute(SELECTED_ATTR, '');
      }
      if (cursor) {
        root.style.setProperty('cursor', cursor);
      }
    }
  }

  function describe(element) {
    return withoutMarks(element, function () {
      return describeUnmarked(element);
    });
  }

  function describeUnmarked(element) {
    var text = directText(element);
    var computed = window.getComputedStyle(element);
    var styles = {};
    for (var i = 0; i < TRACKED.length; i++) {
      styles[TRACKED[i]] = computed ? computed.getPropertyValue(TRACKED[i]) : '';
    }
    var parent = element.parentElement;
    var parentStyle = parent ? window.getComputedStyle(parent) : null;
    return {
      type: 'selected',
      handle: handleFor(element),
      tag: (element.tagName || '').toLowerCase(),
      id: element.id || '',
      className: classString(element),
      text: text,
      snippet: serializeOpeningTag(element),
      occurrenceIndex: occurrenceIndexOf(element, text),
      source: sourceMarkOf(element),
      made: window.__tamvelSourceMarks.made(element),
      rect: rectOf(element),
      computedStyles: styles,
      inlineStyle: element.getAttribute('style') || '',
      origins: cascade(element, TRACKED),
      ancestors: ancestorChain(element),
      childCount: element.children ? element.children.length : 0,
      hasPrevious: !!element.previousElementSibling,
      hasNext: !!element.nextElementSibling,
      editableText: TEXTLESS.indexOf((element.tagName || '').toLowerCase()) < 0 &&
        ((element.children ? element.children.length === 0 : true) || text !== ''),
      hasTextDescendant: !!firstTextDescendant(element),
      icon: iconInfo(element),
      attributes: attributeMap(element),
      parentDisplay: parentStyle ? parentStyle.getPropertyValue('display') : '',
      parentFlexDirection: parentStyle ? parentStyle.getPropertyValue('flex-direction') : '',
      viewport: { width: window.innerWidth, height: window.innerHeight },
      scroll: scrollInfo()
    };
  }

  function select(element) {
    if (!element || isInternal(element)) {
      return;
    }
    var marked = document.querySelectorAll('[' + SELECTED_ATTR + ']');
    for (var i = 0; i < marked.length; i++) {
      marked[i].removeAttribute(SELECTED_ATTR);
    }
    element.setAttribute(SELECTED_ATTR, '');
    selectedElement = element;
    post(describe(element));
  }

  function reportRect() {
    rectTicking = false;
    if (!selectedElement || !selectedElement.isConnected) {
      return;
    }
    post({
      type: 'rect',
      handle: selectedElement.getAttribute(HANDLE_ATTR) || '',
      rect: rectOf(selectedElement),
      scroll: scrollInfo()
    });
  }

  function scheduleRectReport() {
    if (!window.__tamvelPropsEnabled || rectTicking) {
      return;
    }
    rectTicking = true;
    window.requestAnimationFrame(reportRect);
  }

  function liveStyleElement(create) {
    var live = document.getElementById(LIVE_ID);
    if (!live && create) {
      live = document.createElement('style');
      live.id = LIVE_ID;
      rootContainer().appendChild(live);
    }
    return live;
  }

  function elementByHandle(handle) {
    if (!handle) {
      return null;
    }
    var all = document.querySelectorAll('[' + HANDLE_ATTR + ']');
    for (var i = 0; i < all.length; i++) {
      if (all[i].getAttribute(HANDLE_ATTR) === handle) {
        return all[i];
      }
    }
    return null;
  }

  function firstNonBlankText(element) {
    var nodes = element.childNodes;
    for (var i = 0; i < nodes.length; i++) {
      if (nodes[i].nodeType === 3 && nodes[i].nodeValue.trim() !== '') {
        return nodes[i];
      }
    }
    return null;
  }

  installStyle();

  // Only the person's own pointer picks: an event a page script made is not
  // theirs (isTrusted is false).
  document.addEventListener('mousemove', function (event) {
    if (!window.__tamvelPropsEnabled || !event.isTrusted) {
      return;
    }
    var target = event.target;
    if (!target || target.nodeType !== 1 || isInternal(target)) {
      return;
    }
    var box = target.getBoundingClientRect();
    var outline = ensureOverlay();
    outline.style.display = 'block';
    outline.style.left = box.left + 'px';
    outline.style.top = box.top + 'px';
    outline.style.width = box.width + 'px';
    outline.style.height = box.height + 'px';
  }, true);

  document.addEventListener('click', function (event) {
    if (!window.__tamvelPropsEnabled || !event.isTrusted) {
      return;
    }
    var target = event.target;
    if (!target || target.nodeType !== 1 || isInternal(target) || target === document.documentElement) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    select(target);
  }, true);

  window.addEventListener('scroll', scheduleRectReport, true);
  window.addEventListener('resize', scheduleRectReport);

  window.__tamvelPropsSetEnabled = function (enabled) {
    window.__tamvelPropsEnabled = !!enabled;
    document.documentElement.style.cursor = enabled ? 'crosshair' : '';
    if (!enabled) {
      hideOverlay();
      var marked = document.querySelectorAll('[' + SELECTED_ATTR + ']');
      for (var i = 0; i < marked.length; i++) {
        marked[i].removeAttribute(SELECTED_ATTR);
      }
      selectedElement = null;
      var live = liveStyleElement(false);
      if (live) {
        live.textContent = '';
      }
    }
  };

  window.__tamvelPropsPreview = function (cssText) {
    liveStyleElement(true).textContent = cssText ? String(cssText) : '';
    scheduleRectReport();
  };

  window.__tamvelPropsClearPreview = function () {
    var live = liveStyleElement(false);
    if (live) {
      live.textContent = '';
    }
  };

  window.__tamvelPropsReselect = function (handle) {
    var element = elementByHandle(handle);
    if (element) {
      select(element);
    }
  };

  window.__tamvelPropsReselectByIdentity = function (elementID, selector, tag, occurrenceIndex, text, mark) {
    var element = null;
    // A mark names the element where the source has it now: that one or none.
    if (mark) {
      element = window.__tamvelSourceMarks.find(mark);
      if (element && !isInternal(element)) {
        select(element);
        element.scrollIntoView({ block: 'center', inline: 'nearest' });
      }
      return;
    }
    // Without one, only the one element on the page that is exactly the
    // one shown before: its id, else its tag, classes and own text. Where
    // several or none are, nothing is selected: never a look-alike.
    var found = [];
    if (elementID) {
      var withID = document.querySelectorAll('[id]');
      for (var i = 0; i < withID.length; i++) {
        if (withID[i].id === elementID) { found.push(withID[i]); }
      }
    } else if (selector && tag) {
      var matching = [];
      try {
        matching = document.querySelectorAll(selector);
      } catch (error) {
        matching = [];
      }
      var wanted = selector.split('.').slice(1).sort().join(' ');
      for (var j = 0; j < matching.length; j++) {
        var candidate = matching[j];
        var classes = Array.prototype.slice.call(candidate.classList).filter(function (name) {
          return name.indexOf('tamvel-') !== 0;
        }).sort().join(' ');
        if (candidate.localName === tag && classes === wanted && directText(candidate) === text) {
          found.push(candidate);
        }
      }
    }
    element = found.length === 1 ? found[0] : null;
    if (element && !isInternal(element)) {
      select(element);
      element.scrollIntoView({ block: 'center', inline: 'nearest' });
    }
  };

  window.__tamvelPropsSelectRelative = function (direction) {
    if (!selectedElement) {
      return;
    }
    var next = null;
    if (direction === 'parent') {
      next = selectedElement.parentElement;
    } else if (direction === 'child') {
      next = selectedElement.firstElementChild;
    } else if (direction === 'previous') {
      next = selectedElement.previousElementSibling;
    } else if (direction === 'next') {
      next = selectedElement.nextElementSibling;
    }
    if (next && next !== document.documentElement) {
      select(next);
    }
  };

  window.__tamvelPropsSelectHandle = function (handle) {
    var element = elementByHandle(handle);
    if (element) {
      select(element);
    }
  };

  window.__tamvelPropsSelectTextDescendant = function () {
    if (!selectedElement) {
      return;
    }
    var element = firstTextDescendant(selectedElement);
    if (element) {
      select(element);
    }
  };

  window.__tamvelPropsSetText = function (text) {
    if (!selectedElement) {
      return;
    }
    var target = firstNonBlankText(selectedElement);
    if (!target) {
      if (selectedElement.children.length === 0) {
        selectedElement.textContent = text;
      } else {
        selectedElement.appendChild(document.createTextNode(' ' + text));
      }
      scheduleRectReport();
      return;
    }
    var value = target.nodeValue;
    var lead = value.match(/^[ \n\t\r]*/)[0];
    var trail = value.slice(lead.length).match(/[ \n\t\r]*$/)[0];
    target.nodeValue = lead + text + trail;
    var nodes = selectedElement.childNodes;
    for (var i = 0; i < nodes.length; i++) {
      if (nodes[i] !== target && nodes[i].nodeType === 3) {
        nodes[i].nodeValue = '';
      }
    }
    scheduleRectReport();
  };

  window.__tamvelPropsSetIcon = function (markup, position, kind) {
    if (!selectedElement) {
      return;
    }
    var current = iconElement(selectedElement);
    if (current) {
      current.remove();
    }
    var nodes = selectedElement.childNodes;
    for (var i = 0; i < nodes.length; i++) {
      if (nodes[i].nodeType === 3) {
        nodes[i].nodeValue = stripGlyphs(nodes[i].nodeValue);
      }
    }
    if (!markup) {
      scheduleRectReport();
      return;
    }
    if (kind === 'glyph') {
      var target = firstNonBlankText(selectedElement);
      if (!target) {
        target = document.createTextNode('');
        selectedElement.appendChild(target);
      }
      var base = target.nodeValue.trim();
      target.nodeValue = position === 'leading' ? markup + ' ' + base : base + ' ' + markup;
    } else {
      var holder = document.createElement('span');
      holder.innerHTML = markup;
      var node = holder.firstElementChild || holder.firstChild;
      if (node) {
        if (position === 'leading') {
          selectedElement.insertBefore(node, selectedElement.firstChild);
        } else {
          selectedElement.appendChild(node);
        }
      }
    }
    scheduleRectReport();
  };

  window.__tamvelPropsSetAttribute = function (name, value) {
    if (!selectedElement || !name) {
      return;
    }
    if (value === null || value === undefined || value === '') {
      selectedElement.removeAttribute(name);
    } else {
      selectedElement.setAttribute(name, value);
    }
    scheduleRectReport();
  };

  // Splits a selector list at its top-level commas.
  function selectorParts(list) {
    var parts = [];
    var depth = 0;
    var start = 0;
    var quote = '';
    for (var i = 0; i < list.length; i++) {
      var c = list.charAt(i);
      if (quote) {
        if (c === '\\') {
          i++;
        } else if (c === quote) {
          quote = '';
        }
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (c === '(' || c === '[') {
        depth++;
      } else if (c === ')' || c === ']') {
        depth--;
      } else if (c === ',' && depth === 0) {
        parts.push(list.slice(start, i).trim());
        start = i + 1;
      }
    }
    parts.push(list.slice(start).trim());
    return parts.filter(function (part) {
      return part.length > 0;
    });
  }

  function compareSpecificity(left, right) {
    for (var i = 0; i < 3; i++) {
      if (left[i] !== right[i]) {
        return left[i] > right[i] ? 1 : -1;
      }
    }
    return 0;
  }

  // Ids, classes (with attributes and pseudo-classes), and types (with
  // pseudo-elements) of one complex selector.
  function specificityOf(selector) {
    var total = [0, 0, 0];
    var rest = selector.replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""');
    var functional = /:(where|is|not|has|matches|-webkit-any)\(((?:[^()]|\((?:[^()]|\([^()]*\))*\))*)\)/;
    var match;
    while ((match = functional.exec(rest))) {
      if (match[1] !== 'where') {
        var best = [0, 0, 0];
        selectorParts(match[2]).forEach(function (part) {
          var inner = specificityOf(part);
          if (compareSpecificity(inner, best) > 0) {
            best = inner;
          }
        });
        for (var i = 0; i < 3; i++) {
          total[i] += best[i];
        }
      }
      rest = rest.slice(0, match.index) + ' ' + rest.slice(match.index + match[0].length);
    }
    var count = function (pattern) {
      var found = rest.match(pattern) || [];
      rest = rest.replace(pattern, ' ');
      return found.length;
    };
    total[1] += count(/\[[^\]]*\]/g);
    total[2] += count(/::?(?:before|after|first-line|first-letter|marker|placeholder|selection|backdrop)\b|::[\w-]+(?:\([^)]*\))?/g);
    total[0] += count(/#(?:[\w-]|\\.)+/g);
    total[1] += count(/\.(?:[\w-]|\\.)+/g);
    total[1] += count(/:[\w-]+(?:\([^)]*\))?/g);
    total[2] += count(/(?:^|[\s>+~|])[a-zA-Z][\w-]*/g);
    return total;
  }

  function mediaMatches(media) {
    var text = media && media.mediaText;
    return !text || window.matchMedia(text).matches;
  }

  // The page's own cascade for the element: for each wanted property, the
  // declaration that wins by importance, origin (its style attribute over
  // rules), specificity and order, among the rules whose media and state
  // apply now. The inspector's own style elements take no part.
  function cascade(element, properties) {
    var wanted = {};
    for (var w = 0; w < properties.length; w++) {
      wanted[properties[w]] = true;
    }
    var best = {};
    var consider = function (record, style) {
      for (var i = 0; i < style.length; i++) {
        var name = style[i];
        if (!wanted[name]) {
          continue;
        }
        var important = style.getPropertyPriority(name) === 'important';
        var current = best[name];
        // Later wins a tie: the rules come in the page's order.
        var wins = !current || (important !== current.important ? important :
          compareSpecificity(record.rank, current.rank) >= 0);
        if (wins) {
          best[name] = { record: record, important: important, rank: record.rank };
        }
      }
    };
    var visit = function (rules) {
      for (var i = 0; i < rules.length; i++) {
        var rule = rules[i];
        if (rule.selectorText !== undefined && rule.style) {
          var matches = false;
          try {
            matches = element.matches(rule.selectorText);
          } catch (error) {
            // A selector the engine rejects matches nothing.
          }
          if (!matches) {
            continue;
          }
          // The matching part with the highest specificity speaks for the rule.
          var chosen = null;
          var parts = selectorParts(rule.selectorText);
          for (var p = 0; p < parts.length; p++) {
            var part = parts[p];
            var found = null;
            try {
              found = element.matches(part) ? specificityOf(part) : null;
            } catch (error) {
              found = null;
            }
            if (found && (!chosen || compareSpecificity(found, chosen.rank) > 0)) {
              chosen = { selector: part, rank: found };
            }
          }
          if (chosen) {
            var kind = chosen.rank[0] > 0 ? 'idRule' : (chosen.rank[1] > 0 ? 'classRule' : 'elementRule');
            consider({ origin: kind, selector: chosen.selector, rank: chosen.rank }, rule.style);
          }
        } else if (rule.styleSheet) {
          if (mediaMatches(rule.media)) {
            try {
              visit(rule.styleSheet.cssRules || []);
            } catch (error) {
              // Another origin's sheet cannot be read.
            }
          }
        } else if (rule.media && rule.cssRules) {
          if (mediaMatches(rule.media)) {
            visit(rule.cssRules);
          }
        } else if (rule.conditionText !== undefined && rule.cssRules) {
          if (CSS.supports(rule.conditionText)) {
            visit(rule.cssRules);
          }
        } else if (rule.cssRules) {
          visit(rule.cssRules);
        }
      }
    };
    var sheets = document.styleSheets;
    for (var s = 0; s < sheets.length; s++) {
      var sheet = sheets[s];
      var owner = sheet.ownerNode;
      if (sheet.disabled || (owner && (owner.id === STYLE_ID || owner.id === LIVE_ID)) || !mediaMatches(sheet.media)) {
        continue;
      }
      try {
        visit(sheet.cssRules || []);
      } catch (error) {
        continue;
      }
    }
    if (element.style) {
      consider({ origin: 'inlineStyle', selector: 'style attribute', rank: [Infinity, 0, 0] }, element.style);
    }
    var result = {};
    for (var k = 0; k < properties.length; k++) {
      var winner = best[properties[k]];
      if (!winner) {
        continue;
      }
      var entry = { origin: winner.record.origin, selector: winner.record.selector, important: winner.important };
      if (winner.record.origin !== 'inlineStyle') {
        entry.specificity = winner.rank;
      }
      result[properties[k]] = entry;
    }
    return result;
  }

  // For each property, the selector of the declaration that wins on the
  // selected element ("style attribute" for its own), or "" when none does,
  // and whether it is !important.
  window.__tamvelPropsWinningRules = function (properties) {
    if (!selectedElement || !selectedElement.isConnected) {
      return {};
    }
    var element = selectedElement;
    var names = properties || [];
    var winners = withoutMarks(element, function () {
      return cascade(element, names);
    });
    var result = {};
    for (var i = 0; i < names.length; i++) {
      var winner = winners[names[i]];
      result[names[i]] = winner ? { selector: winner.selector, important: winner.important } : { selector: '', important: false };
    }
    return result;
  };

  // Where the page holds a rule written with the selector: { found: false }
  // when no stylesheet it reads does; { found: true, applies: true } when
  // one whose medium applies now does; else, of the first holding it, why it
  // doesn't apply ('media', 'alternate' or 'disabled'), its media and the
  // last part of its address.
  window.__tamvelPropsWrittenRule = function (selector) {
    var holds = function (rules) {
      for (var i = 0; i < rules.length; i++) {
        var rule = rules[i];
        if (rule.selectorText !== undefined) {
          if (selectorParts(rule.selectorText).indexOf(selector) >= 0) {
            return true;
          }
        } else if (rule.styleSheet) {
          try {
            if (holds(rule.styleSheet.cssRules || [])) {
              return true;
            }
          } catch (error) {
            // Another origin's sheet cannot be read.
          }
        } else if (rule.cssRules && holds(rule.cssRules)) {
          return true;
        }
      }
      return false;
    };
    var unapplied = null;
    var sheets = document.styleSheets;
    for (var s = 0; s < sheets.length; s++) {
      var sheet = sheets[s];
      var owner = sheet.ownerNode;
      if (owner && (owner.id === STYLE_ID || owner.id === LIVE_ID)) {
        continue;
      }
      var held = false;
      try {
        held = holds(sheet.cssRules || []);
      } catch (error) {
        held = false;
      }
      if (!held) {
        continue;
      }
      var media = !mediaMatches(sheet.media);
      if (!sheet.disabled && !media) {
        return { found: true, applies: true };
      }
      if (!unapplied) {
        var relation = owner && owner.getAttribute ? (owner.getAttribute('rel') || '').toLowerCase() : '';
        var address = (sheet.href || '').split('#')[0].split('?')[0];
        unapplied = {
          found: true,
          applies: false,
          reason: media ? 'media' : (/(^|\s)alternate(\s|$)/.test(relation) ? 'alternate' : 'disabled'),
          media: sheet.media ? sheet.media.mediaText : '',
          sheet: address.indexOf('data:') === 0 ? '' : address.slice(address.lastIndexOf('/') + 1)
        };
      }
    }
    return unapplied || { found: false };
  };

  window.__tamvelPropsRefresh = function () {
    if (selectedElement && selectedElement.isConnected) {
      post(describe(selectedElement));
    }
  };

  window.__tamvelPropsScrollPosition = function () {
    return scrollInfo();
  };

  window.__tamvelPropsRestoreScroll = function (x, y) {
    window.scrollTo(x, y);
  };
})();
