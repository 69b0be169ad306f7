/*
 * Holds the JavaScript that joins the page to the native side, as two texts. The first runs in the
 * page and sets up both directions: invoke and invokeBlob post a call and settle its reply, and
 * listen keeps callbacks for events. The second takes a batch of events and hands it to the
 * receive function that the first left on window under a symbol. The first must therefore have run
 * in a page before the second can deliver there; otherwise the second answers false.
 */
#include "shell/bridge_script.h"

namespace corvana::shell {

// A reply's first character picks its path: '=' is followed by the JSON itself, '!' by the failure
// text, and any other mark by an id and a count, so 7:3 after it means posting for pieces 0, 1 and
// 2 of answer 7. settle joins the pieces before parsing, since one piece alone need not be valid
// JSON. The check for window.__corvana makes a second run in the same page end early; going on
// would throw, as the properties cannot be redefined.
std::string_view bridge_script() {
  // Replies are marked texts (see ipc_envelope.h). Failures reject with the plain string, never an
  // Error, because the page shows the native failure text unchanged.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__corvana) return;
  const handler = window.webkit.messageHandlers.corvana;
  const origin = window.location.origin;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const text = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

  async function settle(reply) {
    const mark = reply.charAt(0);
    const rest = reply.slice(1);
    if (mark === '=') return JSON.parse(rest);
    if (mark === '!') throw rest;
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
      throw text(error);
    }
    try {
      return await settleWith(reply);
    } catch (error) {
      throw typeof error === 'string' ? error : text(error);
    }
  }

  const invoke = (name, args) => call(name, args, settle);

  // Pieces in flight keep the native side answering the next ones while this page takes the last.
  // For a recording's 95 MB of Base64 (12 pieces), six at a time took the page about a third less
  // time than one at a time, and all twelve no less than six while holding more memory.
  const piecesInFlight = 6;

  // Turning text into a Blob encodes and copies it on the page's main thread: a megabyte at a
  // time, with a turn of the event loop in between, keeps each task short. For a recording's
  // 95 MB the page's longest stall fell from most of a second to about 0.2 s, the hand-off no
  // slower.
  const blobStep = 1 << 20;
  const yieldTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

  async function blobOf(text) {
    const blobs = [];
    for (let start = 0; start < text.length; ) {
      let end = Math.min(start + blobStep, text.length);
      // Never between the two halves of a surrogate pair, which a Blob would turn into U+FFFD.
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
      if (start > 0) await yieldTurn();
      blobs.push(new Blob([text.slice(start, end)]));
      start = end;
    }
    return new Blob(blobs);
  }

  // The answer's JSON text as a Blob, never parsed nor joined: each piece becomes Blobs of its
  // own as it arrives, so that no string ever holds the whole answer. After a failed piece the
  // others are still fetched, which lets the native side drop the answer.
  async function settleAsBlob(reply) {
    const mark = reply.charAt(0);
    const rest = reply.slice(1);
    if (mark === '=') return new Blob([rest]);
    if (mark === '!') throw rest;
    const [id, count] = rest.split(':').map(Number);
    const blobs = new Array(count);
    let next = 0;
    const fetchPieces = async () => {
      while (next < count) {
        const index = next++;
        blobs[index] = await blobOf(await post({ kind: 'piece', origin, id, index }));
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
  // In settleAsBlob above, up to six loops share next. No await stands between the test and
  // next++, so no index is fetched twice, and storing by index keeps the order whichever piece
  // arrives first. receive walks a copy of the listeners, so a callback may unlisten while it
  // runs. The returned view points at static storage and stays valid.
  return kScript;
}

// The text is a function body, hence its bare return statements, and the answer tells whether the
// batch was handed over: false for a page of another origin or one without the receive function.
// Symbol.for looks the symbol up in the registry that scripts share, so it finds the one
// bridge_script() used. A listener that throws does not turn true into false, because receive
// catches and logs the error.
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
  return kBody;
}

}  // namespace corvana::shell
