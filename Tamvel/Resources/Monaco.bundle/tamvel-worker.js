// Starts an editor worker from the page's own scheme. The editor's module
// loader fetches modules and evaluates their text when it can evaluate code;
// fetch does not reach custom schemes, so its one probe ("true") is refused
// and modules load through importScripts, which does. Without trusted types
// the loader probes with the Function constructor rather than eval.
(function () {
    'use strict';
    Object.defineProperty(self, 'trustedTypes', { value: undefined, configurable: true });
    const RealFunction = self.Function;
    function GuardedFunction() {
        if (arguments.length === 1 && arguments[0] === 'true') {
            throw new Error('modules load through importScripts');
        }
        return RealFunction.apply(this, arguments);
    }
    GuardedFunction.prototype = RealFunction.prototype;
    self.Function = GuardedFunction;
    self.MonacoEnvironment = { baseUrl: new URL('./', self.location.href).toString() };
    importScripts(new URL('vs/base/worker/workerMain.js', self.location.href).toString());
})();
