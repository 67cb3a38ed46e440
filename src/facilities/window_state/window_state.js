// Window-state part of the page API.
(function () {
  "use strict";
  const api = window.__VINDORA__;
  if (!api || !api.core) return;
  const plugin = api.core.plugin;
  const StateFlags = Object.freeze({
    SIZE: 1,
    POSITION: 2,
    MAXIMIZED: 4,
    VISIBLE: 8,
    DECORATIONS: 16,
    FULLSCREEN: 32,
    ALL: 63,
  });
  api.core.definePart("windowState", {
    StateFlags: StateFlags,
    saveWindowState: (flags = StateFlags.ALL) => plugin("window-state", "save_window_state", { flags: flags }),
    restoreState: (label, flags = StateFlags.ALL) =>
      plugin("window-state", "restore_state", { label: label, flags: flags }),
    filename: () => plugin("window-state", "filename"),
  });
})();
