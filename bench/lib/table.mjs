// The one table `make bench` prints: each row a figure of several runs beside its floor from the
// same run, the ratio of every run to the floor's median, and the goal that ratio is held to.

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function spread(values, format) {
  const sorted = [...values].sort((a, b) => a - b);
  return `${format(sorted[0])} / ${format(median(sorted))} / ${format(sorted.at(-1))}`;
}

export const seconds = (v) => `${v.toFixed(v < 1 ? 3 : 2)} s`;
export const milliseconds = (v) => `${v.toFixed(0)} ms`;
/** A share of one core's time, 0.01 for 1 %. */
export const percentOfCore = (v) => `${(v * 100).toFixed(2)} %`;
export const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 2 : 1)} MB`;

/**
 * One row. `floor` is { name, values, unit } measured in the same run, or { name, value, unit } for
 * a fixed size (the WAV a memory figure is weighed against), or null for a figure with an absolute
 * goal. `goal` is the largest acceptable ratio (or, without a floor, the largest acceptable value);
 * a row meets it when the median does. A row without a goal only reports.
 */
export function row({ what, floor = null, values, unit, goal = null, goalText = '—', note = '' }) {
  const reference = floor === null ? null : floor.values ? median(floor.values) : floor.value;
  const ratios = reference === null ? null : values.map((v) => v / reference);
  const judged = median(ratios ?? values);
  let floorText = '—';
  if (floor?.values) floorText = `${floor.name}: ${spread(floor.values, floor.unit)}`;
  else if (floor) floorText = `${floor.name}: ${floor.unit(floor.value)}`;
  return {
    what,
    floor: floorText,
    corvana: spread(values, unit),
    ratio: ratios === null ? '—' : spread(ratios, (r) => `${r.toFixed(2)}×`),
    goal: goalText,
    met: goal === null ? '—' : judged <= goal ? 'yes' : 'NO',
    runs: String(values.length),
    note,
  };
}

/** A row that could not be measured, with the reason in place of figures. */
export function failedRow(what, goalText, reason) {
  return { what, floor: '—', corvana: `failed: ${reason}`, ratio: '—', goal: goalText, met: 'NO', runs: '0', note: '' };
}

const kColumns = [
  ['what', 'what'],
  ['floor', 'floor min / median / max'],
  ['corvana', 'Corvana min / median / max'],
  ['ratio', 'ratio to floor median'],
  ['goal', 'goal'],
  ['met', 'met'],
  ['runs', 'runs'],
  ['note', 'note'],
];

/** The rows as a Markdown table, so that it reads in a terminal and pastes into an issue alike. */
export function formatTable(rows) {
  const cells = [kColumns.map(([, title]) => title), ...rows.map((r) => kColumns.map(([key]) => r[key]))];
  const widths = kColumns.map((_, i) => Math.max(...cells.map((line) => line[i].length)));
  const line = (values) => `| ${values.map((v, i) => v.padEnd(widths[i])).join(' | ')} |`;
  return [line(cells[0]), line(widths.map((w) => '-'.repeat(w))), ...cells.slice(1).map(line)].join('\n');
}
