// The page bridge's transport on Windows. It runs at the start of every
// document of the top frame, in the page's own world: the runtime has no
// script world of the host's. So the rights of a call never rest on this
// script: they come from the address of the document that posted it, as the
// runtime reports it, under the command authority.
//
// The page API asks for a call with a cancelable "vindora:call" event on the
// document, its detail the JSON text {"id", "cmd", "args"}; the transport
// takes it (cancels it), posts {"id", "message"} with the writer's message,
// and sends the host's answer back as a "vindora:answer" event: {"id",
// "answer"} with the host's answer text, or {"id", "failure"} when posting
// failed. A call the host leaves unanswered stays unanswered.
(function () {
  "use strict";
  if (window !== window.top) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const write = __VINDORA_MESSAGE_WRITER__;
  const channel = document;

  function answer(reply) {
    channel.dispatchEvent(new CustomEvent("vindora:answer", { detail: JSON.stringify(reply) }));
  }

  function failureText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  webview.addEventListener("message", function (event) {
    const reply = event.data;
    if (reply === null || typeof reply !== "object" || !Number.isSafeInteger(reply.id)) return;
    if (typeof reply.answer !== "string") return;
    answer({ id: reply.id, answer: reply.answer });
  });

  channel.addEventListener("vindora:call", function (event) {
    let call;
    try {
      const text = event.detail;
      if (typeof text !== "string") return;
      call = JSON.parse(text);
    } catch (error) {
      return;
    }
    if (call === null || typeof call !== "object" || !Number.isSafeInteger(call.id) || typeof call.cmd !== "string") {
      return;
    }
    event.preventDefault();
    try {
      webview.postMessage(JSON.stringify({ id: call.id, message: write(call.cmd, call.args === undefined ? {} : call.args) }));
    } catch (error) {
      answer({ id: call.id, failure: failureText(error) });
    }
  });
})();
