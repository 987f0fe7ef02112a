// The preview's marks, kept out of the page's reach. Runs in the tools'
// script world before the page's first script: each element the parser
// makes is noted with its mark as it arrives (before any page script runs
// again), with the id, classes and, once the document is parsed, the text it
// had then; the mark attributes are taken off the page, so its scripts can
// neither move nor copy them. What the tools report comes from these notes.
//
// A page can still read a mark before it goes (a custom element's callback,
// an observer of attributes), so only the parser's elements are noted: a
// mark's value is this load's alone, no more elements carry one than its
// value says the parser makes (a formatting element's clones included), and
// a mark that a page script changes, takes away or puts on another element
// is no mark any more, on any element.
(function () {
  if (window.__tamvelSourceMarks) {
    return;
  }
  var MARK = 'data-tamvel-source';
  // "<number, 8 hex digits><. or *><carriers, 2 hex digits><code, 16>".
  var VALUE_SIZE = 27;
  var notes = new WeakMap();
  // Elements noted so far by each mark, and the marks no element may carry.
  var carriers = {};
  var spoiled = {};
  // The removals of this script's own, as the observer will hear them again.
  var ownRemovals = new WeakMap();
  // Marks of a template's elements: a script's copy of a template's row is that row.
  var templateMarks = {};
  var marked = false;
  var parsing = true;

  // Which of the identical tags sharing a mark ("<first>*"): the order of
  // its empty "-<k>" attributes.
  function member(element) {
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
    return which;
  }

  function markFromAttributes(element) {
    var own = element.getAttribute(MARK) || '';
    if (own.length !== VALUE_SIZE) {
      return own ? '!' : '';
    }
    return own.charAt(8) === '*' ? own + ':' + member(element) : own;
  }

  // How the program names the element a mark stands for, without the code.
  function keyOf(mark) {
    return mark.slice(0, 9) + mark.slice(VALUE_SIZE);
  }

  function spoil(value) {
    if (!value || value.length < VALUE_SIZE) {
      return;
    }
    var key = value.slice(0, VALUE_SIZE);
    spoiled[key] = true;
  }

  function isSpoiled(mark) {
    return !!spoiled[mark.slice(0, VALUE_SIZE)];
  }

  function unmark(element) {
    var removed = ownRemovals.get(element) || [];
    for (var i = element.attributes.length - 1; i >= 0; i--) {
      var name = element.attributes[i].name;
      if (name.indexOf(MARK) === 0) {
        removed.push(name + '=' + element.attributes[i].value);
        element.removeAttribute(name);
      }
    }
    ownRemovals.set(element, removed);
  }

  function note(element) {
    if (!element.hasAttribute(MARK)) {
      return;
    }
    marked = true;
    var mark = markFromAttributes(element);
    if (mark === '!') {
      unmark(element);
      return;
    }
    if (!notes.has(element) && (parsing || templateMarks[keyOf(mark)])) {
      // Identical formatting tags share a value: how many carry it, all told.
      var value = mark.slice(0, VALUE_SIZE);
      var list = carriers[value] || (carriers[value] = []);
      var allowed = parseInt(mark.slice(9, 11), 16);
      list.push(element);
      if (!parsing || allowed === 0 || list.length <= allowed) {
        notes.set(element, {
          mark: mark,
          id: element.getAttribute('id') || '',
          className: element.getAttribute('class') || '',
          text: null
        });
      } else {
        // More of them than the parser makes: which is the parser's can't be told.
        spoil(mark);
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

  // A change of a mark attribute that isn't this script's own removal: the
  // page's doing, so the mark it had and the one it has stand for nothing.
  function attributeChanged(record) {
    var name = record.attributeName || '';
    if (name.indexOf(MARK) !== 0) {
      return;
    }
    var target = record.target;
    if (name === MARK && record.oldValue === null) {
      // Put on an element: the parser's merge into html or body, or a copy.
      note(target);
      return;
    }
    var removed = ownRemovals.get(target) || [];
    var own = removed.indexOf(name + '=' + record.oldValue);
    if (own >= 0 && !target.hasAttribute(name)) {
      removed.splice(own, 1);
      return;
    }
    var noted = notes.get(target);
    if (noted) {
      spoil(noted.mark);
    }
    if (name === MARK) {
      spoil(record.oldValue);
    }
    spoil(target.getAttribute(MARK));
  }

  function take(records) {
    for (var r = 0; r < records.length; r++) {
      var record = records[r];
      if (record.type === 'attributes') {
        attributeChanged(record);
        continue;
      }
      var added = record.addedNodes;
      for (var a = 0; a < added.length; a++) {
        visit(added[a]);
      }
    }
  }

  var observer = new MutationObserver(take);
  observer.observe(document, { childList: true, subtree: true, attributes: true, attributeOldValue: true });

  function ownText(element) {
    var text = '';
    for (var child = element.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) {
        text += child.nodeValue;
      }
    }
    return text.trim();
  }

  document.addEventListener('DOMContentLoaded', function () {
    take(observer.takeRecords());
    if (document.documentElement) {
      visit(document.documentElement);
    }
    var templates = document.getElementsByTagName('template');
    for (var t = 0; t < templates.length; t++) {
      var inner = templates[t].content ? templates[t].content.querySelectorAll('[' + MARK + ']') : [];
      for (var i = 0; i < inner.length; i++) {
        templateMarks[keyOf(markFromAttributes(inner[i]))] = true;
      }
    }
    parsing = false;
    // From here on only a template's rows come: attributes are the page's own.
    observer.disconnect();
    observer.observe(document, { childList: true, subtree: true });
    var all = document.getElementsByTagName('*');
    for (var e = 0; e < all.length; e++) {
      var noted = notes.get(all[e]);
      if (noted) {
        noted.text = ownText(all[e]);
      }
    }
  }, true);

  function noteOf(element) {
    var noted = element && notes.get(element);
    return noted && !isSpoiled(noted.mark) ? noted : null;
  }

  window.__tamvelSourceMarks = {
    // The element's mark as the parser made it; '' for one it didn't.
    of: function (element) {
      var noted = noteOf(element);
      return noted ? noted.mark : '';
    },
    // What the element carried when the parser made it, or null.
    made: function (element) {
      var noted = noteOf(element);
      return noted ? { id: noted.id, className: noted.className, text: noted.text === null ? ownText(element) : noted.text } : null;
    },
    // Whether the page carried the preview's marks at all.
    marked: function () {
      return marked;
    },
    // The element the parser made that a mark names ("<number>." or
    // "<number>*:<member>"), or null.
    // None where elements of two values carry it: one is a page's copy of
    // a mark of another load (or a guess), and which can't be told here.
    find: function (wanted) {
      var all = document.getElementsByTagName('*');
      var found = null;
      var value = '';
      for (var i = 0; i < all.length; i++) {
        var noted = noteOf(all[i]);
        if (!noted || keyOf(noted.mark) !== wanted) {
          continue;
        }
        if (!found) {
          found = all[i];
          value = noted.mark;
        } else if (noted.mark !== value) {
          return null;
        }
      }
      return found;
    }
  };
})();
