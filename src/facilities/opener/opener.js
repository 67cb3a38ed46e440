// Browser opener part of the page API, and on the program's own pages the
// takeover of link clicks that would open a new window: those links open in
// the default browser instead. Other pages may not open addresses, so their
// clicks are left to the host's new-window handling.
(function () {
  "use strict";
  const api = window.__VINDORA__;
  if (!api || !api.core) return;
  const plugin = api.core.plugin;
  const NativeURL = typeof URL === "function" ? URL : null;
  const external = ["http:", "https:", "mailto:", "tel:"];
  // The shell puts the origin of the program's own pages here.
  const ownOrigin = "__VINDORA_ASSET_ORIGIN__";

  const openUrl = (url) => plugin("opener", "open_url", { url: url });
  api.core.definePart("opener", { openUrl: openUrl });

  const here = window.location;
  if (!here || here.protocol + "//" + here.host !== ownOrigin) return;

  function linkOf(node) {
    for (; node; node = node.parentNode) {
      if (typeof node.tagName === "string" && node.tagName.toLowerCase() === "a" && typeof node.href === "string") {
        return node;
      }
    }
    return null;
  }

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented) return;
    const link = linkOf(event.target);
    if (!link || !link.href) return;
    const plainPrimary = event.button === 0 && !event.altKey && !event.metaKey;
    if (!((plainPrimary && link.target === "_blank") || event.ctrlKey || event.shiftKey)) return;
    let protocol;
    try {
      protocol = new NativeURL(link.href).protocol;
    } catch (error) {
      return;
    }
    if (external.indexOf(protocol) < 0) return;
    event.preventDefault();
    openUrl(link.href).catch(function () {});
  });
})();
