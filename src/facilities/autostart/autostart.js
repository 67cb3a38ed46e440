// Autostart part of the page API.
(function () {
  "use strict";
  const api = window.__VINDORA__;
  if (!api || !api.core) return;
  const plugin = api.core.plugin;
  api.core.definePart("autostart", {
    enable: () => plugin("autostart", "enable"),
    disable: () => plugin("autostart", "disable"),
    isEnabled: () => plugin("autostart", "is_enabled"),
  });
})();
