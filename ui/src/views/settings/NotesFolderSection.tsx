import { useId } from 'react';

export interface NotesFolderSectionProps {
  notesFolder: string | null;
  onChooseNotesFolder: () => Promise<void>;
  onClearNotesFolder: () => Promise<void>;
}

const kExportLabel = 'Also save notes as Markdown to…';

export function NotesFolderSection({ notesFolder, onChooseNotesFolder, onClearNotesFolder }: NotesFolderSectionProps) {
  const exportId = useId();
  return (
    <section className="cv-settings-section cv-settings-section--export" aria-labelledby={exportId}>
      <h2 id={exportId} className="cv-settings-label">
        {kExportLabel}
      </h2>
      <p className="cv-export-folder" title={notesFolder ?? undefined}>
        {notesFolder ?? 'No folder chosen'}
      </p>
      <div className="cv-key-actions">
        <button type="button" className="cv-clear-button cv-export-choose cv-transition" onClick={() => void onChooseNotesFolder()}>
          Choose Folder…
        </button>
        {notesFolder !== null && (
          <button
            type="button"
            className="cv-clear-button cv-transition"
            aria-label="Stop saving notes as Markdown"
            onClick={() => void onClearNotesFolder()}
          >
            Stop
          </button>
        )}
      </div>
    </section>
  );
}
