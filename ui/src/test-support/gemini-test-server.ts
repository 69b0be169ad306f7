// A local HTTP server standing in for the Gemini API in tests: it records every request as
// received and answers with whatever the test sets, shaped like the real service's answers.

import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface ReceivedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface Answer {
  status: number;
  contentType: string;
  body: string;
  // Held back this long before it is sent, as a slow service holds its answer.
  delayMs?: number;
}

export interface GeminiTestServer {
  baseUrl: string;
  requests: ReceivedRequest[];
  answer: Answer;
  close(): Promise<void>;
}

export function jsonAnswer(value: unknown, status = 200): Answer {
  // The real service pretty-prints its JSON.
  return { status, contentType: 'application/json; charset=UTF-8', body: JSON.stringify(value, null, 2) };
}

// A successful generateContent answer whose first candidate holds the given parts.
export function partsAnswer(parts: unknown[]): Answer {
  return jsonAnswer({
    candidates: [{ content: { parts, role: 'model' }, finishReason: 'STOP', index: 0 }],
    usageMetadata: { promptTokenCount: 5, candidatesTokenCount: 20, totalTokenCount: 25 },
    modelVersion: 'gemini-3.8-flash',
  });
}

export function notesAnswer(notes: unknown): Answer {
  return partsAnswer([{ text: JSON.stringify(notes, null, 2) }]);
}

export async function startGeminiTestServer(): Promise<GeminiTestServer> {
  const requests: ReceivedRequest[] = [];
  const state = { answer: { status: 500, contentType: 'text/plain', body: 'no answer set' } as Answer };
  const server: Server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => {
      requests.push({
        method: request.method ?? '',
        url: request.url ?? '',
        headers: request.headers,
        body: Buffer.concat(chunks).toString('utf8'),
      });
      const { status, contentType, body, delayMs = 0 } = state.answer;
      const send = (): void => {
        if (response.destroyed) return;
        response.writeHead(status, { 'Content-Type': contentType });
        response.end(body);
      };
      if (delayMs > 0) {
        const timer = setTimeout(send, delayMs);
        response.on('close', () => clearTimeout(timer));
      } else {
        send();
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    requests,
    get answer() {
      return state.answer;
    },
    set answer(value: Answer) {
      state.answer = value;
    },
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((error) => (error ? reject(error) : resolve()));
      }),
  };
}
