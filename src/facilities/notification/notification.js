// Notification part of the page API, and the page's Notification object,
// which sends notifications through the host.
(function () {
  "use strict";
  const api = window.__VINDORA__;
  if (!api || !api.core) return;
  const plugin = api.core.plugin;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;

  const notify = (options) =>
    plugin("notification", "notify", { options: typeof options === "string" ? { title: options } : options });
  const requestPermission = () => plugin("notification", "request_permission");
  const isPermissionGranted = () => plugin("notification", "is_permission_granted");
  api.core.definePart("notification", {
    notify: notify,
    requestPermission: requestPermission,
    isPermissionGranted: isPermissionGranted,
  });

  let permission = "default";
  const Base = typeof EventTarget === "function" ? EventTarget : Object;

  class Notification extends Base {
    constructor(title, options) {
      super();
      const sent = options !== null && typeof options === "object" ? options : {};
      sent.title = title;
      freeze(sent);
      // Sent without looking at the permission; a refusal stays inside the promise.
      notify(sent);
      this.title = title;
      this.body = typeof sent.body === "string" ? sent.body : "";
    }

    close() {}

    static requestPermission() {
      return requestPermission().then(function (answer) {
        permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
        return answer;
      });
    }
  }

  defineProperty(Notification, "permission", {
    enumerable: true,
    configurable: false,
    get: () => permission,
    set: () => {
      throw new Error("Readonly property");
    },
  });

  defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });

  // Start-up: the host grants on request only, so nothing is asked here.
  Promise.resolve().then(function () {
    if (permission === "default") permission = "denied";
  });
})();
