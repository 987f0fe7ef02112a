// Main-world side of a bridge whose channel lives in another script world:
// window.webkit.messageHandlers.<name>.postMessage(body) hands the message to
// that world through a document event. Posts made before the other side
// answers wait in a queue.
(function (handlerNames) {
    'use strict';
    if (window.__tamvelPageBridgeRelay) {
        return;
    }
    window.__tamvelPageBridgeRelay = true;
    const queue = [];
    let ready = false;

    function encode(body) {
        const text = JSON.stringify(body === undefined ? null : body);
        return text === undefined ? 'null' : text;
    }

    function flush() {
        while (ready && queue.length > 0) {
            document.dispatchEvent(new CustomEvent('tamvel-page-bridge-relay', { detail: queue.shift() }));
        }
    }

    const webkit = window.webkit || (window.webkit = {});
    const handlers = webkit.messageHandlers || (webkit.messageHandlers = {});
    handlerNames.forEach(function (name) {
        handlers[name] = {
            postMessage: function (body) {
                queue.push(JSON.stringify([name, encode(body)]));
                flush();
            }
        };
    });

    document.addEventListener('tamvel-page-bridge-ready', function () {
        ready = true;
        flush();
    });
    document.dispatchEvent(new CustomEvent('tamvel-page-bridge-hello'));
})
