(function () {
  var root = document.documentElement;
  var storageKey = "tamvel-theme";
  var controlSelector = '[data-theme-toggle], #theme-toggle, .theme-toggle, [id*="theme" i][id*="toggle" i], button[aria-label*="theme" i], [data-tamvel-theme-connected="true"]';

  function controls() {
    return Array.prototype.slice.call(document.querySelectorAll(controlSelector));
  }

  function savedTheme() {
    try {
      return window.localStorage.getItem(storageKey);
    } catch (error) {
      return null;
    }
  }

  function storeTheme(theme) {
    try {
      window.localStorage.setItem(storageKey, theme);
    } catch (error) {
      return;
    }
  }

  function applyTheme(theme) {
    var dark = theme === "dark";
    root.setAttribute("data-theme", theme);
    root.classList.toggle("dark", dark);
    root.style.colorScheme = theme;
    controls().forEach(function (control) {
      control.setAttribute("aria-pressed", dark ? "true" : "false");
      control.setAttribute("aria-label", dark ? "Switch to light mode" : "Switch to dark mode");
    });
  }

  function toggleTheme() {
    var next = root.getAttribute("data-theme") === "dark" ? "light" : "dark";
    storeTheme(next);
    applyTheme(next);
  }

  function connectControls() {
    controls().forEach(function (control) {
      if (control.dataset.tamvelThemeConnected === "true") {
        return;
      }
      control.dataset.tamvelThemeConnected = "true";
      control.addEventListener("click", toggleTheme);
    });
  }

  function start() {
    connectControls();
    applyTheme(root.getAttribute("data-theme") || "dark");
  }

  connectControls();
  applyTheme(savedTheme() || "dark");
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start, { once: true });
  } else {
    start();
  }
})();
