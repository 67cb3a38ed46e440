// The page bridge's transport. It runs at the start of every document of the
// top frame, in a script world of the engine's own: page scripts cannot reach
// this world, its message handler or the message writer with the run's key,
// and the built-ins used here are this world's, out of their reach too.
//
// The page API in the page's world asks for a call with a cancelable
// "vindora:call" event on the document, its detail the JSON text
// {"id", "cmd", "args"}; the transport takes it (cancels it), posts
// {sender, message}: its own document's address at this moment, read here
// where no page script can change what location.href answers, and the
// writer's message. It sends the host's answer back as a "vindora:answer"
// event: {"id", "answer"} with the host's answer text, or {"id", "failure"}
// when posting failed. A call the host leaves unanswered stays unanswered.
(function () {
  "use strict";
  const write = __VINDORA_MESSAGE_WRITER__;
  const handler = window.webkit.messageHandlers.vindora;
  const channel = document;

  function answer(reply) {
    channel.dispatchEvent(new CustomEvent("vindora:answer", { detail: JSON.stringify(reply) }));
  }

  function failureText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  channel.addEventListener("vindora:call", function (event) {
    let call;
    try {
      // Only text is taken: an object from the page's world would be cloned
      // by its own getters.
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
    const id = call.id;
    let reply;
    try {
      const message = write(call.cmd, call.args === undefined ? {} : call.args);
      reply = handler.postMessage({ sender: location.href, message: message });
    } catch (error) {
      answer({ id: id, failure: failureText(error) });
      return;
    }
    Promise.resolve(reply).then(
      function (text) {
        answer({ id: id, answer: text });
      },
      function (error) {
        answer({ id: id, failure: failureText(error) });
      }
    );
  });
})();
