const invoke = window.__corvana?.invoke;
const results = {};
const failure = async (promise) => {
  try {
    await promise;
    return { resolved: true };
  } catch (error) {
    return { type: typeof error, code: error?.code, text: typeof error === 'string' ? error : error?.message ?? String(error), shown: String(error) };
  }
};

results.bridge = typeof invoke;
try {
  window.__corvana = null;
} catch {
  // Modules run in strict mode, where writing a read-only property throws.
}
results.bridgeKept = window.__corvana !== null;
results.listRecordings = await invoke('list_recordings', {});
results.isRecording = await invoke('is_recording');
results.stopRecording = await failure(invoke('stop_recording', {}));
results.unknownName = await failure(invoke('no_such_command', {}));
results.wrongArgument = await failure(invoke('read_audio_file', { path: 5 }));
results.platform = await invoke('shell:platform', {});
results.geminiBaseUrl = await invoke('shell:gemini_base_url', {});
await invoke('shell:store_save', { file: 'order.json', content: { zeta: 1, alpha: 'ü', mid: null } });
results.storeKeys = Object.keys(await invoke('shell:store_load', { file: 'order.json' }));
results.storeBadName = await failure(invoke('shell:store_load', { file: '../order.json' }));
results.openFileUrl = await failure(invoke('shell:open_url', { url: 'file:///etc/passwd' }));
results.forgedOrigin = await failure(window.webkit.messageHandlers.corvana.postMessage(
  JSON.stringify({ kind: 'call', origin: 'https://evil.example', name: 'is_recording', args: {} })));

results.mainLoopRunsDuringCommands = await invoke('probe_main_loop_runs');

const { bytes, unit, wav, wavBytes } = await invoke('probe_config');
await invoke('probe_stall_reset');
let started = performance.now();
const big = await invoke('probe_big', { bytes });
results.bigMilliseconds = Math.round(performance.now() - started);
results.bigStallMilliseconds = await invoke('probe_longest_stall');
results.bigBytes = bytes;
let intact = big.length === Math.floor(bytes / 10) * unit.length;
for (let i = 0; intact && i < big.length; i += 9973 * unit.length) intact = big.startsWith(unit, i);
results.bigIntact = intact && big.endsWith(unit);

// The same answers as JSON text in a Blob, never parsed: more pieces than are fetched at once, and
// the recording as read_audio_file answers it.
const manyPieces = await invoke('probe_big', { bytes: 4 * bytes });
results.bigBlobIntact = (await (await window.__corvana.invokeBlob('probe_big', { bytes: 4 * bytes })).text()) ===
  JSON.stringify(manyPieces);
results.smallBlob = await (await window.__corvana.invokeBlob('is_recording')).text();
results.blobFailure = await failure(window.__corvana.invokeBlob('stop_recording', {}));
// A piece the native side does not hold: the page's fetch is wrapped to ask the scheme for piece 1
// of an answer that never was, and the Blob rejects with the native text.
const pageFetch = window.fetch;
window.fetch = (url, init) => pageFetch(String(url).replace(/\/\d+\/1(\?|$)/, '/999999/1$1'), init);
results.pieceFailure = await failure(window.__corvana.invokeBlob('probe_big', { bytes }));
window.fetch = pageFetch;
// A path the command refuses is refused alike as a Blob.
results.outsideFile = await failure(invoke('read_audio_file', { path: '/nonexistent/probe.wav' }));
results.missingPath = wav.replace(/probe_tone\.wav$/, 'missing.wav');
results.missingFile = await failure(invoke('read_audio_file', { path: results.missingPath }));
results.missingFileBlob = await failure(window.__corvana.invokeBlob('read_audio_file', { path: results.missingPath }));

await invoke('probe_stall_reset');
started = performance.now();
const audio = await invoke('read_audio_file', { path: wav });
results.wavMilliseconds = Math.round(performance.now() - started);
results.wavStallMilliseconds = await invoke('probe_longest_stall');
results.wavBase64Bytes = audio.length;
// "UklGR" is the Base64 of "RIFF"; a whole file ends in padding only where its size asks for it.
results.wavBlobIntact = (await (await window.__corvana.invokeBlob('read_audio_file', { path: wav })).text()) ===
  JSON.stringify(audio);
results.wavIntact = audio.length === 4 * Math.ceil(wavBytes / 3) && audio.startsWith('UklGR') &&
  /^[A-Za-z0-9+/]*={0,2}$/.test(audio.slice(-4096));

const concurrent = await Promise.all([1, 2, 3, 4, 5].map(() => invoke('is_recording')));
results.concurrent = concurrent;

// Native events. A fence event sent after the others has arrived only once they have, since a
// batch keeps the order in which names were first sent.
const listen = window.__corvana.listen;
const until = async (what, check) => {
  for (let i = 0; i < 500 && !check(); i++) await new Promise((resolve) => setTimeout(resolve, 20));
  if (!check()) throw new Error(`timed out waiting for ${what}`);
};
let fences = 0;
listen('probe_fence', () => { fences += 1; });
const fence = async () => {
  const expected = fences + 1;
  await invoke('probe_emit', { name: 'probe_fence', count: 1 });
  await until('the fence', () => fences >= expected);
};

const frame = document.createElement('iframe');
frame.sandbox = 'allow-scripts';
frame.src = '/frame.html';
const frameMessages = [];
window.addEventListener('message', (event) => frameMessages.push(event.data.frame));
document.body.append(frame);
await until('the sandboxed frame', () => frameMessages.includes('ready'));

// The frame asks the scheme for the very piece the bridge is about to fetch, as a CORS and as a
// no-cors request (which carries no Origin header), and posts a call of its own claiming the app's
// origin: without the bridge's key all are refused, and the page still gets its answer whole.
const frameFetches = [];
let frameCall = null;
window.addEventListener('message', (event) => {
  if (event.data.frameFetch) frameFetches.push(event.data.frameFetch);
  if (event.data.frameCall) frameCall = event.data.frameCall;
});
const fetchBefore = window.fetch;
let askedFrame = false;
window.fetch = async (url, init) => {
  if (!askedFrame) {
    askedFrame = true;
    const bare = String(url).split('?')[0];
    frame.contentWindow.postMessage({ fetch: bare }, '*');
    frame.contentWindow.postMessage({ fetch: bare, mode: 'no-cors' }, '*');
    await until('the frame\'s fetches', () => frameFetches.length === 2);
  }
  return fetchBefore(url, init);
};
const afterFrame = await window.__corvana.invokeBlob('probe_big', { bytes: 3 << 20 });
window.fetch = fetchBefore;
results.frameFetches = frameFetches;
results.answerAfterFrame = (await afterFrame.text()).length === JSON.stringify(await invoke('probe_big', { bytes: 3 << 20 })).length;
frame.contentWindow.postMessage({ post: { kind: 'call', origin: location.origin, name: 'is_recording', args: {} } }, '*');
await until('the frame\'s call', () => frameCall !== null);
results.frameCall = frameCall;

const seen = [];
const unlisten = listen('probe_event', (payload) => seen.push(payload));
await invoke('probe_emit', { name: 'probe_event', count: 1, payload: { path: '/r/ü.wav', error: 'gone' } });
await fence();
results.eventsSeen = [...seen];
unlisten();
unlisten();
await invoke('probe_emit', { name: 'probe_event', count: 1 });
await fence();
results.eventsAfterUnlisten = seen.length - results.eventsSeen.length;

const burst = [];
listen('probe_burst', (payload) => burst.push(payload.n));
await invoke('probe_stall_reset');
await invoke('probe_emit', { name: 'probe_burst', count: 10000 });
await fence();
results.burstDeliveries = burst.length;
results.burstLast = burst.at(-1);
results.burstInOrder = burst.every((n, i) => i === 0 || n > burst[i - 1]);
results.burstStallMilliseconds = await invoke('probe_longest_stall');
results.mainLoopRunsAfterBurst = await invoke('probe_main_loop_runs');

frame.contentWindow.postMessage('report', '*');
await until('the frame\'s report', () => frameMessages.some((message) => typeof message === 'object'));
results.frame = frameMessages.find((message) => typeof message === 'object');

await invoke('shell:store_save', { file: 'ipc-result.json', content: results });
// Navigation away from the app's origin is refused: the page stays and can still report.
location.href = 'https://example.invalid/elsewhere';
setTimeout(async () => {
  await invoke('shell:store_save', { file: 'navigation.json', content: { href: location.href } });
  await invoke('probe_done');
}, 1000);
