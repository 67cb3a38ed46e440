// Updater part of the page API.
(function () {
  "use strict";
  const api = window.__VINDORA__;
  if (!api || !api.core) return;
  const plugin = api.core.plugin;
  api.core.definePart("updater", {
    check: (options) => plugin("updater", "check", options || {}),
    download: (args) => plugin("updater", "download", args || {}),
    install: (args) => plugin("updater", "install", args || {}),
    downloadAndInstall: (args) => plugin("updater", "download_and_install", args || {}),
  });
})();
