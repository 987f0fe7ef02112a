// The preview's marks, kept out of the page's reach. Runs in the tools'
// script world before the page's first script: each element the parser
// makes is noted with its mark as it arrives (before any page script runs
// again), with the id, classes and, once the document is parsed, the text it
// had then; the mark attributes are taken off the page, so its scripts can
// neither move nor copy them. What the tools report comes from these notes.
(function () {
  if (window.__tamvelSourceMarks) {
    return;
  }
  var MARK = 'data-tamvel-source';
  var notes = new WeakMap();
  // Marks of a template's elements: a script's copy of a template's row is that row.
  var templateMarks = {};
  var stamp = '';
  var parsing = true;

  // Which of the identical tags sharing a mark ("<stamp>.<first>*"): the
  // order of its empty "-<k>" attributes.
  function markFromAttributes(element) {
    var own = element.getAttribute(MARK);
    if (!own || own.charAt(own.length - 1) !== '*') {
      return own || '';
    }
    var order = [];
    for (var i = 0; i < element.attributes.length; i++) {
      var name = element.attributes[i].name;
      if (name.indexOf(MARK + '-') === 0) {
        order.push(parseInt(name.slice(MARK.length + 1), 10));
      }
    }
    var which = 0;
    for (var j = 0; j < order.length; j++) {
      var smaller = 0;
      var unit = 1;
      for (var k = j + 1; k < order.length; k++) {
        if (order[k] < order[j]) {
          smaller++;
        }
      }
      for (var f = 2; f <= order.length - 1 - j; f++) {
        unit *= f;
      }
      which += smaller * unit;
    }
    return own + which;
  }

  function unmark(element) {
    for (var i = element.attributes.length - 1; i >= 0; i--) {
      if (element.attributes[i].name.indexOf(MARK) === 0) {
        element.removeAttribute(element.attributes[i].name);
      }
    }
  }

  function note(element) {
    if (!element.hasAttribute(MARK)) {
      return;
    }
    var mark = markFromAttributes(element);
    if (!notes.has(element) && (parsing || templateMarks[mark])) {
      notes.set(element, {
        mark: mark,
        id: element.getAttribute('id') || '',
        className: element.getAttribute('class') || '',
        text: null
      });
      if (!stamp) {
        stamp = mark.split('.')[0];
      }
    }
    unmark(element);
  }

  function visit(node) {
    if (node.nodeType !== 1) {
      return;
    }
    note(node);
    var inner = node.getElementsByTagName('*');
    for (var i = 0; i < inner.length; i++) {
      note(inner[i]);
    }
  }

  function ownText(element) {
    var text = '';
    for (var child = element.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) {
        text += child.nodeValue;
      }
    }
    return text.trim();
  }

  var observer = new MutationObserver(function (records) {
    for (var r = 0; r < records.length; r++) {
      var added = records[r].addedNodes;
      for (var a = 0; a < added.length; a++) {
        visit(added[a]);
      }
    }
  });
  observer.observe(document, { childList: true, subtree: true });

  document.addEventListener('DOMContentLoaded', function () {
    observer.takeRecords().forEach(function (record) {
      for (var a = 0; a < record.addedNodes.length; a++) {
        visit(record.addedNodes[a]);
      }
    });
    if (document.documentElement) {
      visit(document.documentElement);
    }
    var templates = document.getElementsByTagName('template');
    for (var t = 0; t < templates.length; t++) {
      var inner = templates[t].content ? templates[t].content.querySelectorAll('[' + MARK + ']') : [];
      for (var i = 0; i < inner.length; i++) {
        templateMarks[markFromAttributes(inner[i])] = true;
      }
    }
    parsing = false;
    var all = document.getElementsByTagName('*');
    for (var e = 0; e < all.length; e++) {
      var noted = notes.get(all[e]);
      if (noted) {
        noted.text = ownText(all[e]);
      }
    }
  }, true);

  window.__tamvelSourceMarks = {
    // The element's mark as the parser made it; '' for one a script made.
    of: function (element) {
      var noted = element && notes.get(element);
      return noted ? noted.mark : '';
    },
    // What the element carried when the parser made it, or null.
    made: function (element) {
      var noted = element && notes.get(element);
      return noted ? { id: noted.id, className: noted.className, text: noted.text === null ? ownText(element) : noted.text } : null;
    },
    stamp: function () {
      return stamp;
    },
    // The element the parser made with this mark, or null.
    find: function (mark) {
      var all = document.getElementsByTagName('*');
      for (var i = 0; i < all.length; i++) {
        var noted = notes.get(all[i]);
        if (noted && noted.mark === mark) {
          return all[i];
        }
      }
      return null;
    }
  };
})();
