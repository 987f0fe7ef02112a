// What the element-picking page scripts share: posting to the application and
// describing an element the way the application finds it in the source. The
// preview puts this text in front of each of them, inside one wrapper.

function postToHost(handlerName, body) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers[handlerName]) {
    handlers[handlerName].postMessage(body);
  }
}

function directText(element) {
  var text = '';
  for (var i = 0; i < element.childNodes.length; i++) {
    var node = element.childNodes[i];
    if (node.nodeType === Node.TEXT_NODE) {
      text += node.nodeValue;
    }
  }
  return text.trim();
}

// The preview's own marks, which no file of the project carries.
var SOURCE_MARK = 'data-tamvel-source';

// A copy of the element (and, deep, of what it holds) without the preview's marks.
function unmarkedCopy(element, deep) {
  var copy = element.cloneNode(deep);
  var nodes = [copy];
  if (deep && copy.querySelectorAll) {
    var inner = copy.querySelectorAll('*');
    for (var i = 0; i < inner.length; i++) {
      nodes.push(inner[i]);
    }
  }
  for (var n = 0; n < nodes.length; n++) {
    var attributes = nodes[n].attributes || [];
    for (var a = attributes.length - 1; a >= 0; a--) {
      if (attributes[a].name.indexOf(SOURCE_MARK) === 0 || attributes[a].name === 'data-tamvel-mid') {
        nodes[n].removeAttribute(attributes[a].name);
      }
    }
  }
  return copy;
}

// Where the element stands among the elements its page's source makes, as
// the marks script noted it when the parser made it (the page's scripts can't
// reach those notes): the mark's value this load gave it, ":<which>" after
// it for one of identical formatting tags. An element the parser didn't
// make on a marked page gives '-'; a page built without marks ''.
function sourceMarkOf(element) {
  var kept = window.__tamvelSourceMarks;
  return kept.of(element) || (kept.marked() ? '-' : '');
}

function snippetOf(element) {
  var copy = unmarkedCopy(element, false);
  var html = copy.outerHTML || '';
  var end = html.indexOf('>');
  return end >= 0 ? html.slice(0, end + 1) : html;
}

// How many elements of the same tag with the same direct text come before it.
function occurrenceIndexOf(element, text) {
  if (!element.tagName) {
    return 0;
  }
  var all = document.getElementsByTagName(element.tagName);
  var count = 0;
  for (var i = 0; i < all.length; i++) {
    if (all[i] === element) {
      break;
    }
    if (directText(all[i]) === text) {
      count++;
    }
  }
  return count;
}

// The attributes the application compares with the source to tell the
// element from others of its tag.
var COMPARED_ATTRIBUTES = ['alt', 'title', 'type', 'name', 'placeholder', 'aria-label'];

function comparedAttributes(element) {
  var map = {};
  for (var i = 0; i < COMPARED_ATTRIBUTES.length; i++) {
    if (element.hasAttribute && element.hasAttribute(COMPARED_ATTRIBUTES[i])) {
      map[COMPARED_ATTRIBUTES[i]] = element.getAttribute(COMPARED_ATTRIBUTES[i]) || '';
    }
  }
  return map;
}

function describe(element) {
  var text = directText(element);
  return {
    snippet: snippetOf(element),
    tag: element.tagName ? element.tagName.toLowerCase() : '',
    id: element.id || '',
    className: typeof element.className === 'string' ? element.className : '',
    text: text,
    occurrenceIndex: occurrenceIndexOf(element, text),
    source: sourceMarkOf(element),
    made: window.__tamvelSourceMarks.made(element),
    attributes: comparedAttributes(element)
  };
}
