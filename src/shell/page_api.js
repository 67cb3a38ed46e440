// Core page API: window.__VINDORA__ with the command call and the parts for
// the shell's core facilities. Runs first, at the start of every document.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VINDORA__")) return;

  // The bridge key never comes into the page's world: the engine's
  // transport, which page scripts cannot reach, takes each call from a
  // "vindora:call" event on the document, adds the key and answers with a
  // "vindora:answer" event (WindowSpec in shell/backend.hpp). Everything
  // used here is taken now, before any page script runs, so that a page
  // replacing built-ins later cannot break its calls.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const create = Object.create;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const NativePromise = Promise;
  const NativeCustomEvent = CustomEvent;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const toText = String;
  const channel = document;

  // Calls waiting for their answer, by id; no prototype for a page to reach.
  const pending = create(null);
  let nextId = 1;

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }

  function settle(call, answer) {
    let envelope = answer;
    if (typeof answer === "string") {
      try {
        envelope = parse(answer);
      } catch (error) {
        call.reject("The host sent an unreadable answer.");
        return;
      }
    }
    if (envelope === null || typeof envelope !== "object") {
      call.reject("The host sent an unreadable answer.");
    } else if (envelope.ok === true) {
      call.resolve(envelope.value === undefined ? null : envelope.value);
    } else {
      call.reject(typeof envelope.error === "string" ? envelope.error : toText(envelope.error));
    }
  }

  apply(listen, channel, ["vindora:answer", function (event) {
    let reply;
    try {
      reply = parse(apply(detailOf, event, []));
    } catch (error) {
      return;
    }
    if (reply === null || typeof reply !== "object") return;
    const id = reply.id;
    const call = pending[id];
    if (call === undefined) return;
    delete pending[id];
    if (typeof reply.failure === "string") {
      call.reject(reply.failure);
    } else {
      settle(call, reply.answer);
    }
  }]);

  function invoke(command, args = {}) {
    return new NativePromise(function (resolve, reject) {
      const id = nextId++;
      let text;
      try {
        text = stringify({ id: id, cmd: toText(command), args: args });
      } catch (error) {
        reject(errorText(error));
        return;
      }
      const init = create(null);
      init.detail = text;
      init.cancelable = true;
      const call = create(null);
      call.resolve = resolve;
      call.reject = reject;
      pending[id] = call;
      let taken;
      try {
        taken = !apply(dispatch, channel, [new NativeCustomEvent("vindora:call", init)]);
      } catch (error) {
        delete pending[id];
        reject(errorText(error));
        return;
      }
      if (!taken) {
        delete pending[id];
        reject("The host bridge is not available.");
      }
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
