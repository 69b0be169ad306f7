import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
  }
}

const kDist = resolve(import.meta.dirname, '../../dist');
const kTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

let server: Server | undefined;

// Stands in for the shell's recordings server: every name is a 90-second 440 Hz tone, served in
// byte ranges as the shell serves a recording.
export const kRecordingRoute = '/recording/';
export const kRecordingSeconds = 90;

function toneWav(seconds: number): Buffer {
  const rate = 16000;
  const data = seconds * rate * 2;
  const wav = Buffer.alloc(44 + data);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + data, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(data, 40);
  for (let i = 0; i < seconds * rate; i++) wav.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return wav;
}

const kTone = toneWav(kRecordingSeconds);

function serveRecording(range: string | undefined, response: import('node:http').ServerResponse): void {
  const match = /^bytes=(\d+)-(\d*)$/.exec(range ?? '');
  const headers = { 'content-type': 'audio/wav', 'accept-ranges': 'bytes' };
  if (match === null) {
    response.writeHead(200, { ...headers, 'content-length': kTone.length }).end(kTone);
    return;
  }
  const first = Number(match[1]);
  const last = Math.min(match[2] === '' ? kTone.length - 1 : Number(match[2]), kTone.length - 1);
  response
    .writeHead(206, { ...headers, 'content-length': last - first + 1, 'content-range': `bytes ${first}-${last}/${kTone.length}` })
    .end(kTone.subarray(first, last + 1));
}

// Serves the built page the way the shell does: the files of dist/ and nothing else.
export async function setup(project: TestProject): Promise<void> {
  if (!existsSync(join(kDist, 'index.html'))) {
    throw new Error(`No built page in ${kDist}; run "npm run build" first`);
  }
  server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://localhost').pathname;
    if (path.startsWith(kRecordingRoute) && path.endsWith('.wav')) {
      serveRecording(request.headers.range, response);
      return;
    }
    const file = normalize(join(kDist, path === '/' ? 'index.html' : decodeURIComponent(path)));
    if (!file.startsWith(kDist + '/') || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': kTypes[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server!.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  project.provide('baseUrl', `http://127.0.0.1:${port}`);
}

export async function teardown(): Promise<void> {
  await new Promise<void>((done) => (server ? server.close(() => done()) : done()));
}
