import { useEffect, useId, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { isBlankMessage, kConsentMessageLimit } from '../logic/consent';
import './consent.css';

export interface ConsentNoticeProps {
  message: string;
  onMessageChange: (message: string) => void;
  // Hides the notice for the running recording.
  onClose: () => void;
  onDontShowAgain: () => void;
}

const kCopiedMarkMs = 2000;

// Beside the running recording, never over it: the recording has started already, and the notice
// only helps to tell the others.
export function ConsentNotice({ message, onMessageChange, onClose, onDontShowAgain }: ConsentNoticeProps) {
  const headingId = useId();
  const [copied, setCopied] = useState(false);
  const resetTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(resetTimer.current), []);

  async function copy() {
    try {
      await navigator.clipboard.writeText(message);
    } catch (error) {
      console.error('Failed to copy to clipboard:', error);
      return;
    }
    window.clearTimeout(resetTimer.current);
    setCopied(true);
    resetTimer.current = window.setTimeout(() => setCopied(false), kCopiedMarkMs);
  }

  return (
    <section className="cv-consent" aria-labelledby={headingId}>
      <div className="cv-consent__top">
        <p id={headingId} className="cv-consent__sentence">
          Everyone in this call should know that it is being recorded.
        </p>
        <button
          type="button"
          className="cv-icon-button cv-transition cv-consent__close"
          title="Close"
          aria-label="Close the consent notice"
          onClick={onClose}
        >
          <X size={14} strokeWidth={2} aria-hidden="true" />
        </button>
      </div>
      <textarea
        className="cv-text-area cv-consent__message cv-transition"
        aria-label="Consent message"
        rows={2}
        maxLength={kConsentMessageLimit}
        value={message}
        onChange={(event) => onMessageChange(event.target.value)}
      />
      <div className="cv-consent__actions">
        <button
          type="button"
          className={`cv-consent__copy cv-transition${copied ? ' cv-consent__copy--copied' : ''}`}
          disabled={isBlankMessage(message)}
          onClick={() => void copy()}
        >
          {copied ? 'Copied' : 'Copy consent message'}
        </button>
        <button type="button" className="cv-consent__dismiss cv-transition" onClick={onDontShowAgain}>
          Don&apos;t show again
        </button>
      </div>
    </section>
  );
}
