// Core page API: window.__VINDORA__ with the command call and the parts for
// the shell's core facilities. Runs first, at the start of every document.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VINDORA__")) return;

  // Everything the bridge relies on is taken now, before any page script
  // runs, so a page cannot replace it later and see the bridge key.
  const key = "__VINDORA_BRIDGE_KEY__";
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const NativePromise = Promise;
  const promiseThen = Promise.prototype.then;
  const toText = String;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const transport = handlers && handlers.vindora;
  const post = transport ? transport.postMessage : null;

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }

  function invoke(command, args = {}) {
    return new NativePromise(function (resolve, reject) {
      if (typeof post !== "function") {
        reject("The host bridge is not available.");
        return;
      }
      let text;
      try {
        text = stringify({ key: key, cmd: toText(command), args: args });
      } catch (error) {
        reject(errorText(error));
        return;
      }
      let reply;
      try {
        reply = apply(post, transport, [text]);
      } catch (error) {
        reject(errorText(error));
        return;
      }
      apply(promiseThen, NativePromise.resolve(reply), [
        function (answer) {
          let envelope = answer;
          if (typeof answer === "string") {
            try {
              envelope = parse(answer);
            } catch (error) {
              reject("The host sent an unreadable answer.");
              return;
            }
          }
          if (envelope === null || typeof envelope !== "object") {
            reject("The host sent an unreadable answer.");
          } else if (envelope.ok === true) {
            resolve(envelope.value === undefined ? null : envelope.value);
          } else {
            reject(typeof envelope.error === "string" ? envelope.error : toText(envelope.error));
          }
        },
        function (error) {
          reject(errorText(error));
        },
      ]);
    });
  }

  function plugin(facility, command, args) {
    return invoke("plugin:" + facility + "|" + command, args === undefined ? {} : args);
  }

  // A part of the API: `call(command, args)` plus named wrappers.
  function part(facility, named) {
    const body = {
      call: function (command, args) {
        return plugin(facility, command, args);
      },
    };
    for (const name of Object.keys(named)) body[name] = named[name];
    return body;
  }

  const api = {};
  function definePart(name, value) {
    defineProperty(api, name, { value: freeze(value), enumerable: true, writable: false, configurable: false });
  }

  definePart("core", { invoke: invoke, plugin: plugin, definePart: definePart });

  definePart("app", part("app", {
    name: () => plugin("app", "name"),
    version: () => plugin("app", "version"),
    identifier: () => plugin("app", "identifier"),
  }));

  definePart("event", part("event", {
    emit: (event, payload) => plugin("event", "emit", { event: event, payload: payload }),
    emitTo: (target, event, payload) =>
      plugin("event", "emit_to", { target: target, event: event, payload: payload }),
  }));

  definePart("image", part("image", {
    size: (rid) => plugin("image", "size", { rid: rid }),
  }));

  definePart("menu", part("menu", {}));

  definePart("path", part("path", {
    basename: (path, ext) => plugin("path", "basename", { path: path, ext: ext }),
    dirname: (path) => plugin("path", "dirname", { path: path }),
    extname: (path) => plugin("path", "extname", { path: path }),
    isAbsolute: (path) => plugin("path", "is_absolute", { path: path }),
    join: (...paths) => plugin("path", "join", { paths: paths }),
    normalize: (path) => plugin("path", "normalize", { path: path }),
    resolve: (...paths) => plugin("path", "resolve", { paths: paths }),
  }));

  definePart("tray", part("tray", {
    getById: (id) => plugin("tray", "get_by_id", { id: id }),
    setTooltip: (rid, tooltip) => plugin("tray", "set_tooltip", { rid: rid, tooltip: tooltip }),
  }));

  definePart("webview", part("webview", {
    getAllWebviews: () => plugin("webview", "get_all_webviews"),
  }));

  definePart("window", part("window", {
    getAllWindows: () => plugin("window", "get_all_windows"),
    title: (label) => plugin("window", "title", { label: label }),
    isVisible: (label) => plugin("window", "is_visible", { label: label }),
    isMaximized: (label) => plugin("window", "is_maximized", { label: label }),
    scaleFactor: (label) => plugin("window", "scale_factor", { label: label }),
  }));

  defineProperty(window, "__VINDORA__", { value: api, enumerable: false, writable: false, configurable: false });
})();
