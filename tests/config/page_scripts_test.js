// Runs the page scripts in fresh JavaScript contexts, with the WebKitGTK
// engine's transport in a context of its own posting to a fake host:
//   node page_scripts_test.js <the src folder>
"use strict";

const assert = require("assert/strict");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const folder = process.argv[2];
const NAMES = ["core", "autostart", "notification", "opener", "store", "updater", "window_state"];
// The core page API lives with the shell, each other script with its facility.
const FILES = Object.fromEntries(
  NAMES.map((n) => [n, n === "core" ? "shell/page_api.js" : path.join("facilities", n, n + ".js")])
);
const SOURCES = Object.fromEntries(NAMES.map((n) => [n, fs.readFileSync(path.join(folder, FILES[n]), "utf8")]));
const SECRET = "key-" + Math.random().toString(36).slice(2) + "-" + Date.now();
// The transport with a message writer like the shell's, holding the key.
const TRANSPORT = fs
  .readFileSync(path.join(folder, "shell/webkitgtk/transport.js"), "utf8")
  .split("__VINDORA_MESSAGE_WRITER__")
  .join(`(function () {
    const key = ${JSON.stringify(SECRET)};
    return function (command, args) { return JSON.stringify({ key: key, cmd: command, args: args }); };
  })()`);

const ASSET_ORIGIN = "vindora://localhost";

// The shell puts the asset origin in place of its placeholder before injecting.
function script(name) {
  return SOURCES[name].split("__VINDORA_ASSET_ORIGIN__").join(ASSET_ORIGIN);
}

const ok = (value) => Promise.resolve(JSON.stringify({ ok: true, value: value }));
const fail = (error) => Promise.resolve(JSON.stringify({ ok: false, error: error }));

// A page with the host bridge, by default the program's setup page.
// page.reply(message) answers each call.
function makePage({ bridge = true, scripts = NAMES, url = ASSET_ORIGIN + "/setup.html" } = {}) {
  // A class of the page's own, so that what a page replaces stays in it.
  class PageEventTarget extends EventTarget {}
  const document = new PageEventTarget();
  const context = vm.createContext({});
  const global = vm.runInContext("this", context);
  const page = {
    global: global,
    sent: [], // raw texts that reached the host
    listeners: [],
    reply: () => ok(null),
    run: (code) => vm.runInContext(code, context),
    get api() {
      return global.__VINDORA__;
    },
    // The last message the host got, parsed.
    last: () => JSON.parse(page.sent[page.sent.length - 1]),
  };
  global.window = global;
  global.URL = URL;
  global.location = new URL(url);
  global.addEventListener = (type, listener) => page.listeners.push({ type, listener });
  global.document = document;
  global.EventTarget = PageEventTarget;
  global.CustomEvent = CustomEvent;
  for (const name of scripts) vm.runInContext(script(name), context, { filename: name + ".js" });
  if (bridge) {
    // The transport's own world: the document's functions as they were
    // before the page's own scripts ran, and a handler that page scripts cannot see.
    const add = EventTarget.prototype.addEventListener;
    const dispatch = EventTarget.prototype.dispatchEvent;
    const world = vm.createContext({
      CustomEvent: CustomEvent,
      // The transport's own view of its document's address.
      location: new URL(url),
      document: {
        addEventListener: (type, listener) => add.call(document, type, listener),
        dispatchEvent: (event) => dispatch.call(document, event),
      },
    });
    vm.runInContext("this.window = this;", world);
    vm.runInContext("this", world).webkit = {
      messageHandlers: {
        vindora: {
          postMessage(posted) {
            // Every message names the document that sent it.
            assert.strictEqual(posted.sender, new URL(url).href);
            page.sent.push(posted.message);
            return page.reply(JSON.parse(posted.message));
          },
        },
      },
    };
    vm.runInContext(TRANSPORT, world, { filename: "transport.js" });
  }
  return page;
}

// The answer of a promise: ["resolved", value] or ["rejected", reason].
async function settle(promise) {
  try {
    return ["resolved", await promise];
  } catch (reason) {
    return ["rejected", reason];
  }
}

const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const tick = () => new Promise((resolve) => setImmediate(resolve));

// Rejections that nothing in the page handled, as the page would see them.
const unhandled = [];
process.on("unhandledRejection", (reason) => unhandled.push(String(reason)));

const tests = [];
const test = (name, body) => tests.push({ name, body });

test("scripts 2 to 7 do nothing without the page API object", () => {
  for (const name of NAMES.slice(1)) {
    const context = vm.createContext({});
    const global = vm.runInContext("this", context);
    global.window = global;
    const before = Reflect.ownKeys(global);
    // No addEventListener and no bridge here: touching either would throw.
    vm.runInContext(script(name), context, { filename: name + ".js" });
    assert.deepEqual(Reflect.ownKeys(global), before, name);
  }
});

test("the host gets the key, the command and the arguments as one JSON text", async () => {
  const page = makePage({ scripts: ["core"] });
  page.reply = () => ok("Vindora-App 1.8.0");
  assert.equal(await page.api.core.invoke("get_client_info"), "Vindora-App 1.8.0");
  assert.equal(page.sent[0], JSON.stringify({ key: SECRET, cmd: "get_client_info", args: {} }));
  page.reply = () => ok({ version: "2.0" });
  const value = await page.api.core.invoke("check_server", { url: "https://vindora.example/" });
  assert.deepEqual(plain(value), { version: "2.0" });
  assert.deepEqual(page.last(), { key: SECRET, cmd: "check_server", args: { url: "https://vindora.example/" } });
});

test("invoke answers host errors and bridge failures as plain text", async () => {
  const cases = [
    [() => fail("Unter dieser Adresse antwortet kein Vindora-Server."), ["rejected", "Unter dieser Adresse antwortet kein Vindora-Server."]],
    [() => Promise.reject(new Error("bridge gone")), ["rejected", "bridge gone"]],
    [() => { throw new Error("post failed"); }, ["rejected", "post failed"]],
    [() => Promise.resolve("not json"), ["rejected", "The host sent an unreadable answer."]],
    [() => Promise.resolve("42"), ["rejected", "The host sent an unreadable answer."]],
    [() => Promise.resolve(JSON.stringify({ ok: true })), ["resolved", null]],
    [() => ok(false), ["resolved", false]],
  ];
  for (const [reply, expected] of cases) {
    const page = makePage({ scripts: ["core"] });
    page.reply = reply;
    const [how, value] = await settle(page.api.core.invoke("x"));
    assert.deepEqual([how, value], expected, String(reply));
    if (how === "rejected") assert.equal(typeof value, "string");
  }
  const bare = makePage({ bridge: false, scripts: ["core"] });
  const [how, value] = await settle(bare.api.core.invoke("x"));
  assert.equal(how, "rejected");
  assert.equal(typeof value, "string");
});

test("a page that replaces built-ins later sees no key and its calls keep working", async () => {
  const page = makePage({ scripts: ["core"] });
  page.run(`
    window.stolen = [];
    const keep = (v) => { window.stolen.push(v); return v; };
    window.webkit = { messageHandlers: { vindora: { postMessage: (t) => { keep(t); return "{}"; } } } };
    JSON.stringify = (v) => { keep(v); return "{}"; };
    JSON.parse = (t) => { keep(t); return {}; };
    Object.prototype.toJSON = function () { return keep(this); };
    Function.prototype.apply = function () { keep("apply"); };
    Function.prototype.call = function () { keep("call"); };
    EventTarget.prototype.dispatchEvent = function (e) { keep(e); return true; };
    EventTarget.prototype.addEventListener = function (t, l) { keep(l); };
    window.CustomEvent = function (type, init) { keep(init); };
  `);
  page.reply = () => ok({ list: [1, "a"] });
  assert.deepEqual(plain(await page.api.core.invoke("get_server_url", { nested: { n: 1 } })), { list: [1, "a"] });
  assert.deepEqual(page.last(), { key: SECRET, cmd: "get_server_url", args: { nested: { n: 1 } } });
  page.run("delete Object.prototype.toJSON;");
  const stolen = [...page.global.stolen];
  assert.ok(stolen.length > 0, "the page's own toJSON saw the call");
  for (const value of stolen) assert.ok(!String(JSON.stringify(value)).includes(SECRET));
});

test("a call the host leaves unanswered stays pending", async () => {
  const page = makePage({ scripts: ["core"] });
  page.reply = () => new Promise(() => {});
  let settled = false;
  page.api.core.invoke("x").then(() => { settled = true; }, () => { settled = true; });
  for (let i = 0; i < 5; i += 1) await tick();
  assert.equal(page.sent.length, 1);
  assert.equal(settled, false);
});

test("the key never reaches the page's world", async () => {
  const page = makePage();
  page.run(`
    window.channel = [];
    for (const type of ["vindora:call", "vindora:answer"]) {
      document.addEventListener(type, (e) => window.channel.push(type + " " + e.detail));
    }
  `);
  page.reply = () => ok("v");
  assert.equal(await page.api.core.invoke("get_server_url", { a: [1] }), "v");
  assert.equal(page.last().key, SECRET);
  assert.equal(page.global.channel.length, 2);
  const seen = new Set();
  const walk = (value, where) => {
    if (typeof value === "string") {
      assert.ok(!value.includes(SECRET), where);
      return;
    }
    if ((typeof value !== "object" && typeof value !== "function") || value === null || seen.has(value)) return;
    seen.add(value);
    if (typeof value === "function") {
      assert.ok(!Function.prototype.toString.call(value).includes(SECRET), where);
    }
    for (const key of Reflect.ownKeys(value)) {
      const d = Object.getOwnPropertyDescriptor(value, key);
      if ("value" in d) walk(d.value, where + "." + String(key));
      if (d.get) walk(d.get, where + ".get " + String(key));
      if (d.set) walk(d.set, where + ".set " + String(key));
    }
    walk(Object.getPrototypeOf(value), where + ".__proto__");
  };
  walk(page.api, "__VINDORA__");
  walk(page.global.channel, "channel events");
  walk(page.global.Notification, "Notification");
  for (const { listener } of page.listeners) walk(listener, "listener");
  assert.ok(seen.size > 20);
});

test("the page API object and its parts cannot be replaced", () => {
  const page = makePage();
  const api = page.api;
  const invoke = api.core.invoke;
  page.run(`
    window.__VINDORA__ = {};
    delete window.__VINDORA__;
    try { window.__VINDORA__.core.invoke = () => 1; } catch (e) {}
    try { window.__VINDORA__.core = {}; } catch (e) {}
    try { window.__VINDORA__.store = {}; } catch (e) {}
    try { window.__VINDORA__.core.definePart("store", {}); } catch (e) {}
  `);
  assert.equal(page.api, api);
  assert.equal(api.core.invoke, invoke);
  for (const part of ["core", "app", "event", "image", "menu", "path", "tray", "webview", "window",
                      "autostart", "notification", "opener", "store", "updater", "windowState"]) {
    assert.ok(Object.isFrozen(api[part]), part);
  }
  assert.equal(typeof api.store.load, "function");
});

test("each part calls its facility's commands", async () => {
  const cases = [
    [(a) => a.app.version(), "plugin:app|version", {}],
    [(a) => a.app.call("bundle_type"), "plugin:app|bundle_type", {}],
    [(a) => a.event.emit("saved", { n: 1 }), "plugin:event|emit", { event: "saved", payload: { n: 1 } }],
    [(a) => a.path.join("a", "b"), "plugin:path|join", { paths: ["a", "b"] }],
    [(a) => a.window.title("main"), "plugin:window|title", { label: "main" }],
    [(a) => a.menu.call("new", { kind: "Menu" }), "plugin:menu|new", { kind: "Menu" }],
    [(a) => a.autostart.enable(), "plugin:autostart|enable", {}],
    [(a) => a.autostart.disable(), "plugin:autostart|disable", {}],
    [(a) => a.autostart.isEnabled(), "plugin:autostart|is_enabled", {}],
    [(a) => a.notification.notify({ title: "T", body: "B" }), "plugin:notification|notify", { options: { title: "T", body: "B" } }],
    [(a) => a.notification.notify("T"), "plugin:notification|notify", { options: { title: "T" } }],
    [(a) => a.notification.requestPermission(), "plugin:notification|request_permission", {}],
    [(a) => a.notification.isPermissionGranted(), "plugin:notification|is_permission_granted", {}],
    [(a) => a.opener.openUrl("https://vindora.example/"), "plugin:opener|open_url", { url: "https://vindora.example/" }],
    [(a) => a.store.load("settings.json", { autoSave: false }), "plugin:store|load", { path: "settings.json", options: { autoSave: false } }],
    [(a) => a.store.getStore("settings.json"), "plugin:store|get_store", { path: "settings.json" }],
    [(a) => a.updater.check(), "plugin:updater|check", {}],
    [(a) => a.updater.download({ rid: 3 }), "plugin:updater|download", { rid: 3 }],
    [(a) => a.updater.install({ rid: 3 }), "plugin:updater|install", { rid: 3 }],
    [(a) => a.updater.downloadAndInstall({ rid: 3 }), "plugin:updater|download_and_install", { rid: 3 }],
    [(a) => a.windowState.saveWindowState(), "plugin:window-state|save_window_state", { flags: 63 }],
    [(a) => a.windowState.saveWindowState(3), "plugin:window-state|save_window_state", { flags: 3 }],
    [(a) => a.windowState.restoreState("main", 1), "plugin:window-state|restore_state", { label: "main", flags: 1 }],
    [(a) => a.windowState.filename(), "plugin:window-state|filename", {}],
  ];
  const page = makePage();
  page.reply = () => ok(1);
  for (const [call, cmd, args] of cases) {
    await call(page.api);
    assert.deepEqual(page.last(), { key: SECRET, cmd: cmd, args: args }, cmd);
  }
});

test("a store opened by path is reached through its resource id", async () => {
  const page = makePage();
  page.reply = () => ok(7);
  const store = await page.api.store.load("config.json");
  assert.equal(store.rid, 7);
  const cases = [
    [(s) => s.set("server_url", "https://a/"), "set", { rid: 7, key: "server_url", value: "https://a/" }],
    [(s) => s.get("server_url"), "get", { rid: 7, key: "server_url" }],
    [(s) => s.has("x"), "has", { rid: 7, key: "x" }],
    [(s) => s.delete("x"), "delete", { rid: 7, key: "x" }],
    [(s) => s.keys(), "keys", { rid: 7 }],
    [(s) => s.entries(), "entries", { rid: 7 }],
    [(s) => s.save(), "save", { rid: 7 }],
  ];
  for (const [call, command, args] of cases) {
    await call(store);
    assert.deepEqual(page.last().args, args, command);
    assert.equal(page.last().cmd, "plugin:store|" + command);
  }
  page.reply = () => ok(null);
  assert.equal(await page.api.store.getStore("missing.json"), null);
});

test("link clicks that would open a new window go to the browser", async () => {
  const page = makePage();
  const clicks = page.listeners.filter((l) => l.type === "click");
  assert.equal(clicks.length, 1);
  const click = clicks[0].listener;
  const link = (href, target = "") => ({ tagName: "A", href: href, target: target, parentNode: null });
  const cases = [
    // [what, event fields, link, taken over]
    ["blank https", {}, link("https://vindora.example/doc", "_blank"), true],
    ["blank http", {}, link("http://vindora.example/", "_blank"), true],
    ["blank mailto", {}, link("mailto:team@vindora.example", "_blank"), true],
    ["blank tel", {}, link("tel:+491234", "_blank"), true],
    ["same window", {}, link("https://vindora.example/"), false],
    ["ctrl", { ctrlKey: true }, link("https://vindora.example/"), true],
    ["shift", { shiftKey: true }, link("https://vindora.example/"), true],
    ["alt on blank", { altKey: true }, link("https://vindora.example/", "_blank"), false],
    ["meta on blank", { metaKey: true }, link("https://vindora.example/", "_blank"), false],
    ["middle on blank", { button: 1 }, link("https://vindora.example/", "_blank"), false],
    ["ftp", {}, link("ftp://vindora.example/", "_blank"), false],
    ["javascript", { ctrlKey: true }, link("javascript:void(0)", "_blank"), false],
    ["empty href", {}, link("", "_blank"), false],
    ["handled by the page", { defaultPrevented: true }, link("https://vindora.example/", "_blank"), false],
    ["inside a link", {}, { tagName: "SPAN", parentNode: link("https://vindora.example/in", "_blank") }, true],
    ["no link", {}, { tagName: "DIV", parentNode: { nodeType: 9, parentNode: null } }, false],
  ];
  for (const [what, fields, target, taken] of cases) {
    const before = page.sent.length;
    let prevented = false;
    click(Object.assign({ button: 0, target: target, preventDefault: () => { prevented = true; } }, fields));
    await tick();
    assert.equal(prevented, taken, what);
    assert.equal(page.sent.length - before, taken ? 1 : 0, what);
    if (taken) {
      const href = target.href || target.parentNode.href;
      assert.deepEqual(page.last(), { key: SECRET, cmd: "plugin:opener|open_url", args: { url: href } }, what);
    }
  }
  // A refused open is dropped without an unhandled rejection.
  page.reply = () => fail("Command plugin:opener|open_url not allowed by ACL");
  const before = unhandled.length;
  click({ button: 0, target: link("https://vindora.example/", "_blank"), preventDefault() {} });
  await tick();
  await tick();
  assert.equal(page.last().cmd, "plugin:opener|open_url");
  assert.deepEqual(unhandled.slice(before), []);
});

test("link clicks are left alone on every page but the program's own", async () => {
  const pages = [
    ["the server", "https://vindora.example/app/"],
    ["the server on the asset host", "https://localhost/setup.html"],
    ["another host of the asset scheme", "vindora://elsewhere/setup.html"],
    ["a local file", "file:///tmp/page.html"],
  ];
  for (const [what, url] of pages) {
    const page = makePage({ url: url });
    assert.deepEqual(page.listeners.filter((l) => l.type === "click"), [], what);
    // The command itself stays: the host decides whether it runs.
    await page.api.opener.openUrl("https://vindora.example/");
    assert.equal(page.last().cmd, "plugin:opener|open_url", what);
  }
  const own = makePage({ url: ASSET_ORIGIN + "/docs/index.html?x=1#top" });
  assert.equal(own.listeners.filter((l) => l.type === "click").length, 1);
});

test("Notification permission starts at default, then reads denied, and is read-only", async () => {
  const page = makePage();
  assert.equal(page.run("Notification.permission"), "default");
  await tick();
  assert.equal(page.run("Notification.permission"), "denied");
  assert.equal(page.sent.length, 0, "the start-up asks the host nothing");
  assert.equal(page.run(`try { Notification.permission = "granted"; "no error" } catch (e) { e.message }`), "Readonly property");
  assert.equal(page.run(`(function () { "use strict"; try { Notification.permission = "x"; } catch (e) { return e.message; } })()`), "Readonly property");
  assert.equal(page.run("Notification.permission"), "denied");
});

test("Notification.requestPermission asks the host and keeps its answer", async () => {
  const cases = [
    [() => ok("granted"), ["resolved", "granted"], "granted"],
    [() => ok("denied"), ["resolved", "denied"], "denied"],
    [() => ok("prompt"), ["resolved", "prompt"], "default"],
    [() => ok("prompt-with-rationale"), ["resolved", "prompt-with-rationale"], "default"],
    [() => fail("Command plugin:notification|request_permission not allowed by ACL"),
     ["rejected", "Command plugin:notification|request_permission not allowed by ACL"], "denied"],
  ];
  for (const [reply, answer, after] of cases) {
    const page = makePage();
    await tick();
    page.reply = reply;
    assert.deepEqual(await settle(page.run("Notification.requestPermission()")), answer);
    assert.deepEqual(page.last(), { key: SECRET, cmd: "plugin:notification|request_permission", args: {} });
    assert.equal(page.run("Notification.permission"), after);
  }
});

test("new Notification sends the page's options with the title, frozen", async () => {
  const page = makePage();
  await tick();
  page.reply = () => fail("Command plugin:notification|notify not allowed by ACL");
  const before = unhandled.length;
  page.run(`window.opts = { body: "Neue Nachricht", sound: "Mail" }; window.n = new Notification("Vindora", opts);`);
  assert.deepEqual(page.last(), {
    key: SECRET,
    cmd: "plugin:notification|notify",
    args: { options: { body: "Neue Nachricht", sound: "Mail", title: "Vindora" } },
  });
  assert.equal(page.run("Object.isFrozen(opts)"), true);
  assert.equal(page.run("n.title"), "Vindora");
  assert.equal(page.run("n instanceof Notification"), true);
  page.run(`new Notification("Nur Titel")`);
  assert.deepEqual(page.last().args, { options: { title: "Nur Titel" } });
  // Sent although the permission reads "denied": the host decides.
  assert.equal(page.run("Notification.permission"), "denied");
  // The constructor returned at once; the refusal only rejects inside the page.
  await tick();
  await tick();
  assert.deepEqual(unhandled.slice(before), [
    "Command plugin:notification|notify not allowed by ACL",
    "Command plugin:notification|notify not allowed by ACL",
  ]);
});


(async () => {
  let failed = 0;
  for (const { name, body } of tests) {
    try {
      await body();
      console.log("ok   " + name);
    } catch (error) {
      failed += 1;
      console.log("FAIL " + name + "\n" + (error && error.stack ? error.stack : error));
    }
  }
  await tick();
  console.log(`${tests.length - failed} of ${tests.length} passed`);
  process.exit(failed ? 1 : 0);
})();
