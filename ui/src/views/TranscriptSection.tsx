import type { TranscriptLine } from '../logic/transcript';
import { formatClock } from '../logic/playback';

export interface TranscriptSectionProps {
  lines: TranscriptLine[];
  onPlayFrom: (seconds: number) => void;
}

// One line per turn; a line whose time can be trusted plays the recording from there.
export function TranscriptSection({ lines, onPlayFrom }: TranscriptSectionProps) {
  return (
    <section className="cv-notes-section" aria-label="Transcript">
      <h2 className="cv-section-heading">Transcript</h2>
      <ol className="cv-transcript" role="list">
        {lines.map((line, index) => {
          const body = (
            <>
              <span className="cv-transcript__time">{line.start}</span>
              <span className="cv-transcript__speaker">{line.speaker}</span>
              <span className="cv-transcript__text">{line.text}</span>
            </>
          );
          return (
            <li key={index} className="cv-transcript__entry">
              {line.seconds === null ? (
                <div className="cv-transcript__line">{body}</div>
              ) : (
                <button
                  type="button"
                  className="cv-transcript__line cv-transcript__jump cv-transition"
                  aria-label={`Play from ${formatClock(line.seconds)}: ${line.speaker}: ${line.text}`}
                  onClick={() => onPlayFrom(line.seconds!)}
                >
                  {body}
                </button>
              )}
            </li>
          );
        })}
      </ol>
    </section>
  );
}
