// Gives page scripts window.webkit.messageHandlers.<name>.postMessage(body)
// over the web channel. Posts made before the channel is up wait in a queue
// and go out in the order they were made.
(function (handlerNames) {
    'use strict';
    if (window.__tamvelPageBridge) {
        return;
    }
    const queue = [];
    let bridge = null;

    function encode(body) {
        // Structured values travel as JSON text so nesting and null survive.
        const text = JSON.stringify(body === undefined ? null : body);
        return text === undefined ? 'null' : text;
    }

    function flush() {
        while (bridge && queue.length > 0) {
            const message = queue.shift();
            bridge.post(message[0], message[1]);
        }
    }

    const webkit = window.webkit || (window.webkit = {});
    const handlers = webkit.messageHandlers || (webkit.messageHandlers = {});
    handlerNames.forEach(function (name) {
        handlers[name] = {
            postMessage: function (body) {
                queue.push([name, encode(body)]);
                flush();
            }
        };
    });

    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
            setTimeout(connect, 0);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.tamvelPageBridge;
            flush();
        });
    }

    window.__tamvelPageBridge = true;
    connect();
})
