// Speech material for the test microphone and checks of what was recorded: WAV structure, level,
// length, and which words an offline recogniser hears in it.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { check, run } from './system.mjs';

/**
 * Synthesises `text` with a flite voice into a 16 kHz mono WAV. The offline recogniser understands
 * flite's `rms` and `slt` voices; espeak-ng's speech comes out as gibberish there.
 */
export async function speak(dir, name, voice, text) {
  const file = path.join(dir, `${name}.wav`);
  await check('flite', ['-voice', voice, '-t', text, '-o', file]);
  return file;
}

/** Plays a WAV into the virtual microphone in real time; resolves when it has been played. */
export async function playIntoMicrophone(file) {
  await check('paplay', [`--device=${process.env.E2E_MIC_SINK}`, file]);
}

/** Concatenates WAVs of the same format, with `gapSeconds` of silence between them. */
export async function joinWithPauses(out, files, gapSeconds) {
  const args = [];
  files.forEach((file, i) => {
    if (i > 0) args.push('|sox -n -r 16000 -c 1 -b 16 -t wav - trim 0 ' + gapSeconds);
    args.push(file);
  });
  await check('sox', [...args, out]);
  return out;
}

export const kRecorderSampleRate = 16000;
export const kWavHeaderBytes = 44;

/** The 44-byte header the recorder writes: 16 kHz mono 16-bit PCM, `dataBytes` of samples. */
export function wavHeader(dataBytes) {
  const header = Buffer.alloc(kWavHeaderBytes);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(kRecorderSampleRate, 24);
  header.writeUInt32LE(kRecorderSampleRate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(dataBytes, 40);
  return header;
}

/** Reads the chunks of a RIFF/WAVE file; throws on anything that is not one. */
export function parseWav(bytes) {
  const buf = Buffer.from(bytes);
  if (buf.length < 12 || buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') {
    throw new Error('not a RIFF/WAVE file');
  }
  const wav = { fileSize: buf.length, riffSize: buf.readUInt32LE(4), dataOffset: -1, dataSize: -1 };
  let offset = 12;
  while (offset + 8 <= buf.length) {
    const id = buf.toString('ascii', offset, offset + 4);
    const size = buf.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === 'fmt ') {
      wav.format = buf.readUInt16LE(body);
      wav.channels = buf.readUInt16LE(body + 2);
      wav.sampleRate = buf.readUInt32LE(body + 4);
      wav.byteRate = buf.readUInt32LE(body + 8);
      wav.blockAlign = buf.readUInt16LE(body + 12);
      wav.bitsPerSample = buf.readUInt16LE(body + 14);
    } else if (id === 'data') {
      wav.dataOffset = body;
      wav.dataSize = size;
      break;
    }
    offset = body + size + (size & 1);
  }
  if (wav.dataOffset < 0) throw new Error('WAV without a data chunk');
  const available = Math.min(wav.dataSize, buf.length - wav.dataOffset);
  wav.samples = new Int16Array(buf.buffer.slice(buf.byteOffset + wav.dataOffset, buf.byteOffset + wav.dataOffset + (available & ~1)));
  wav.seconds = wav.samples.length / (wav.sampleRate * wav.channels);
  return wav;
}

/** Root-mean-square level of a run of 16-bit samples, in dBFS. */
export function levelDbfs(samples, from = 0, to = samples.length) {
  let sum = 0;
  for (let i = from; i < to; i++) sum += samples[i] * samples[i];
  const rms = Math.sqrt(sum / Math.max(1, to - from)) / 32768;
  return rms > 0 ? 20 * Math.log10(rms) : -Infinity;
}

/** The loudest 100 ms window's level and the share of 100 ms windows above -45 dBFS. */
export function loudness(samples, sampleRate) {
  const window = sampleRate / 10;
  let peak = -Infinity;
  let loud = 0;
  let windows = 0;
  for (let i = 0; i + window <= samples.length; i += window) {
    const level = levelDbfs(samples, i, i + window);
    peak = Math.max(peak, level);
    if (level > -45) loud++;
    windows++;
  }
  return { peakDbfs: peak, loudShare: windows ? loud / windows : 0 };
}

/** The words pocketsphinx hears in a 16 kHz mono WAV. */
export async function recognisedWords(file) {
  const { stdout } = await run('pocketsphinx_continuous', ['-infile', file, '-logfn', '/dev/null'], {
    timeout: 120000,
  });
  return stdout.toLowerCase().split(/\s+/).filter(Boolean);
}

export async function readWav(file) {
  return parseWav(await readFile(file));
}
