// Loaded sandboxed, so its origin is opaque: another origin than the app's. It catches anything
// handed to the place where the bridge's event receiver would be, and reports it to the top page;
// it fetches an address the top page names and reports what it got.
const caught = [];
window[Symbol.for('corvana.events')] = (batch) => caught.push(batch);
window.addEventListener('message', (event) => {
  if (event.data?.fetch) {
    fetch(event.data.fetch, { mode: event.data.mode ?? 'cors' }).then((response) => response.text()).then(
      (text) => parent.postMessage({ frameFetch: { got: text.length } }, '*'),
      (error) => parent.postMessage({ frameFetch: { failed: String(error) } }, '*'));
  }
  // A message straight to the bridge's handler, claiming the app's origin.
  if (event.data?.post) {
    const handler = window.webkit?.messageHandlers?.corvana;
    if (handler === undefined) parent.postMessage({ frameCall: { text: 'no handler' } }, '*');
    else {
      handler.postMessage(JSON.stringify(event.data.post)).then(
        (reply) => parent.postMessage({ frameCall: { resolved: String(reply) } }, '*'),
        (error) => parent.postMessage({ frameCall: { text: error?.message ?? String(error) } }, '*'));
    }
  }
  if (event.data === 'report') parent.postMessage({ frame: { origin: window.origin, bridge: typeof window.__corvana, caught } }, '*');
});
parent.postMessage({ frame: 'ready' }, '*');
