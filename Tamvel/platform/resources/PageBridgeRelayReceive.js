// The channel world's side of the relay: forwards main-world posts for the
// relayed names only, so the page's scripts cannot post on the others.
(function (relayedNames) {
    'use strict';
    if (window.__tamvelPageBridgeRelayReceiver) {
        return;
    }
    window.__tamvelPageBridgeRelayReceiver = true;

    document.addEventListener('tamvel-page-bridge-relay', function (event) {
        let message;
        try {
            message = JSON.parse(String(event.detail));
        } catch (error) {
            return;
        }
        if (!Array.isArray(message) || message.length !== 2 || relayedNames.indexOf(message[0]) < 0) {
            return;
        }
        let body;
        try {
            body = JSON.parse(String(message[1]));
        } catch (error) {
            return;
        }
        window.webkit.messageHandlers[message[0]].postMessage(body);
    });

    function announce() {
        document.dispatchEvent(new CustomEvent('tamvel-page-bridge-ready'));
    }
    document.addEventListener('tamvel-page-bridge-hello', announce);
    announce();
})
