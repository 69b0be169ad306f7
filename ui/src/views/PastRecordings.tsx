import type { RecordingInfo } from '../logic/controller';
import { kEmptyLibraryText, libraryTitle, recordingDetail } from '../logic/library';

export interface PastRecordingsProps {
  recordings: RecordingInfo[];
  expanded: boolean;
  onToggle: () => void;
  onTranscribe: (path: string) => void;
}

export function PastRecordings({ recordings, expanded, onToggle, onTranscribe }: PastRecordingsProps) {
  return (
    <section className="cv-library" aria-label="Past recordings">
      <button
        type="button"
        className="cv-library__header cv-transition"
        aria-expanded={expanded}
        aria-controls="cv-library-list"
        onClick={onToggle}
      >
        <span className="cv-library__count">{libraryTitle(recordings.length)}</span>
        <span
          className={`cv-library__marker cv-transition${expanded ? ' cv-library__marker--open' : ''}`}
          aria-hidden="true"
        >
          ▾
        </span>
      </button>
      {expanded && (
        <div id="cv-library-list" className="cv-library__list cv-scroll">
          {recordings.length === 0 ? (
            <p className="cv-library__empty">{kEmptyLibraryText}</p>
          ) : (
            <ul>
              {recordings.map((info) => (
                <li key={info.path} className="cv-library__row cv-transition">
                  <div className="cv-library__text">
                    <p className="cv-library__name" title={info.name}>
                      {info.name}
                    </p>
                    <p className="cv-library__detail">{recordingDetail(info)}</p>
                  </div>
                  <button
                    type="button"
                    className="cv-library__transcribe cv-transition"
                    aria-label={`Transcribe ${info.name}`}
                    onClick={() => onTranscribe(info.path)}
                  >
                    Transcribe
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
