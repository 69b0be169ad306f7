import { useCallback, useRef, useSyncExternalStore } from 'react';
import type { AudioLevels, WorkflowController } from '../logic/controller';
import { kMeterFloorDbfs, meterFraction, meterLook } from '../logic/levels';

export interface LevelMeterProps {
  // Short, beside the bar; the meter's accessible name says it in full.
  label: string;
  name: string;
  // dBFS as the controller shows it; null while the source is not recorded.
  dbfs: number | null;
}

// A meter, not a live region: its value changes twenty times a second, and a screen reader reads
// it when the user goes to it, never on its own.
export function LevelMeter({ label, name, dbfs }: LevelMeterProps) {
  const shown = dbfs === null ? kMeterFloorDbfs : Math.round(Math.min(0, Math.max(kMeterFloorDbfs, dbfs)));
  return (
    <div className="cv-level">
      <span className="cv-level__label" aria-hidden="true">
        {label}
      </span>
      <div
        className="cv-level__track"
        role="meter"
        aria-label={name}
        aria-valuemin={kMeterFloorDbfs}
        aria-valuemax={0}
        aria-valuenow={shown}
        aria-valuetext={dbfs === null ? 'Not recorded' : `${shown} dB`}
      >
        <div className="cv-level__bar" style={{ transform: `scaleX(${dbfs === null ? 0 : meterFraction(dbfs)})` }} />
      </div>
    </div>
  );
}

export interface RecordingLevelsProps {
  controller: WorkflowController;
  withComputer: boolean;
}

interface ShownLevels {
  look: string;
  microphone: number;
  computer: number | null;
}

function shownLevels(levels: AudioLevels | null): Omit<ShownLevels, 'look'> {
  return { microphone: levels?.microphone ?? kMeterFloorDbfs, computer: levels === null ? kMeterFloorDbfs : levels.computer };
}

// The running recording's meters, which follow the controller's levels themselves and are drawn
// again only when a bar or a value would look different.
export function RecordingLevels({ controller, withComputer }: RecordingLevelsProps) {
  const last = useRef<ShownLevels | null>(null);
  const snapshot = useCallback(() => {
    const levels = shownLevels(controller.getState().levels);
    const look = `${meterLook(levels.microphone)}|${withComputer ? meterLook(levels.computer) : ''}`;
    if (last.current?.look !== look) last.current = { look, ...levels };
    return last.current;
  }, [controller, withComputer]);
  const { microphone, computer } = useSyncExternalStore(controller.subscribe, snapshot);
  return (
    <div className="cv-levels">
      <LevelMeter label="Mic" name="Microphone level" dbfs={microphone} />
      {withComputer && <LevelMeter label="Computer" name="Computer audio level" dbfs={computer} />}
    </div>
  );
}
