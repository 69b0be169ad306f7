import { useState } from 'react';

export interface SpeakerNamesProps {
  // The labels as Gemini gave them, and the names given to them so far.
  speakers: string[];
  names: Record<string, string>;
  onName: (label: string, name: string) => void;
}

// One field per speaker, folded away until asked for, since the notes come first; a name is kept
// when its field is left or Enter pressed.
export function SpeakerNames({ speakers, names, onName }: SpeakerNamesProps) {
  if (speakers.length === 0) return null;
  return (
    <details className="cv-notes-section cv-speakers-box">
      <summary className="cv-section-heading cv-speakers-box__summary">Speaker names</summary>
      <ul className="cv-speakers" role="list" aria-label="Speaker names">
        {speakers.map((label) => (
          <SpeakerField key={label} label={label} name={names[label] ?? ''} onName={onName} />
        ))}
      </ul>
    </details>
  );
}

function SpeakerField({ label, name, onName }: { label: string; name: string; onName: SpeakerNamesProps['onName'] }) {
  const [draft, setDraft] = useState(name);
  // A name that changes from outside (saved, or taken back) replaces the draft, in the same render.
  const [shownName, setShownName] = useState(name);
  if (name !== shownName) {
    setShownName(name);
    setDraft(name);
  }
  const commit = () => {
    if (draft.trim() !== name) onName(label, draft);
  };
  return (
    <li>
      <label className="cv-speaker">
        <span className="cv-speaker__label">{label}</span>
        <input
          className="cv-speaker__name"
          type="text"
          aria-label={`Name for ${label}`}
          placeholder={label}
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onBlur={commit}
          onKeyDown={(event) => {
            if (event.key === 'Enter') commit();
          }}
        />
      </label>
    </li>
  );
}
