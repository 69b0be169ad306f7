import { memo, useMemo, useState, type ReactNode } from 'react';
import { useGrowingCount } from './use-growing-count';

// A model may answer with far more than anyone reads on this panel (100,000 action items, a
// summary of megabytes): rendered whole, that held the page for tens of seconds. What is shown is
// capped, and "Show all" brings in the rest a frame's worth at a time.
export const kShownItems = 100;
const kItemsPerFrame = 500;
export const kShownCharacters = 20_000;
const kCharactersPerFrame = 200_000;

function ShowAll({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="cv-text-button cv-transition cv-show-all" onClick={onClick}>
      Show all
    </button>
  );
}

interface ChunkProps<T> {
  items: readonly T[];
  offset: number;
  render: (item: T, index: number) => ReactNode;
}

function ChunkOf<T>({ items, offset, render }: ChunkProps<T>) {
  return <>{items.map((item, index) => render(item, offset + index))}</>;
}
// A chunk already shown is not rendered again when the next one arrives.
const Chunk = memo(ChunkOf) as typeof ChunkOf;

export function CappedList<T>({ items, render }: { items: readonly T[]; render: (item: T, index: number) => ReactNode }) {
  const [all, setAll] = useState(false);
  const chunks = useMemo(() => {
    const cut = [items.slice(0, kShownItems)];
    for (let start = kShownItems; start < items.length; start += kItemsPerFrame) {
      cut.push(items.slice(start, start + kItemsPerFrame));
    }
    return cut;
  }, [items]);
  const shown = useGrowingCount(chunks.length, 1, 1, all);
  return (
    <>
      {chunks.slice(0, shown).map((chunk, index) => (
        <Chunk
          key={index}
          items={chunk}
          offset={index === 0 ? 0 : kShownItems + (index - 1) * kItemsPerFrame}
          render={render}
        />
      ))}
      {!all && items.length > kShownItems && (
        <li className="cv-show-all-row">
          <ShowAll onClick={() => setAll(true)} />
        </li>
      )}
    </>
  );
}

// Pieces of one text, each its own node, so that a step adds a node instead of redoing the whole;
// the pieces after the first are blocks the browser lays out only when they scroll into view.
export function CappedText({ text }: { text: string }) {
  const [all, setAll] = useState(false);
  const first = Math.min(text.length, kShownCharacters);
  // Cut once: the same strings at every step let each render compare them by identity alone.
  const pieces = useMemo(() => {
    const cut = [text.slice(0, first)];
    for (let start = first; start < text.length; start += kCharactersPerFrame) {
      cut.push(text.slice(start, start + kCharactersPerFrame));
    }
    return cut;
  }, [text, first]);
  const shownPieces = useGrowingCount(pieces.length, 1, 1, all);
  return (
    <>
      {pieces.slice(0, shownPieces).map((part, index) => (
        <span key={index} className={index === 0 ? undefined : 'cv-text-piece'}>
          {part}
        </span>
      ))}
      {!all && text.length > first && (
        <>
          {'… '}
          <ShowAll onClick={() => setAll(true)} />
        </>
      )}
    </>
  );
}
