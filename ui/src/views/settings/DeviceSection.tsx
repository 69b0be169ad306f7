import { useId } from 'react';
import { listedEntryFor } from '../../logic/devices';

export interface DeviceSectionProps {
  selectedDevice: string | null;
  // The input devices' labels; null while they are being listed.
  inputDevices: string[] | null;
  onDeviceChange: (name: string | null) => Promise<void>;
  includeSystemAudio: boolean;
  onIncludeSystemAudioChange: (on: boolean) => Promise<void>;
  sendCompressedAudio?: boolean;
  onSendCompressedAudioChange?: (on: boolean) => Promise<void>;
}

// What is recorded: the input device, and the choices about the audio that goes with it.
export function DeviceSection(props: DeviceSectionProps) {
  const { selectedDevice, inputDevices, onDeviceChange, includeSystemAudio, onIncludeSystemAudioChange } = props;
  const { sendCompressedAudio, onSendCompressedAudioChange } = props;
  const deviceId = useId();
  const devices = inputDevices ?? [];
  // A saved device shows as the entry that records from it now, also under its other label once the
  // system's default has changed. One that is not plugged in stays chosen, marked, so that
  // recordings visibly go to it and any other choice, "System Default" included, is a change.
  const listedDevice = selectedDevice === null ? null : listedEntryFor(selectedDevice, devices);
  const missingDevice = selectedDevice !== null && listedDevice === null ? selectedDevice : null;

  return (
    <section className="cv-settings-section cv-settings-section--device">
      <label className="cv-settings-label" htmlFor={deviceId}>
        Audio Input Device
      </label>
      {inputDevices === null ? (
        <div className="cv-device-loading" role="status">
          <span className="cv-ring-spinner cv-ring-spinner--small cv-animate-spin" aria-hidden="true" />
          <span>Detecting devices…</span>
        </div>
      ) : (
        <select
          id={deviceId}
          className="cv-device-select cv-transition"
          value={listedDevice ?? selectedDevice ?? ''}
          onChange={(event) => void onDeviceChange(event.target.value === '' ? null : event.target.value)}
        >
          {devices.length === 0 ? (
            <option value="">No input devices found</option>
          ) : (
            <>
              <option value="">System Default</option>
              {devices.map((device, index) => (
                <option key={index} value={device}>
                  {device}
                </option>
              ))}
            </>
          )}
          {missingDevice !== null && <option value={missingDevice}>{`${missingDevice} (unavailable)`}</option>}
        </select>
      )}
      <label className="cv-settings-check">
        <input
          type="checkbox"
          checked={includeSystemAudio}
          onChange={(event) => void onIncludeSystemAudioChange(event.target.checked)}
        />
        <span>Also record computer audio</span>
      </label>
      {onSendCompressedAudioChange && (
        <label className="cv-settings-check">
          <input
            type="checkbox"
            checked={sendCompressedAudio === true}
            onChange={(event) => void onSendCompressedAudioChange(event.target.checked)}
          />
          <span>Send compressed audio (faster on slow connections)</span>
        </label>
      )}
    </section>
  );
}
