// Settings store part of the page API: stores are opened by path and then
// reached through their resource id.
(function () {
  "use strict";
  const api = window.__VINDORA__;
  if (!api || !api.core) return;
  const plugin = api.core.plugin;

  function store(rid) {
    const call = (command, args) => plugin("store", command, Object.assign({ rid: rid }, args));
    return Object.freeze({
      rid: rid,
      set: (key, value) => call("set", { key: key, value: value }),
      get: (key) => call("get", { key: key }),
      has: (key) => call("has", { key: key }),
      delete: (key) => call("delete", { key: key }),
      clear: () => call("clear"),
      reset: () => call("reset"),
      keys: () => call("keys"),
      values: () => call("values"),
      entries: () => call("entries"),
      length: () => call("length"),
      reload: () => call("reload"),
      save: () => call("save"),
    });
  }

  api.core.definePart("store", {
    load: (path, options) => plugin("store", "load", { path: path, options: options }).then(store),
    getStore: (path) =>
      plugin("store", "get_store", { path: path }).then((rid) => (rid === null || rid === undefined ? null : store(rid))),
  });
})();
