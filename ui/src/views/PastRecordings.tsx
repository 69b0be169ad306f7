import { memo, useCallback, useDeferredValue, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { FileText, Play, Trash2 } from 'lucide-react';
import {
  emptyLibraryText,
  kNoMatchText,
  libraryItems,
  librarySearchTitle,
  libraryTitle,
  meetingDetail,
  recordingDetail,
  type LibraryItem,
} from '../logic/library';
import { recordingSource } from '../logic/playback';
import type { RecordingInfo } from '../logic/native';
import { searchLibrary, type LibraryEntry, type LibraryIndex, type LibrarySearch } from '../logic/library-index';
import { kSentences } from '../logic/failure-sentences';
import { FailureDetails } from './FailureDetails';
import { RecordingPlayer } from './RecordingPlayer';
import { useRecordingsBase } from './use-recordings-base';
import { askableMeetings } from '../logic/ask-meetings';
import { AskMeetings, type AskMeetingsProps } from './AskMeetings';
import './library.css';

export const kImportText = 'Import recording…';
export const kImportingText = 'Importing…';

export interface PastRecordingsProps {
  library: LibraryIndex;
  query: string;
  message: string | null;
  expanded: boolean;
  onToggle: () => void;
  onTranscribe: (path: string, id: string) => void;
  onOpenNotes: (id: string) => void;
  onQueryChange: (query: string) => void;
  onDelete: (id: string) => void;
  // Where the recordings are kept, as the native side says; null or left out: the usual place.
  folder?: string | null;
  ask?: Omit<AskMeetingsProps, 'meetings' | 'onOpenNotes'>;
  // "Import recording…" beside the header; left out: no import offered.
  onImport?: () => void;
  importing?: boolean;
  importMessage?: string | null;
}

export function PastRecordings(props: PastRecordingsProps) {
  const { library, expanded, onToggle } = props;
  // The field shows every letter at once; the search follows when the page has time for it.
  const query = useDeferredValue(props.query);
  const last = useRef<LibrarySearch | undefined>(undefined);
  // The last search only lets the next one start from its result; what is shown follows from the
  // library and the query alone.
  // eslint-disable-next-line react-hooks/refs -- a cache the next search starts from, never shown
  const search = useMemo(() => searchLibrary(library, query, last.current), [library, query]);
  useLayoutEffect(() => {
    last.current = search;
  }, [search]);
  const total = library.entries.length;
  const searching = query.trim() !== '';
  const section = useRef<HTMLElement>(null);
  const [playing, setPlaying] = useState<RecordingInfo | null>(null);
  const recordingsBase = useRecordingsBase();
  const askable = useMemo(() => askableMeetings(search.found), [search.found]);

  return (
    <section className="cv-library" aria-label="Past recordings" ref={section}>
      <div className="cv-library__bar">
        <button
          type="button"
          className="cv-library__header cv-transition"
          aria-expanded={expanded}
          aria-controls="cv-library-list"
          onClick={onToggle}
        >
          <span className="cv-library__count">
            {searching && expanded ? librarySearchTitle(search.found.length, total) : libraryTitle(total)}
          </span>
          <span
            className={`cv-library__marker cv-transition${expanded ? ' cv-library__marker--open' : ''}`}
            aria-hidden="true"
          >
            ▾
          </span>
        </button>
        {props.onImport && (
          <button
            type="button"
            className="cv-library__import cv-transition"
            disabled={props.importing === true}
            onClick={props.onImport}
          >
            {props.importing === true ? kImportingText : kImportText}
          </button>
        )}
      </div>
      {props.importMessage != null && (
        <p className="cv-library__message" role="alert">
          {props.importMessage}
        </p>
      )}
      {expanded && playing !== null && (
        <div className="cv-library__player">
          <p className="cv-library__playing" title={playing.name}>
            {playing.name}
          </p>
          <RecordingPlayer key={playing.id} source={recordingSource(playing, recordingsBase)} keyScope={section} autoPlay />
        </div>
      )}
      {expanded &&
        (total === 0 ? (
          <div id="cv-library-list" className="cv-library__list cv-scroll">
            <p className="cv-library__empty">{emptyLibraryText(props.folder ?? null)}</p>
          </div>
        ) : (
          <>
            <RowList {...props} found={search.found} onPlay={setPlaying} />
            {props.ask && <AskMeetings {...props.ask} meetings={askable} onOpenNotes={props.onOpenNotes} />}
          </>
        ))}
    </section>
  );
}

interface RowListProps extends PastRecordingsProps {
  found: readonly LibraryEntry[];
  onPlay: (info: RecordingInfo) => void;
}

// Estimates until a row is drawn and measured: one line of text and the detail, or two and the detail.
const kRowEstimate = 53;
const kRowWithNotesEstimate = 71;
const kMonthEstimate = 30;
const kListHeight = 180;

function estimate(item: LibraryItem): number {
  if (item.kind === 'month') return kMonthEstimate;
  return item.entry.saved === undefined ? kRowEstimate : kRowWithNotesEstimate;
}

// Only the rows in view and a few around them are drawn, however long the list.
function RowList({ found, query, message, onQueryChange, onOpenNotes, onTranscribe, onDelete, onPlay }: RowListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const top = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [topHeight, setTopHeight] = useState(0);
  const items = useMemo(() => libraryItems(found), [found]);

  // The search field stays in view above the rows; the rows start below it.
  useLayoutEffect(() => {
    const element = top.current;
    if (element === null) return;
    setTopHeight(element.offsetHeight);
    const observer = new ResizeObserver(() => setTopHeight(element.offsetHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The same functions while the items stay: the virtualizer lays out every item again whenever
  // they change, which for 10,000 rows is no work to do on every key press and scroll.
  const estimateSize = useCallback((index: number) => estimate(items[index]!), [items]);
  const getItemKey = useCallback((index: number) => items[index]!.key, [items]);
  const getScrollElement = useCallback(() => scroller.current, []);
  // eslint-disable-next-line react-hooks/incompatible-library -- the virtualizer answers fresh functions by design; this component is left to render as written
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement,
    estimateSize,
    getItemKey,
    overscan: 6,
    scrollMargin: topHeight,
    // The list's own height, so the first frame already holds its rows.
    initialRect: { width: 400, height: kListHeight },
  });

  // The row the arrow keys went to, while it waits to be drawn; the next key goes on from there.
  const pending = useRef<number | null>(null);
  const focusRow = (index: number, control: string | null) => {
    virtualizer.scrollToIndex(index, { align: 'auto' });
    pending.current = index;
    let tries = 0;
    const attempt = (): boolean => {
      if (pending.current !== index) return true;
      const row = list.current?.querySelector<HTMLElement>(`[data-index="${index}"]`);
      const target =
        (control === null ? null : row?.querySelector<HTMLElement>(`[data-control="${control}"]`)) ??
        row?.querySelector<HTMLElement>('button');
      if (!row || !target) return false;
      target.focus({ preventScroll: true });
      // Drawn where the estimate put it; measured, it may reach past the edge.
      row.scrollIntoView({ block: 'nearest' });
      pending.current = null;
      return true;
    };
    const retry = () => {
      if (!attempt() && (tries += 1) < 10) requestAnimationFrame(retry);
    };
    if (!attempt()) requestAnimationFrame(retry);
  };

  const nextRow = (from: number, step: 1 | -1): number | null => {
    for (let i = from + step; i >= 0 && i < items.length; i += step) if (items[i]!.kind === 'row') return i;
    return null;
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const target = event.target as HTMLElement;
    const row = target.closest<HTMLElement>('[data-index]');
    if (row === null) return;
    event.preventDefault();
    const next = nextRow(pending.current ?? Number(row.dataset.index), event.key === 'ArrowDown' ? 1 : -1);
    if (next !== null) focusRow(next, target.dataset.control ?? null);
  };

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Escape first empties the search, and hides the window only from an empty field.
    if (event.key === 'Escape' && query !== '') {
      event.preventDefault();
      onQueryChange('');
      return;
    }
    if (event.key !== 'ArrowDown') return;
    const first = nextRow(-1, 1);
    if (first === null) return;
    event.preventDefault();
    focusRow(first, null);
  };

  const margin = virtualizer.options.scrollMargin;
  return (
    <div
      id="cv-library-list"
      ref={scroller}
      className="cv-library__list cv-scroll"
      // A row brought into view stops below the search field rather than under it.
      style={{ scrollPaddingTop: topHeight }}
    >
      <div ref={top} className="cv-library__top">
        <input
          type="search"
          className="cv-library__search"
          placeholder="Search notes and names"
          aria-label="Search recordings"
          value={query}
          onChange={(event) => onQueryChange(event.target.value)}
          onKeyDown={onSearchKeyDown}
        />
        {message !== null && (
          <p className="cv-library__message" role="alert">
            {message}
          </p>
        )}
      </div>
      {found.length === 0 ? (
        <p className="cv-library__empty">{kNoMatchText}</p>
      ) : (
        <ul ref={list} role="list" className="cv-library__rows" style={{ height: virtualizer.getTotalSize() }} onKeyDown={onListKeyDown}>
          {virtualizer.getVirtualItems().map((virtual) => {
            const item = items[virtual.index]!;
            return (
              <li
                key={virtual.key}
                ref={virtualizer.measureElement}
                data-index={virtual.index}
                className={item.kind === 'month' ? 'cv-library__month' : `cv-library__row cv-transition${item.last ? ' cv-library__row--last' : ''}`}
                style={{ top: virtual.start - margin }}
              >
                {item.kind === 'month' ? (
                  <h3 className="cv-library__month-label">{item.label}</h3>
                ) : (
                  <Row entry={item.entry} onOpenNotes={onOpenNotes} onTranscribe={onTranscribe} onDelete={onDelete} onPlay={onPlay} />
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

interface RowProps {
  entry: LibraryEntry;
  onTranscribe: (path: string, id: string) => void;
  onOpenNotes: (path: string) => void;
  onDelete: (path: string) => void;
  onPlay: (info: RecordingInfo) => void;
}

// A row changes only with its entry, so a keystroke or a scroll draws none of the others again.
const Row = memo(function Row({ entry, onOpenNotes, onTranscribe, onDelete, onPlay }: RowProps) {
  const { info, saved } = entry;
  const notes = saved !== undefined && 'notes' in saved ? saved.notes : null;
  const text = (
    <>
      {notes !== null && (
        <p className="cv-library__title" title={notes.title}>
          <FileText className="cv-library__mark" size={12} strokeWidth={2.5} aria-label="Saved notes" />
          <span className="cv-library__title-text">{notes.title}</span>
        </p>
      )}
      <p className={`cv-library__name${notes !== null ? ' cv-library__name--secondary' : ''}`} title={info.name}>
        {info.name}
      </p>
      {saved !== undefined && 'problem' in saved && (
        <div className="cv-library__problem">
          <p>{kSentences.unreadableNotes}</p>
          <FailureDetails text={saved.problem} />
        </div>
      )}
      <p className="cv-library__detail" title={recordingDetail(info)}>
        {meetingDetail(entry)}
      </p>
    </>
  );
  return (
    <>
      {notes !== null ? (
        <button
          type="button"
          className="cv-library__text cv-library__open"
          aria-label={`Open notes of ${info.name}`}
          data-control="open"
          onClick={() => onOpenNotes(info.id)}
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
        data-control="play"
        onClick={() => onPlay(info)}
      >
        <Play size={12} strokeWidth={2} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="cv-library__transcribe cv-transition"
        aria-label={`Transcribe ${info.name}`}
        data-control="transcribe"
        onClick={() => onTranscribe(info.path, info.id)}
      >
        Transcribe
      </button>
      <button
        type="button"
        className="cv-library__delete cv-transition"
        title={`Delete ${info.name}`}
        aria-label={`Delete ${info.name}`}
        data-control="delete"
        onClick={() => onDelete(info.id)}
      >
        <Trash2 size={12} strokeWidth={2} aria-hidden="true" />
      </button>
    </>
  );
});
