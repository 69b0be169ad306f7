import { kDefaultModelLabel } from '../../logic/gemini-client';
import { kRecordingFormatLabel } from '../../logic/recording-time';

// Which model summarizes and what the recordings are, at the foot of the settings.
export function EngineInfo() {
  return (
    <div className="cv-settings-info">
      <p>
        <span className="cv-settings-info__term">Engine:</span> Direct Google AI Studio ({kDefaultModelLabel})
      </p>
      <p className="cv-settings-info__audio">
        <span className="cv-settings-info__term">Audio:</span> {kRecordingFormatLabel}
      </p>
    </div>
  );
}
