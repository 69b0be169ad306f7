// Wall time and peak resident memory of one program run to its end, its output thrown away.
import { spawn } from 'node:child_process';

/**
 * Runs `args` under GNU time, which reports the child's own peak (ru_maxrss): read from this
 * process instead, it would include whatever this process held when it forked.
 */
export function timedRun(args, env = process.env) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn('/usr/bin/time', ['-f', '%M', ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    child.on('error', reject);
    child.on('close', (code) => {
      const seconds = (performance.now() - started) / 1000;
      if (code !== 0) {
        reject(new Error(`${args.join(' ')} exited with ${code}: ${stderr.trim().slice(-500)}`));
        return;
      }
      const peakKb = Number(stderr.trim().split('\n').at(-1));
      resolve({ seconds, peakBytes: peakKb * 1024 });
    });
  });
}
