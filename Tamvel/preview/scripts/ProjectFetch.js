// fetch() of the project's own files. The engine lets the preview's scheme
// serve XMLHttpRequest, module scripts and elements but not fetch(), so a
// GET or HEAD of an address of the page's own origin goes through
// XMLHttpRequest and comes back as the Response a web server's would be.
// Every other request goes to the engine's own fetch unchanged.
(function () {
  var engineFetch = window.fetch;
  if (typeof engineFetch !== 'function' || typeof XMLHttpRequest !== 'function') {
    return;
  }

  function sameOrigin(url) {
    return url.protocol === location.protocol && url.host === location.host;
  }

  function responseHeaders(xhr) {
    var headers = new Headers();
    var lines = xhr.getAllResponseHeaders().split('\r\n');
    for (var i = 0; i < lines.length; i++) {
      var colon = lines[i].indexOf(':');
      if (colon > 0) {
        try {
          headers.append(lines[i].slice(0, colon).trim(), lines[i].slice(colon + 1).trim());
        } catch (e) {
          // A header the Headers object refuses is left out.
        }
      }
    }
    return headers;
  }

  function abortError() {
    return new DOMException('The user aborted a request.', 'AbortError');
  }

  window.fetch = function (input, init) {
    var request;
    try {
      request = new Request(input, init);
    } catch (e) {
      return engineFetch.apply(this, arguments);
    }
    var method = request.method.toUpperCase();
    if (!sameOrigin(new URL(request.url)) || (method !== 'GET' && method !== 'HEAD')) {
      return engineFetch.apply(this, arguments);
    }
    return new Promise(function (resolve, reject) {
      var signal = request.signal;
      if (signal && signal.aborted) {
        reject(abortError());
        return;
      }
      var xhr = new XMLHttpRequest();
      xhr.open(method, request.url);
      xhr.responseType = 'arraybuffer';
      request.headers.forEach(function (value, name) {
        try {
          xhr.setRequestHeader(name, value);
        } catch (e) {
          // A header XMLHttpRequest may not send is left out, as fetch would.
        }
      });
      function onAbort() {
        xhr.abort();
      }
      if (signal) {
        signal.addEventListener('abort', onAbort);
      }
      function done() {
        if (signal) {
          signal.removeEventListener('abort', onAbort);
        }
      }
      xhr.onload = function () {
        done();
        if (xhr.status < 200 || xhr.status > 599) {
          reject(new TypeError('Failed to fetch'));
          return;
        }
        var noBody = method === 'HEAD' || [101, 204, 205, 304].indexOf(xhr.status) >= 0;
        var response = new Response(noBody ? null : xhr.response, {
          status: xhr.status,
          statusText: xhr.statusText,
          headers: responseHeaders(xhr)
        });
        Object.defineProperty(response, 'url', { value: xhr.responseURL || request.url });
        resolve(response);
      };
      xhr.onerror = xhr.ontimeout = function () {
        done();
        reject(new TypeError('Failed to fetch'));
      };
      xhr.onabort = function () {
        done();
        reject(abortError());
      };
      xhr.send();
    });
  };
})();
