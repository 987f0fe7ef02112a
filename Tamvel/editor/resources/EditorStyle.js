// Accent colours for the editor's menus, lists, find matches and cursor,
// plus the classes of the page's own decorations. Added once per document.
// The accent is the application's, set on the window before the page runs.
(function () {
    'use strict';
    if (document.getElementById('tamvel-monaco-periwinkle-style')) {
        return;
    }
    const accent = window.__tamvelAccent;
    const rowSelectors = [
        '.monaco-menu .monaco-action-bar.vertical .action-item.focused',
        '.monaco-menu .monaco-action-bar.vertical .action-item:hover',
        '.monaco-menu .monaco-action-bar.vertical .action-item.active',
        '.monaco-list-row.focused',
        '.monaco-list-row:hover',
        '.suggest-widget .monaco-list-row.focused',
        '.suggest-widget .monaco-list-row:hover',
        '.quick-input-list .monaco-list-row.focused',
        '.quick-input-list .monaco-list-row:hover'
    ];
    const textSelectors = [
        '.monaco-menu .monaco-action-bar.vertical .action-item.focused .action-label',
        '.monaco-menu .monaco-action-bar.vertical .action-item:hover .action-label',
        '.suggest-widget .monaco-highlighted-label .highlight',
        '.monaco-editor .findMatch',
        '.monaco-editor .currentFindMatch'
    ];
    const style = document.createElement('style');
    style.id = 'tamvel-monaco-periwinkle-style';
    const accentVariables = accent ? [
        ':root {',
        '  --tamvel-periwinkle: ' + accent.hex + ';',
        '  --tamvel-periwinkle-soft: rgba(' + accent.rgb + ', 0.18);',
        '  --tamvel-periwinkle-medium: rgba(' + accent.rgb + ', 0.35);',
        '}'
    ] : [];
    style.textContent = accentVariables.concat([
        rowSelectors.join(',\n') + ' {',
        '  background-color: var(--tamvel-periwinkle-soft) !important;',
        '  outline: 1px solid var(--tamvel-periwinkle-medium) !important;',
        '}',
        textSelectors.join(',\n') + ' {',
        '  color: var(--tamvel-periwinkle) !important;',
        '}',
        '.monaco-editor .cursor {',
        '  background-color: var(--tamvel-periwinkle) !important;',
        '  border-color: var(--tamvel-periwinkle) !important;',
        '}',
        '.tamvel-marker-flash {',
        '  background-color: rgba(220, 38, 38, 0.28) !important;',
        '  transition: background-color 1.1s ease-out;',
        '}',
        '.tamvel-reveal-highlight {',
        '  background-color: var(--tamvel-periwinkle-soft) !important;',
        '}'
    ]).join('\n');
    (document.head || document.documentElement).appendChild(style);
})();
