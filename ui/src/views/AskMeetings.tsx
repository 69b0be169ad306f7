import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import {
  askMeetings,
  kQuestionLimit,
  leftOutText,
  meetingsCountText,
  selectMeetings,
  type AskableMeeting,
  type AskAnswer,
} from '../logic/ask-meetings';
import { failureText } from '../logic/controller';
import { failureSentence } from '../logic/failure-sentences';
import { FailureDetails } from './FailureDetails';

export interface AskMeetingsProps {
  // The meetings the library's search shows that have saved notes.
  meetings: readonly AskableMeeting[];
  apiKey: string;
  allowRequestLogging: boolean;
  onOpenNotes: (path: string) => void;
  onOpenSettings: () => void;
}

type Asked =
  | { kind: 'none' }
  | { kind: 'asking' }
  | { kind: 'answer'; answer: AskAnswer; leftOut: string | null }
  | { kind: 'error'; message: string; sentence: string | null };

export function AskMeetings({ meetings, apiKey, allowRequestLogging, onOpenNotes, onOpenSettings }: AskMeetingsProps) {
  const [question, setQuestion] = useState('');
  const [asked, setAsked] = useState<Asked>({ kind: 'none' });
  const selection = useMemo(() => selectMeetings(meetings), [meetings]);
  const pending = useRef<AbortController | null>(null);
  useEffect(() => () => pending.current?.abort(), []);

  if (apiKey === '') {
    return (
      <p className="cv-ask__note cv-ask__no-key">
        Set your Gemini API key in{' '}
        <button type="button" className="cv-no-key-hint__link" onClick={onOpenSettings}>
          Settings
        </button>{' '}
        to ask your meetings
      </p>
    );
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const asking = question.trim();
    if (asking === '' || selection.sent.length === 0 || asked.kind === 'asking') return;
    pending.current?.abort();
    const controller = new AbortController();
    pending.current = controller;
    setAsked({ kind: 'asking' });
    try {
      const answer = await askMeetings(apiKey, asking, selection.sent, allowRequestLogging, {}, controller.signal);
      if (!controller.signal.aborted) setAsked({ kind: 'answer', answer, leftOut: leftOutText(selection) });
    } catch (failure) {
      if (controller.signal.aborted) return;
      console.error('Asking the meetings failed:', failure);
      setAsked({ kind: 'error', message: failureText(failure), sentence: failureSentence(failure) });
    }
  };

  return (
    <form className="cv-ask" onSubmit={(event) => void submit(event)}>
      <input
        type="text"
        className="cv-library__search cv-ask__field"
        placeholder="Ask your meetings"
        aria-label="Ask your meetings"
        aria-describedby="cv-ask-count"
        maxLength={kQuestionLimit}
        value={question}
        disabled={selection.sent.length === 0}
        onChange={(event) => setQuestion(event.target.value)}
      />
      <p id="cv-ask-count" className="cv-ask__note">
        {meetingsCountText(selection.sent.length)}
      </p>
      {asked.kind === 'asking' && (
        <p className="cv-ask__note" role="status">
          Asking Gemini…
        </p>
      )}
      {asked.kind === 'error' &&
        (asked.sentence === null ? (
          <p className="cv-error__box cv-ask__error" role="alert">
            {asked.message}
          </p>
        ) : (
          <div className="cv-error__box cv-ask__error" role="alert">
            <p>{asked.sentence}</p>
            <FailureDetails text={asked.message} />
          </div>
        ))}
      {asked.kind === 'answer' && (
        <div className="cv-ask__answer cv-scroll" role="region" aria-label="Answer">
          {asked.leftOut !== null && <p className="cv-ask__left-out">{asked.leftOut}</p>}
          <p className="cv-ask__text">{asked.answer.answer}</p>
          {asked.answer.sources.length > 0 && (
            <ul className="cv-ask__sources" role="list" aria-label="Meetings the answer draws on">
              {asked.answer.sources.map(({ info, notes }) => (
                <li key={info.id}>
                  <button type="button" className="cv-ask__source" onClick={() => onOpenNotes(info.id)}>
                    {notes.title}
                  </button>{' '}
                  <span className="cv-ask__date">{info.modified}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </form>
  );
}
