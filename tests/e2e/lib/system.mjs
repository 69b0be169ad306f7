// Small helpers around the desktop's command-line tools: processes, ports, the X server, the
// Secret Service and the clipboard.
import { execFile } from 'node:child_process';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

/** Runs a program to its end; resolves with { code, stdout, stderr } and never rejects on exit codes. */
export function run(file, args = [], options = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(
      file,
      args,
      { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 60000, ...options },
      (error, stdout, stderr) => {
        if (error && typeof error.code !== 'number') {
          reject(error);
          return;
        }
        resolve({ code: error ? error.code : 0, stdout, stderr });
      },
    );
    if (options.input !== undefined) child.stdin.end(options.input);
  });
}

/** Runs a program and rejects unless it exits with 0; resolves with its standard output. */
export async function check(file, args = [], options = {}) {
  const result = await run(file, args, options);
  if (result.code !== 0) {
    throw new Error(`${file} ${args.join(' ')} exited with ${result.code}: ${result.stderr.trim()}`);
  }
  return result.stdout;
}

/** Polls `probe` until it returns a value other than undefined/false/null. */
export async function waitFor(what, probe, { timeoutMs = 20000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export async function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

/** Whether a mapped (viewable) top-level window with exactly this title exists. */
export async function windowVisible(title) {
  const result = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
  return result.code === 0 && result.stdout.trim() !== '';
}

export async function clipboardText() {
  return check('xclip', ['-o', '-selection', 'clipboard']);
}

export const kCredential = ['service', 'dev.corvana.Corvana', 'account', 'gemini_api_key'];

/** The stored API key as the Secret Service holds it, or null when there is none. */
export async function storedKey() {
  const result = await run('secret-tool', ['lookup', ...kCredential], { timeout: 10000 });
  return result.code === 0 ? result.stdout : null;
}

export async function clearStoredKey() {
  await run('secret-tool', ['clear', ...kCredential], { timeout: 10000 });
}

/** Files under `dir` whose bytes contain `needle`. */
export async function filesContaining(dir, needle) {
  const result = await run('grep', ['-rlaF', '--', needle, dir]);
  if (result.code > 1) throw new Error(`grep in ${dir} failed: ${result.stderr.trim()}`);
  return result.stdout.split('\n').filter(Boolean);
}
