// Reports page errors to the application, at most 25 distinct ones per page.
(function () {
  var posted = 0;
  var seen = {};

  function report(body) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.tamvelPreviewDiagnostics || posted >= 25) {
      return;
    }
    var key = body.type + ':' + body.message;
    if (seen[key]) {
      return;
    }
    seen[key] = true;
    posted++;
    handlers.tamvelPreviewDiagnostics.postMessage(body);
  }

  window.addEventListener('error', function (event) {
    report({
      type: 'error',
      message: event.message || '',
      source: event.filename || '',
      line: event.lineno || 0,
      column: event.colno || 0
    });
  });

  window.addEventListener('unhandledrejection', function (event) {
    var reason = event.reason;
    var message = reason && reason.message ? reason.message : String(reason);
    report({ type: 'unhandledrejection', message: message });
  });

  var originalError = console.error;
  console.error = function () {
    var parts = [];
    for (var i = 0; i < arguments.length; i++) {
      var value = arguments[i];
      if (typeof value === 'string') {
        parts.push(value);
      } else {
        var text;
        try {
          text = JSON.stringify(value);
        } catch (e) {
          text = undefined;
        }
        parts.push(text === undefined ? String(value) : text);
      }
    }
    report({ type: 'console.error', message: parts.join(' ') });
    return originalError.apply(console, arguments);
  };

  if (typeof window.fetch === 'function') {
    var originalFetch = window.fetch;
    window.fetch = function (input) {
      var url = input === undefined ? '' : String(input && input.url ? input.url : input);
      return originalFetch.apply(this, arguments).catch(function (error) {
        report({ type: 'fetch', message: (error && error.message) || String(error), url: url });
        throw error;
      });
    };
  }
})();
