import { Mic } from 'lucide-react';
import type { Status } from '../logic/controller';

export interface RecordButtonProps {
  status: Status;
  onPress: () => Promise<void>;
}

const kLabels: Record<Status, string> = {
  idle: 'Start recording',
  recording: 'Stop recording',
  processing: 'Finalizing recording',
  summarizing: 'Summarizing recording',
};

export function RecordButton({ status, onPress }: RecordButtonProps) {
  const busy = status === 'processing' || status === 'summarizing';
  const look = busy ? 'busy' : status;
  const pulse = status === 'recording' ? ' cv-animate-recording-pulse' : '';
  return (
    <button
      type="button"
      className={`cv-record-button cv-record-button--${look}${pulse}`}
      aria-label={kLabels[status]}
      disabled={busy}
      onClick={() => void onPress()}
    >
      {status === 'idle' && <Mic className="cv-record-button__mic" size={32} aria-hidden="true" />}
      {status === 'recording' && <span className="cv-record-button__stop" aria-hidden="true" />}
      {busy && <ProgressSpinner />}
    </button>
  );
}

function ProgressSpinner() {
  return (
    <svg
      className="cv-record-button__spinner cv-animate-spin"
      width="32"
      height="32"
      viewBox="0 0 24 24"
      fill="none"
      aria-hidden="true"
    >
      <circle cx="12" cy="12" r="10" stroke="currentColor" strokeWidth="4" opacity="0.25" />
      <path
        d="M4 12a8 8 0 0 1 8-8V0C5.373 0 0 5.373 0 12h4z"
        fill="currentColor"
        opacity="0.75"
      />
    </svg>
  );
}
