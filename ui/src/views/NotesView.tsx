import { useEffect, useMemo, useRef, useState } from 'react';
import {
  actionItemsToText,
  notesToJson,
  notesToMarkdown,
  priorityStyles,
  type MeetingNotes,
} from '../logic/notes';
import { speakerNamesOf, speakersOf, withSpeakerNames } from '../logic/speakers';
import { transcriptLines, transcriptOf } from '../logic/transcript';
import { RecordingPlayer, type RecordingPlayerHandle } from './RecordingPlayer';
import { SpeakerNames } from './SpeakerNames';
import { TranscriptSection } from './TranscriptSection';
import { CappedList, CappedText } from './LongContent';
import './notes.css';

export interface NotesViewProps {
  notes: MeetingNotes;
  // What could not be kept of these notes (saved file, Markdown export); shown above them.
  notice?: string | null;
  onNewRecording: () => void;
  // Where the notes' recording is served for playing; null when it cannot be played.
  source?: string | null;
  onNameSpeaker?: (label: string, name: string) => void;
}

type CopyFormat = 'markdown' | 'actions' | 'json';

const kCopiedMarkMs = 2000;

const kCopyButtons: { format: CopyFormat; label: string; text: (notes: MeetingNotes) => string }[] = [
  { format: 'markdown', label: 'Markdown', text: notesToMarkdown },
  { format: 'actions', label: 'Action Items', text: (notes) => actionItemsToText(notes.action_items) },
  { format: 'json', label: 'JSON', text: notesToJson },
];

export function NotesView({ notes: saved, notice = null, onNewRecording, source = null, onNameSpeaker }: NotesViewProps) {
  const [copiedFormat, setCopiedFormat] = useState<CopyFormat | null>(null);
  const resetTimer = useRef<number | undefined>(undefined);
  const view = useRef<HTMLDivElement>(null);
  const player = useRef<RecordingPlayerHandle>(null);
  const [duration, setDuration] = useState<number | null>(null);
  // Shown and copied with the speakers' names in place of their labels.
  const notes = useMemo(() => withSpeakerNames(saved), [saved]);
  const lines = useMemo(() => transcriptLines(transcriptOf(notes), duration), [notes, duration]);

  useEffect(() => () => window.clearTimeout(resetTimer.current), []);

  async function copy(format: CopyFormat, text: string) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      console.error('Failed to copy to clipboard:', error);
      return;
    }
    // Each copy owns the mark for its full period; an earlier copy's timer must not end it early.
    window.clearTimeout(resetTimer.current);
    setCopiedFormat(format);
    resetTimer.current = window.setTimeout(() => setCopiedFormat(null), kCopiedMarkMs);
  }

  return (
    <div className="cv-screen" ref={view}>
      <header className="cv-screen-header cv-notes-header">
        <div className="cv-notes-header__title">
          <span className="cv-notes-header__dot" aria-hidden="true" />
          <h1 className="cv-notes-title" title={notes.title}>
            {notes.title}
          </h1>
        </div>
        <button type="button" className="cv-text-button cv-transition" onClick={onNewRecording}>
          New Recording
        </button>
      </header>

      {notice !== null && (
        <p className="cv-notes-notice" role="status">
          {notice}
        </p>
      )}

      <RecordingPlayer ref={player} source={source} keyScope={view} onDurationChange={setDuration} />

      <div className="cv-notes-body cv-scroll" tabIndex={0} aria-label="Meeting notes">
        <ul className="cv-attendees" role="list" aria-label="Attendees">
          <CappedList
            items={notes.attendees}
            render={(name, index) => (
              <li key={index} className="cv-chip">
                <CappedText text={name} />
              </li>
            )}
          />
        </ul>

        <section className="cv-notes-section">
          <h2 className="cv-section-heading">Summary</h2>
          <p className="cv-summary">
            <CappedText text={notes.summary} />
          </p>
        </section>

        {notes.action_items.length > 0 && (
          <section className="cv-notes-section">
            <h2 className="cv-section-heading">Action Items</h2>
            <ul className="cv-action-items" role="list">
              <CappedList
                items={notes.action_items}
                render={(item, index) => (
                  <li key={index} className="cv-action-item">
                    <span className="cv-priority" style={priorityStyles(item.priority) ?? undefined}>
                      {item.priority.toUpperCase()}
                    </span>
                    <div className="cv-action-item__text">
                      <p className="cv-action-item__task">
                        <CappedText text={item.task} />
                      </p>
                      <p className="cv-action-item__assignee">
                        <span aria-hidden="true">→ </span>
                        {item.assignee}
                      </p>
                    </div>
                  </li>
                )}
              />
            </ul>
          </section>
        )}

        {notes.decisions.length > 0 && (
          <section className="cv-notes-section">
            <h2 className="cv-section-heading">Decisions</h2>
            <ul className="cv-decisions" role="list">
              <CappedList
                items={notes.decisions}
                render={(decision, index) => (
                  <li key={index} className="cv-decision">
                    <span className="cv-decision__bullet" aria-hidden="true">
                      •
                    </span>
                    <span className="cv-decision__text">
                      <CappedText text={decision} />
                    </span>
                  </li>
                )}
              />
            </ul>
          </section>
        )}

        {lines.length > 0 && <TranscriptSection lines={lines} onPlayFrom={(seconds) => player.current?.playFrom(seconds)} />}

        {onNameSpeaker !== undefined && (
          <SpeakerNames speakers={speakersOf(saved)} names={speakerNamesOf(saved)} onName={onNameSpeaker} />
        )}
      </div>

      <footer className="cv-notes-footer">
        {kCopyButtons.map(({ format, label, text }) => {
          const copied = copiedFormat === format;
          return (
            <button
              key={format}
              type="button"
              className={`cv-copy-button cv-transition${copied ? ' cv-copy-button--copied' : ''}`}
              aria-label={copied ? `${label} copied` : `Copy ${label}`}
              onClick={() => void copy(format, text(notes))}
            >
              {copied ? 'Copied ✓' : label}
            </button>
          );
        })}
      </footer>
    </div>
  );
}
