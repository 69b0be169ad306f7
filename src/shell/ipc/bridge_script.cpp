/*
 * Builds the JavaScript that links the page with the native side: a script that sets up the bridge
 * in the page, and a function body that hands events to it. Calls go out through the message
 * handler, and the reply is settled into a parsed value or a Blob, with pieces fetched when the
 * reply names them instead of holding the answer. Events come the other way: the function body
 * looks up the receiver that the script left on window and passes it the batch, so the script has
 * to have run in that page first.
 */
#include "shell/ipc/bridge_script.h"

#include <nlohmann/json.hpp>

namespace corvana::shell {

// In the script, call() posts a request and passes the reply to settle or settleAsBlob. After a
// mark other than '=' or '!', the rest is id and count: 7:3 means answer 7 in pieces 0, 1 and 2.
// settle asks for them in turn and parses only the joined text, as one piece alone need not be
// valid JSON. settleAsBlob runs at most two loops over a shared `next`; no await stands between
// its test and its increment, so no index is fetched twice, and storing by index keeps the order
// whichever fetch ends first.
std::string bridge_script(std::string_view answers_url, std::string_view key) {
  // Replies are marked texts (see ipc_envelope.h). Failures reject with {code, message}, never an
  // Error: the page matches the code and shows the message unchanged, and the failure reads as its
  // message wherever it is made text.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__corvana) return;
  const handler = window.webkit.messageHandlers.corvana;
  const origin = window.location.origin;
  const key = __KEY__;
  const post = (message) => handler.postMessage(JSON.stringify({ ...message, key }));
  // Where the app's scheme serves the pieces of long answers: id "/" index follows.
  const answersAt = __ANSWERS_URL__;
  const text = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  const failure = (code, message) => Object.freeze({ code, message, toString: () => message });
  // What the bridge itself ran into (a refused call, a page that went away, a lost piece) has no
  // code of a command's own.
  const asFailure = (error) =>
    error !== null && typeof error === 'object' && typeof error.code === 'string' ? error : failure('internal', text(error));
  const failed = (rest) => {
    const { code, message } = JSON.parse(rest);
    return failure(code, message);
  };

  async function settle(reply) {
    const mark = reply.charAt(0);
    const rest = reply.slice(1);
    if (mark === '=') return JSON.parse(rest);
    if (mark === '!') throw failed(rest);
    const [id, count] = rest.split(':').map(Number);
    const parts = [];
    for (let index = 0; index < count; index++) parts.push(await post({ kind: 'piece', origin, id, index }));
    return JSON.parse(parts.join(''));
  }

  async function call(name, args, settleWith) {
    let reply;
    try {
      reply = await post({ kind: 'call', origin, name: String(name), args: args ?? {} });
    } catch (error) {
      throw asFailure(error);
    }
    try {
      return await settleWith(reply);
    } catch (error) {
      throw asFailure(error);
    }
  }

  const invoke = (name, args) => call(name, args, settle);

  // Pieces in flight keep the native side answering the next ones while this page takes the last.
  // Each response the web process makes a Blob of takes a task of the page's main thread: for a
  // recording's 95 MB, two at a time kept the page's longest frame gap at 80-115 ms where six gave
  // 190-280 ms and twelve 190-470 ms, the hand-off no slower.
  const piecesInFlight = 2;

  // The answer's JSON text as a Blob, never parsed nor made a string: each piece of a long answer is
  // fetched from the app's scheme, whose response WebKit turns into a Blob without any JavaScript
  // string or serialized reply in between, where script-message replies made a JavaScript string of
  // each piece in both processes. For a recording's 95 MB the web process rose by 15-25 MB instead
  // of about 120 MB, the hand-off no slower. After a failed piece the others are still fetched,
  // which lets the native side drop the answer.
  async function settleAsBlob(reply) {
    const mark = reply.charAt(0);
    const rest = reply.slice(1);
    if (mark === '=') return new Blob([rest]);
    if (mark === '!') throw failed(rest);
    const [id, count] = rest.split(':').map(Number);
    const blobs = new Array(count);
    let next = 0;
    const fetchPieces = async () => {
      while (next < count) {
        const index = next++;
        const response = await fetch(`${answersAt}${id}/${index}?key=${key}`, { cache: 'no-store' });
        if (!response.ok) throw await response.text();
        blobs[index] = await response.blob();
      }
    };
    await Promise.all(Array.from({ length: Math.min(piecesInFlight, count) }, fetchPieces));
    return new Blob(blobs);
  }

  const invokeBlob = (name, args) => call(name, args, settleAsBlob);

  // Native events: listeners by name. A batch holds at most one event of each name (the newest);
  // an event nobody listens to is dropped here.
  const listeners = new Map();

  function listen(name, callback) {
    if (typeof callback !== 'function') throw new TypeError('listen needs a callback function');
    const key = String(name);
    let named = listeners.get(key);
    if (!named) listeners.set(key, (named = new Set()));
    // One entry per call, so that a callback listening twice is removed once per unlisten.
    const entry = (payload) => callback(payload);
    named.add(entry);
    return () => {
      named.delete(entry);
      if (named.size === 0 && listeners.get(key) === named) listeners.delete(key);
    };
  }

  function receive(batch) {
    for (const { name, payload } of JSON.parse(batch)) {
      for (const entry of [...(listeners.get(name) ?? [])]) {
        try {
          entry(payload);
        } catch (error) {
          console.error(`Listener of ${name} failed:`, error);
        }
      }
    }
  }

  Object.defineProperty(window, Symbol.for('corvana.events'), {
    value: receive,
    writable: false,
    configurable: false,
    enumerable: false,
  });

  Object.defineProperty(window, '__corvana', {
    value: Object.freeze({ invoke, invokeBlob, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Links meant for a new window go to the desktop's default handler. Registered on window in the
  // bubbling phase so that the page's own handlers run first and can claim the click.
  const external = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.getAttribute('href'), document.baseURI);
    } catch {
      return;
    }
    if (!external.includes(url.protocol)) return;
    event.preventDefault();
    invoke('shell:open_url', { url: url.href }).catch((error) => console.error('Opening link failed:', error));
  });
})();
)JS";
  // Both marks must be spelled as in the script: if find() met no match, replace() would throw
  // std::out_of_range.
  constexpr std::string_view kAnswersMark = "__ANSWERS_URL__";
  constexpr std::string_view kKeyMark = "__KEY__";
  // A copy, since the script text is constant and each call fills in its own values.
  std::string script(kScript);
  // dump() gives a quoted, escaped literal, so a quote in the value cannot end the JavaScript
  // string early: a"b goes in as "a\"b". The address is filled in before the key, so this search
  // cannot meet its mark inside a key.
  script.replace(script.find(kAnswersMark), kAnswersMark.size(), nlohmann::json(answers_url).dump());
  // The key's mark stands above the address in the script, so the search finds it first whatever
  // the address holds.
  script.replace(script.find(kKeyMark), kKeyMark.size(), nlohmann::json(key).dump());
  return script;
}

// The body answers false when the page has another origin or no receiver, and true once receive()
// has gone through the batch. receive() catches and logs a listener that throws, so that neither
// stops the later listeners nor changes the answer. The symbol's text must match the one in
// bridge_script(), because Symbol.for finds the same symbol only by the same text.
std::string_view deliver_events_body() {
  // Run with the arguments `origin` and `batch`. The page's own check of its origin stands beside
  // the native one: the view may have moved on between that check and this run.
  static constexpr std::string_view kBody = R"JS(
if (window.location.origin !== origin) return false;
const receive = window[Symbol.for('corvana.events')];
if (typeof receive !== 'function') return false;
receive(batch);
return true;
)JS";
  // The text has static storage, so the view stays valid after the return.
  return kBody;
}

}  // namespace corvana::shell
