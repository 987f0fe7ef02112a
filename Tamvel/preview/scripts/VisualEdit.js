// Visual Edit mode: numbered markers, each with one instruction.
// Preceded by PageElements.js in the same wrapper (CanvasPreviewWebView).
(function () {
  if (window.__tamvelVESetup) {
    return;
  }
  window.__tamvelVESetup = true;
  window.__tamvelVEEnabled = false;
  window.__tamvelVEForcedNext = 1;

  // The application's accent, set in this world before the page loads.
  var ACCENT = window.__tamvelAccent;
  var COLOR = ACCENT.hex;
  var markers = [];
  var editor = null;

  function post(body) {
    postToHost('tamvelVisualEdit', body);
  }

  function host() {
    return document.body || document.documentElement;
  }

  function isInternal(element) {
    for (var node = element; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
      var name = node.getAttribute('class');
      if (typeof name === 'string' && name.indexOf('__tamvel-ve') >= 0) {
        return true;
      }
    }
    return false;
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
    var target = marker.__tamvelTarget;
    if (!target || !target.isConnected) {
      return;
    }
    var rect = target.getBoundingClientRect();
    marker.style.left = (rect.left + window.scrollX - 11) + 'px';
    marker.style.top = (rect.top + window.scrollY - 11) + 'px';
  }

  function renumber() {
    for (var i = 0; i < markers.length; i++) {
      markers[i].__tamvelNumber = i + 1;
      markers[i].textContent = String(i + 1);
    }
    window.__tamvelVEForcedNext = markers.length + 1;
  }

  function removeMarker(marker, notify) {
    var index = markers.indexOf(marker);
    if (index < 0) {
      return;
    }
    var number = marker.__tamvelNumber;
    markers.splice(index, 1);
    if (marker.parentNode) {
      marker.parentNode.removeChild(marker);
    }
    renumber();
    if (notify) {
      post({ type: 'deleted', number: number });
    }
  }

  function closeEditor() {
    if (!editor) {
      return;
    }
    var marker = editor.__tamvelMarker;
    if (editor.parentNode) {
      editor.parentNode.removeChild(editor);
    }
    editor = null;
    if (marker && !marker.__tamvelSaved) {
      removeMarker(marker, false);
    }
  }

  function commit(field) {
    var marker = editor && editor.__tamvelMarker;
    var instruction = field.value.trim();
    if (!marker || !instruction) {
      closeEditor();
      return;
    }
    marker.__tamvelInstruction = instruction;
    marker.__tamvelSaved = true;
    var body = describe(marker.__tamvelTarget);
    body.type = 'saved';
    body.number = marker.__tamvelNumber;
    body.instruction = instruction;
    post(body);
    closeEditor();
  }

  function openEditor(marker) {
    if (editor && editor.__tamvelMarker === marker) {
      return;
    }
    closeEditor();
    if (markers.indexOf(marker) < 0) {
      return;
    }
    editor = document.createElement('div');
    editor.className = '__tamvel-ve-editor__';
    editor.__tamvelMarker = marker;
    editor.setAttribute('style',
      'position:absolute;z-index:2147483647;display:flex;gap:6px;align-items:center;' +
      'background:#141416;border:1px solid rgba(' + ACCENT.rgb + ',0.45);border-radius:10px;padding:8px;' +
      'box-shadow:0 10px 30px rgba(0,0,0,0.5);');

    var field = document.createElement('input');
    field.type = 'text';
    field.placeholder = 'Describe change ' + marker.__tamvelNumber;
    field.value = marker.__tamvelInstruction || '';
    field.setAttribute('style',
      'width:230px;background:#1f1f23;border:1px solid rgba(255,255,255,0.1);' +
      'border-radius:7px;color:#fff;font:500 12px -apple-system,sans-serif;padding:6px 8px;outline:none;');

    var save = document.createElement('button');
    save.type = 'button';
    save.textContent = marker.__tamvelSaved ? 'Save' : 'Add';
    save.setAttribute('style',
      'background:' + COLOR + ';color:#000;border:none;border-radius:7px;' +
      'font:700 12px -apple-system,sans-serif;padding:6px 10px;cursor:pointer;');

    var remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '\u2715';
    remove.setAttribute('style',
      'background:rgba(255,255,255,0.08);color:#fff;border:none;border-radius:7px;' +
      'font:700 11px -apple-system,sans-serif;padding:6px 9px;cursor:pointer;');

    // Only the person's own keys and clicks count: an event a page script
    // made is not theirs (isTrusted is false).
    field.addEventListener('keydown', function (event) {
      event.stopPropagation();
      if (!event.isTrusted) {
        return;
      }
      if (event.key === 'Enter') {
        event.preventDefault();
        commit(field);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        closeEditor();
      }
    });
    save.addEventListener('click', function (event) {
      if (event.isTrusted) {
        commit(field);
      }
    });
    remove.addEventListener('click', function (event) {
      if (!event.isTrusted) {
        return;
      }
      var target = editor && editor.__tamvelMarker;
      if (target && target.__tamvelSaved) {
        removeMarker(target, true);
      }
      closeEditor();
    });

    editor.appendChild(field);
    editor.appendChild(save);
    editor.appendChild(remove);
    var rect = marker.getBoundingClientRect();
    editor.style.left = Math.max(8, rect.left + window.scrollX + 28) + 'px';
    editor.style.top = Math.max(8, rect.top + window.scrollY - 4) + 'px';
    host().appendChild(editor);
    field.focus();
  }

  function createMarker(target, number) {
    var marker = document.createElement('div');
    marker.className = '__tamvel-ve-marker__';
    marker.textContent = String(number);
    marker.__tamvelTarget = target;
    marker.__tamvelNumber = number;
    marker.__tamvelInstruction = '';
    marker.__tamvelSaved = false;
    marker.setAttribute('style',
      'position:absolute;z-index:2147483646;width:22px;height:22px;' +
      'border-radius:50% 50% 4px 50%;background:' + COLOR + ';color:#000;' +
      'font:700 12px -apple-system,sans-serif;display:flex;align-items:center;justify-content:center;' +
      'cursor:pointer;box-shadow:0 2px 8px rgba(0,0,0,0.45);user-select:none;');
    host().appendChild(marker);
    placeMarker(marker);
    return marker;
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
    if (isInternal(target)) {
      var marker = markerOf(target);
      if (marker) {
        event.preventDefault();
        event.stopPropagation();
        openEditor(marker);
      }
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    var number = Math.max(markers.length + 1, window.__tamvelVEForcedNext || 1);
    var created = createMarker(target, number);
    markers.push(created);
    window.__tamvelVEForcedNext = number + 1;
    openEditor(created);
  }, true);

  window.addEventListener('resize', function () {
    for (var i = 0; i < markers.length; i++) {
      placeMarker(markers[i]);
    }
  });

  window.__tamvelSetVisualEditing = function (enabled, nextNumber) {
    window.__tamvelVEEnabled = !!enabled;
    if (typeof nextNumber === 'number' && nextNumber > 0) {
      window.__tamvelVEForcedNext = nextNumber;
    }
    document.documentElement.style.cursor = enabled ? 'crosshair' : '';
    if (!enabled) {
      closeEditor();
      while (markers.length > 0) {
        var marker = markers.pop();
        if (marker.parentNode) {
          marker.parentNode.removeChild(marker);
        }
      }
      window.__tamvelVEForcedNext = 1;
    }
  };

  window.__tamvelVERemove = function (number) {
    for (var i = 0; i < markers.length; i++) {
      if (markers[i].__tamvelNumber === number) {
        var marker = markers[i];
        markers.splice(i, 1);
        if (marker.parentNode) {
          marker.parentNode.removeChild(marker);
        }
        renumber();
        return;
      }
    }
  };
})();
