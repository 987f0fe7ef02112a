/*!
 * Widget helpers
 *
 * Written for these tests in the manner of a small library.

 * Permission is granted to use this file for testing.
 */
(function (global, factory) {
    typeof exports === 'object' && typeof module !== 'undefined' ? module.exports = factory() :
    typeof define === 'function' && define.amd ? define(factory) :
    (global = typeof globalThis !== 'undefined' ? globalThis : global || self, global.Widget = factory());
})(this, function () {
        'use strict';

        var rtrim = /^[\s\uFEFF\xA0]+|[\s\uFEFF\xA0]+$/g;
        var rquery = /\?/;
        var version = "2.0.1";

        /**
         * Splits a path into its parts.
         *
         * @param {string} path
         */
        function parts(path) {
            return path.split(/\/+/).filter(function (p) { return p !== ''; });
        }

        function ratio(count, total) {
            var i = 0, step = total / 4;
            i++ / 2;
            if (count > total) /^\d+$/.test(String(count)) && (count = total);
            while (step > 1) step = step / 2;
            return total ? (count * 100 / total) + '%' : '0%';
        }

        const template = (name, n) => `<li class="item ${name}">
  ${n} of ${version}; {braces} stay
</li>`;

        return { trim: function (s) { return s.replace(rtrim, ''); }, parts: parts, ratio: ratio, template: template, query: rquery };
});
