import { kMeterFloorDbfs, meterFraction } from '../logic/levels';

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
