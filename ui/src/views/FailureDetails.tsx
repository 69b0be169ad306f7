export interface FailureDetailsProps {
  text: string;
}

// The failure's own words behind a plain sentence, closed until asked for.
export function FailureDetails({ text }: FailureDetailsProps) {
  return (
    <details className="cv-failure-details">
      <summary className="cv-failure-details__toggle">Details</summary>
      <p className="cv-failure-details__text">{text}</p>
    </details>
  );
}
