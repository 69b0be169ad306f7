import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type RefObject } from 'react';
import { Pause, Play } from 'lucide-react';
import { formatClock, kPlaybackSpeeds, speedLabel } from '../logic/playback';
import './player.css';

export interface RecordingPlayerHandle {
  // Seeks to `seconds` and plays from there.
  playFrom(seconds: number): void;
}

export interface RecordingPlayerProps {
  // Where the recording is served; null: it cannot be played, and the player says so.
  source: string | null;
  // Space plays and pauses while the focus is anywhere inside this element (the view).
  keyScope: RefObject<HTMLElement | null>;
  // The recording's length once known, null before; the transcript offers its times by it.
  onDurationChange?: (seconds: number | null) => void;
  autoPlay?: boolean;
}

// Elements where Space already means something of their own.
function takesSpace(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLButtonElement) return true;
  return target instanceof HTMLInputElement && target.type !== 'range';
}

const known = (value: number): number | null => (Number.isFinite(value) && value > 0 ? value : null);

function play(element: HTMLAudioElement): void {
  void element.play().catch((failure: unknown) => console.error('Failed to play the recording:', failure));
}

// The <audio> element stays out of the document: its address changes with every start of the
// program, and the notes view's markup must not.
export const RecordingPlayer = forwardRef<RecordingPlayerHandle, RecordingPlayerProps>(function RecordingPlayer(
  { source, keyScope, onDurationChange, autoPlay = false },
  ref,
) {
  const audio = useRef<HTMLAudioElement | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState<number | null>(null);
  const [speed, setSpeed] = useState<number>(1);
  const [failed, setFailed] = useState(false);
  const durationChanged = useRef(onDurationChange);
  durationChanged.current = onDurationChange;

  useEffect(() => {
    setPlaying(false);
    setPosition(0);
    setDuration(null);
    setFailed(false);
    if (source === null) return;
    const element = new Audio();
    element.preload = 'metadata';
    const updateDuration = () => {
      const seconds = known(element.duration);
      setDuration(seconds);
      durationChanged.current?.(seconds);
    };
    const listeners: [string, () => void][] = [
      ['play', () => setPlaying(true)],
      ['pause', () => setPlaying(false)],
      ['ended', () => setPlaying(false)],
      ['timeupdate', () => setPosition(element.currentTime)],
      ['loadedmetadata', updateDuration],
      ['durationchange', updateDuration],
      [
        'error',
        () => {
          setFailed(true);
          durationChanged.current?.(null);
        },
      ],
    ];
    for (const [name, listener] of listeners) element.addEventListener(name, listener);
    element.src = source;
    audio.current = element;
    if (autoPlay) play(element);
    return () => {
      for (const [name, listener] of listeners) element.removeEventListener(name, listener);
      element.pause();
      element.removeAttribute('src');
      element.load();
      audio.current = null;
    };
  }, [source, autoPlay]);

  useEffect(() => {
    if (audio.current === null) return;
    // The default rate is what a new source starts at; the rate itself is this one's.
    audio.current.defaultPlaybackRate = speed;
    audio.current.playbackRate = speed;
  }, [speed, source]);

  const toggle = () => {
    const element = audio.current;
    if (element === null) return;
    if (element.paused) play(element);
    else element.pause();
  };

  useImperativeHandle(ref, () => ({
    playFrom(seconds: number) {
      const element = audio.current;
      if (element === null) return;
      element.currentTime = seconds;
      setPosition(seconds);
      play(element);
    },
  }));

  useEffect(() => {
    const scope = keyScope.current;
    if (scope === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== ' ' || event.repeat || event.ctrlKey || event.altKey || event.metaKey) return;
      if (takesSpace(event.target)) return;
      event.preventDefault();
      toggle();
    };
    scope.addEventListener('keydown', onKey);
    return () => scope.removeEventListener('keydown', onKey);
  });

  const unavailable = source === null || failed;
  return (
    <div className="cv-player" role="group" aria-label="Recording player">
      <button
        type="button"
        className="cv-player__toggle cv-transition"
        aria-label={playing ? 'Pause recording' : 'Play recording'}
        disabled={unavailable}
        onClick={toggle}
      >
        {playing ? <Pause size={12} aria-hidden="true" /> : <Play size={12} aria-hidden="true" />}
      </button>
      <input
        type="range"
        className="cv-player__position"
        aria-label="Playback position"
        aria-valuetext={`${formatClock(position)} of ${formatClock(duration ?? 0)}`}
        min={0}
        max={duration ?? 0}
        step={1}
        value={Math.min(position, duration ?? 0)}
        disabled={unavailable || duration === null}
        onChange={(event) => {
          const seconds = Number(event.target.value);
          if (audio.current !== null) audio.current.currentTime = seconds;
          setPosition(seconds);
        }}
      />
      <span className="cv-player__time" aria-label="Elapsed and total time">
        {formatClock(position)} / {duration === null ? '--:--' : formatClock(duration)}
      </span>
      <div className="cv-player__speeds" role="group" aria-label="Playback speed">
        {kPlaybackSpeeds.map((choice) => (
          <button
            key={choice}
            type="button"
            className={`cv-player__speed cv-transition${choice === speed ? ' cv-player__speed--on' : ''}`}
            aria-pressed={choice === speed}
            onClick={() => setSpeed(choice)}
          >
            {speedLabel(choice)}
          </button>
        ))}
      </div>
      {unavailable && (
        <p className="cv-player__problem" role="status">
          {source === null ? 'This recording cannot be played' : 'The recording could not be played'}
        </p>
      )}
    </div>
  );
});
