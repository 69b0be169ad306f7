// The hand-off over a network of a set speed: the stand-in reads request bodies at 20 or 100 Mbit/s,
// and each meeting goes each way the app may send it. The recording is as the recorder leaves it
// after Stop, the WAV with its Ogg Opus copy beside it (made by the recorder's own writer over the
// finished WAV: a meeting of hours cannot be recorded live here), or without a copy, which sends
// FLAC beyond the inline budget. The floor is the same meeting's Opus copy inline in the same
// request, posted by curl over the same link right after.
import { rm, stat } from 'node:fs/promises';
import path from 'node:path';
import { check } from '../../tests/e2e/lib/system.mjs';
import { measureHandOff } from './handoff.mjs';
import { failedRow, median, megabytes, row, seconds } from './table.mjs';

// The ways a recording goes, by what lies beside it and the setting "Send compressed audio".
const kPaths = {
  default: { copy: true, sendCompressed: false, expects: null },
  compressed: { copy: true, sendCompressed: true, expects: 'OGG' },
  'no copy': { copy: false, sendCompressed: false, expects: 'not OGG' },
};

const mbps = (bytes, s) => (bytes * 8) / s / 1e6;

// What went over the link: the request, and before it the upload's chunks where there was one.
const sent = (figures) =>
  `${figures.form}, ${figures.uploadedBytes > 0 ? `${megabytes(figures.uploadedBytes)} uploaded + ` : ''}${megabytes(figures.bodyBytes)} body`;

// The form the app chose is what the row is about: a copy the app did not take, or took where it
// had none, would measure another path under this one's name.
function checkForm(pathName, form) {
  const { expects } = kPaths[pathName];
  const isOgg = form.endsWith('OGG');
  if ((expects === 'OGG' && !isOgg) || (expects === 'not OGG' && isOgg)) {
    throw new Error(`the ${pathName} path sent ${form}`);
  }
}

/**
 * Measures every meeting of `meetings` ({ minutes, paths, runs }) at every rate of `rates`, each
 * from a fresh app, rates and paths taking turns within a run so that a change of load falls on all.
 * `goals` names the rows held to a ratio: { rate, minutes, path, goal }.
 */
export async function networkRows({ buildDir, scratch, minute, writeRecording, recordingPath, meetings, rates, goals }) {
  const makeCopy = path.join(buildDir, 'bench_tools/make_compressed_copy');
  const results = new Map();
  const key = (rate, minutes, pathName) => `${rate}|${minutes}|${pathName}`;
  const recordings = meetings.map(({ minutes }) => {
    const wav = recordingPath(minutes);
    return { wav, opus: path.join(scratch, `${path.basename(wav, '.wav')}.opus-copy.ogg`) };
  });
  try {
    // The copies take a core each, about a minute of encoding per 25 minutes of meeting: all are
    // made at once before anything is measured, so that none runs beside a hand-off.
    await Promise.all(
      meetings.map(async ({ minutes }, i) => {
        await writeRecording(recordings[i].wav, minutes, minute);
        await check(makeCopy, [recordings[i].wav, recordings[i].opus], { timeout: 60 * 60 * 1000 });
        const sizes = { wav: (await stat(recordings[i].wav)).size, opus: (await stat(recordings[i].opus)).size };
        console.error(`bench: ${minutes} min: WAV ${megabytes(sizes.wav)}, Opus copy ${megabytes(sizes.opus)}`);
      }),
    );
    for (const [i, { minutes, paths, runs }] of meetings.entries()) {
      const { wav, opus } = recordings[i];
      for (let run = 0; run < runs; run += 1) {
        for (const rate of rates) {
          for (const pathName of paths) {
            // A run that fails fails its own rows; the others stand.
            const figures = await measureHandOff(wav, scratch, {
              copy: kPaths[pathName].copy ? opus : null,
              sendCompressed: kPaths[pathName].sendCompressed,
              rateMbps: rate,
              floorOpus: opus,
            })
              .then((measured) => {
                checkForm(pathName, measured.form);
                return measured;
              })
              .catch((error) => ({ failure: error.message.split('\n')[0] }));
            console.error(
              figures.failure !== undefined
                ? `bench: ${rate} Mbit/s ${minutes} min ${pathName}: failed: ${figures.failure}`
                : `bench: ${rate} Mbit/s ${minutes} min ${pathName}: ${sent(figures)}, ` +
                    `last byte ${seconds(figures.seconds)} (floor ${seconds(figures.curl.lastByteSeconds)}), ` +
                    `notes ${seconds(figures.notesSeconds)} (floor ${seconds(figures.curl.answeredSeconds)})`,
            );
            const k = key(rate, minutes, pathName);
            if (!results.has(k)) results.set(k, []);
            results.get(k).push(figures);
          }
        }
      }
      await rm(wav, { force: true });
      await rm(opus, { force: true });
    }
  } finally {
    for (const { wav, opus } of recordings) {
      await rm(wav, { force: true });
      await rm(opus, { force: true });
    }
  }
  const rows = [];
  for (const rate of rates) {
    for (const { minutes, paths } of meetings) {
      for (const pathName of paths) {
        const runs = results.get(key(rate, minutes, pathName));
        const label = `${rate} Mbit/s, ${minutes} min, ${pathName}`;
        const failed = runs.find((r) => r.failure !== undefined);
        if (failed) {
          rows.push(
            failedRow(`${label}: Stop → last byte at stand-in`, '—', failed.failure),
            failedRow(`${label}: Stop → notes shown`, '—', failed.failure),
          );
          continue;
        }
        const first = runs[0];
        const goal = goals.find((g) => g.rate === rate && g.minutes === minutes && g.path === pathName)?.goal ?? null;
        const floorRate = median(runs.map((r) => mbps(r.floorBytes, r.curl.lastByteSeconds)));
        rows.push(
          row({
            what: `${label}: Stop → last byte at stand-in`,
            floor: { name: 'curl Opus', values: runs.map((r) => r.curl.lastByteSeconds), unit: seconds },
            values: runs.map((r) => r.seconds),
            unit: seconds,
            goal,
            goalText: goal === null ? '—' : `≤ ${goal}×`,
            note: `${sent(first)}; floor: ${megabytes(first.floorBytes)} with the Opus copy inline, carried at ${floorRate.toFixed(1)} Mbit/s`,
          }),
          row({
            what: `${label}: Stop → notes shown`,
            floor: { name: 'curl Opus', values: runs.map((r) => r.curl.answeredSeconds), unit: seconds },
            values: runs.map((r) => r.notesSeconds),
            unit: seconds,
            note: 'floor: request sent and answer read',
          }),
        );
      }
    }
  }
  return rows;
}
