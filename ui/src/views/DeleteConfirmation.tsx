import './library.css';
import { useEffect, useRef } from 'react';

export const kDeleteQuestion = 'Delete recording and its notes?';

export interface DeleteConfirmationProps {
  name: string;
  onConfirm: () => void;
  onCancel: () => void;
}

// Asked inside the window, over the recorder screen; Escape or Cancel keeps the files.
export function DeleteConfirmation({ name, onConfirm, onCancel }: DeleteConfirmationProps) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);

  return (
    <div className="cv-confirm-backdrop">
      <div
        className="cv-confirm"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="cv-confirm-question"
        aria-describedby="cv-confirm-name"
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          // Escape answers the question here; it does not also hide the window.
          event.preventDefault();
          onCancel();
        }}
      >
        <p id="cv-confirm-question" className="cv-confirm__question">
          {kDeleteQuestion}
        </p>
        <p id="cv-confirm-name" className="cv-confirm__name">
          {name}
        </p>
        <p className="cv-confirm__hint">Both go to the trash, where they can be restored.</p>
        <div className="cv-confirm__buttons">
          <button ref={cancel} type="button" className="cv-secondary-button cv-transition" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="cv-danger-button cv-transition" onClick={onConfirm}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
