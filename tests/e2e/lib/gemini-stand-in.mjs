// A local HTTP server that stands in for the Gemini API: it records every request as received and
// answers generateContent from a queue of scripted replies, shaped like the real service's answers.
import http from 'node:http';

const kAllowedHeaders = 'content-type, x-goog-api-key, x-goog-api-client, authorization';

// The real service allows only these request headers in its CORS preflight; answering with the
// same list keeps a page that sends anything more from passing here and failing against Google.
function corsHeaders(origin) {
  return {
    'Access-Control-Allow-Origin': origin ?? '*',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
    'Access-Control-Allow-Headers': kAllowedHeaders,
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

/**
 * The successful generateContent answer that carries `notes` as the model's JSON text. Every reply
 * may carry `delayMs`, a pause before it is sent, as a slow model would take.
 */
export function notesReply(notes, delayMs = 0) {
  return {
    delayMs,
    status: 200,
    contentType: 'application/json; charset=UTF-8',
    body: JSON.stringify(
      {
        candidates: [
          {
            content: { parts: [{ text: JSON.stringify(notes, null, 2) }], role: 'model' },
            finishReason: 'STOP',
            index: 0,
          },
        ],
        usageMetadata: { promptTokenCount: 180, candidatesTokenCount: 240, totalTokenCount: 420 },
        modelVersion: 'gemini-3.8-flash',
        responseId: 'stand-in',
      },
      null,
      2,
    ),
  };
}

/** A failure answered with a JSON body, as the service does for a bad key or an overload. */
export function jsonErrorReply(status, error) {
  return {
    status,
    contentType: 'application/json; charset=UTF-8',
    body: JSON.stringify({ error }, null, 2),
  };
}

/** A failure answered as plain text, as a proxy or gateway in front of the service may do. */
export function textErrorReply(status, text) {
  return { status, contentType: 'text/plain; charset=utf-8', body: text };
}

export class GeminiStandIn {
  #server = http.createServer((req, res) => this.#handle(req, res));
  #replies = [];
  #fallback = null;
  #waiters = [];
  /** Every request in arrival order: { method, path, headers, body }. */
  requests = [];

  async start() {
    await new Promise((resolve) => this.#server.listen(0, '127.0.0.1', resolve));
    return this;
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.#server.address().port}`;
  }

  /** Queues replies for the next generateContent calls, in order. */
  reply(...replies) {
    this.#replies.push(...replies);
  }

  /** The reply used once the queue is empty. */
  replyByDefault(reply) {
    this.#fallback = reply;
  }

  /** The generateContent calls received so far (preflights left out). */
  get generateCalls() {
    return this.requests.filter((r) => r.method === 'POST' && r.path.endsWith(':generateContent'));
  }

  /** Resolves once `count` generateContent calls have arrived. */
  waitForGenerateCalls(count, timeoutMs = 60000) {
    if (this.generateCalls.length >= count) return Promise.resolve(this.generateCalls);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`expected ${count} generateContent calls, got ${this.generateCalls.length}`));
      }, timeoutMs);
      this.#waiters.push({
        count,
        resolve: (calls) => {
          clearTimeout(timer);
          resolve(calls);
        },
      });
    });
  }

  async close() {
    this.#server.closeAllConnections();
    await new Promise((resolve) => this.#server.close(resolve));
  }

  #handle(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const record = {
        method: req.method,
        path: req.url,
        headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      };
      this.requests.push(record);
      const cors = corsHeaders(req.headers.origin);
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      if (req.method !== 'POST' || !/^\/v1(beta)?\/models\/[^/]+:generateContent$/.test(req.url)) {
        res
          .writeHead(404, { ...cors, 'Content-Type': 'text/html' })
          .end('<html><body>Not Found</body></html>');
        return;
      }
      const reply = this.#replies.shift() ?? this.#fallback;
      setTimeout(() => this.#answer(res, cors, reply), reply?.delayMs ?? 0);
    });
  }

  #answer(res, cors, reply) {
    if (!reply) {
      res
        .writeHead(503, { ...cors, 'Content-Type': 'application/json' })
        .end(JSON.stringify({ error: { code: 503, message: 'no scripted reply', status: 'UNAVAILABLE' } }));
    } else {
      res.writeHead(reply.status, { ...cors, 'Content-Type': reply.contentType }).end(reply.body);
    }
    const calls = this.generateCalls;
    this.#waiters = this.#waiters.filter((w) => {
      if (calls.length < w.count) return true;
      w.resolve(calls);
      return false;
    });
  }
}
