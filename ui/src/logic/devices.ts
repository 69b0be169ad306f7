// How a stored device choice is found in the device list. The list marks the system's default
// device as "⬤ <name> (Default)", and the recorder takes both marks off again before it looks the
// device up; so a choice names the device of its middle part, whichever entry shows it now.

const kDefaultMark = '\u2B24 ';
const kDefaultSuffix = ' (Default)';

// The device name a label stands for, as the recorder reads it: every leading mark and then
// every trailing suffix removed.
export function deviceNameOf(label: string): string {
  let name = label;
  while (name.startsWith(kDefaultMark)) name = name.slice(kDefaultMark.length);
  while (name.endsWith(kDefaultSuffix)) name = name.slice(0, -kDefaultSuffix.length);
  return name;
}

// The list entry that selects the same device as `choice`: the entry itself when listed, else the
// entry for the same device under its other label (a default that is no longer the default, or a
// device that has become it); null when the device is not in the list.
export function listedEntryFor(choice: string, devices: readonly string[]): string | null {
  if (devices.includes(choice)) return choice;
  const name = deviceNameOf(choice);
  return devices.find((entry) => deviceNameOf(entry) === name) ?? null;
}
