import { useDeferredValue, useMemo, useRef, useState } from 'react';
import { FileText, Play, Trash2 } from 'lucide-react';
import type { RecordingInfo } from '../logic/native';
import { kEmptyLibraryText, kNoMatchText, libraryTitle, recordingDetail } from '../logic/library';
import { recordingSource } from '../logic/playback';
import { searchRecordings, searchRows, type SavedNotes } from '../logic/saved-notes';
import { RecordingPlayer } from './RecordingPlayer';
import { useRecordingsBase } from './use-recordings-base';
import './library.css';

export interface PastRecordingsProps {
  recordings: RecordingInfo[];
  savedNotes: Record<string, SavedNotes>;
  query: string;
  message: string | null;
  expanded: boolean;
  onToggle: () => void;
  onTranscribe: (path: string, pathBytes?: string) => void;
  onOpenNotes: (path: string) => void;
  onQueryChange: (query: string) => void;
  onDelete: (path: string) => void;
}

export function PastRecordings(props: PastRecordingsProps) {
  const { recordings, savedNotes, expanded, onToggle } = props;
  // The search text of every row is folded once per list, not once per keystroke.
  const rows = useMemo(() => searchRows(recordings, savedNotes), [recordings, savedNotes]);
  // Typing stays fluid while a long list is filtered behind it.
  const query = useDeferredValue(props.query);
  const shown = useMemo(() => searchRecordings(rows, query), [rows, query]);
  const section = useRef<HTMLElement>(null);
  const [playing, setPlaying] = useState<RecordingInfo | null>(null);
  const recordingsBase = useRecordingsBase();

  return (
    <section className="cv-library" aria-label="Past recordings" ref={section}>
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
      {expanded && playing !== null && (
        <div className="cv-library__player">
          <p className="cv-library__playing" title={playing.name}>
            {playing.name}
          </p>
          <RecordingPlayer key={playing.path} source={recordingSource(playing, recordingsBase)} keyScope={section} autoPlay />
        </div>
      )}
      {expanded && (
        <div id="cv-library-list" className="cv-library__list cv-scroll">
          {recordings.length === 0 ? (
            <p className="cv-library__empty">{kEmptyLibraryText}</p>
          ) : (
            <>
              <input
                type="search"
                className="cv-library__search"
                placeholder="Search notes and names"
                aria-label="Search recordings"
                value={props.query}
                onChange={(event) => props.onQueryChange(event.target.value)}
              />
              {props.message !== null && (
                <p className="cv-library__message" role="alert">
                  {props.message}
                </p>
              )}
              {shown.length === 0 ? (
                <p className="cv-library__empty">{kNoMatchText}</p>
              ) : (
                <ul>
                  {shown.map((info) => (
                    // Two names that are not UTF-8 can show the same path; their exact bytes tell them apart.
                    <Row
                      key={info.path_bytes ?? info.path}
                      info={info}
                      saved={savedNotes[info.path]}
                      onPlay={setPlaying}
                      {...props}
                    />
                  ))}
                </ul>
              )}
            </>
          )}
        </div>
      )}
    </section>
  );
}

interface RowProps extends PastRecordingsProps {
  info: RecordingInfo;
  saved: SavedNotes | undefined;
  onPlay: (info: RecordingInfo) => void;
}

function Row({ info, saved, onOpenNotes, onTranscribe, onDelete, onPlay }: RowProps) {
  const text = (
    <>
      <p className="cv-library__name" title={info.name}>
        {info.name}
      </p>
      {saved !== undefined && 'notes' in saved && (
        <p className="cv-library__title" title={saved.notes.title}>
          <FileText className="cv-library__mark" size={9} strokeWidth={2.5} aria-label="Saved notes" />
          {saved.notes.title}
        </p>
      )}
      {saved !== undefined && 'problem' in saved && <p className="cv-library__problem">{saved.problem}</p>}
      <p className="cv-library__detail">{recordingDetail(info)}</p>
    </>
  );
  return (
    <li className="cv-library__row cv-transition">
      {saved !== undefined && 'notes' in saved ? (
        <button
          type="button"
          className="cv-library__text cv-library__open"
          aria-label={`Open notes of ${info.name}`}
          onClick={() => onOpenNotes(info.path)}
        >
          {text}
        </button>
      ) : (
        <div className="cv-library__text">{text}</div>
      )}
      <button
        type="button"
        className="cv-library__play cv-transition"
        title={`Play ${info.name}`}
        aria-label={`Play ${info.name}`}
        onClick={() => onPlay(info)}
      >
        <Play size={11} strokeWidth={2} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="cv-library__transcribe cv-transition"
        aria-label={`Transcribe ${info.name}`}
        onClick={() => onTranscribe(info.path, info.path_bytes)}
      >
        Transcribe
      </button>
      <button
        type="button"
        className="cv-library__delete cv-transition"
        title={`Delete ${info.name}`}
        aria-label={`Delete ${info.name}`}
        onClick={() => onDelete(info.path)}
      >
        <Trash2 size={11} strokeWidth={2} aria-hidden="true" />
      </button>
    </li>
  );
}
