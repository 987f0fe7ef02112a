// Pins every fixed or sticky element to the place it has at the current
// scroll position, so that captures taken further down a long page show it
// once, where it stands, and not again at every capture's top or side, and
// never over what lies beneath it: the page reads as one sheet, as a printed
// page would. Elements pinned earlier stay where they were put. Returns the
// page's height.
(function () {
  'use strict';
  var fixed = [];
  var sticky = [];
  var all = document.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    var position = getComputedStyle(all[i]).position;
    if (position === 'fixed') {
      fixed.push(all[i]);
    } else if (position === 'sticky' || position === '-webkit-sticky') {
      sticky.push(all[i]);
    }
  }

  function set(element, name, value) {
    element.style.setProperty(name, value, 'important');
  }

  // Where each stands now is read before any moves; then, parents first, each
  // is made absolute and shifted by where its new containing block lies.
  var before = fixed.map(function (element) {
    var style = getComputedStyle(element);
    return { rect: element.getBoundingClientRect(), top: parseFloat(style.top) || 0,
             left: parseFloat(style.left) || 0, width: style.width, height: style.height };
  });
  fixed.forEach(function (element, index) {
    var was = before[index];
    set(element, 'position', 'absolute');
    set(element, 'top', was.top + 'px');
    set(element, 'left', was.left + 'px');
    set(element, 'right', 'auto');
    set(element, 'bottom', 'auto');
    set(element, 'width', was.width);
    set(element, 'height', was.height);
    var moved = element.getBoundingClientRect();
    set(element, 'top', (was.top + was.rect.top - moved.top) + 'px');
    set(element, 'left', (was.left + was.rect.left - moved.left) + 'px');
  });
  sticky.forEach(function (element) {
    set(element, 'position', 'relative');
    ['top', 'left', 'right', 'bottom'].forEach(function (side) {
      set(element, side, 'auto');
    });
  });

  return Math.max(document.body ? document.body.scrollHeight : 0, document.documentElement.scrollHeight);
})();
