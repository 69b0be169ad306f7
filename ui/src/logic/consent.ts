// Telling the other participants that the meeting is recorded: the message the user sends them,
// kept in the settings file, and when the recorder screen offers it.

// The native side copies the same default from the tray's menu: the default, the limit and the
// member are declared once in contract/bridge.json ("settings_file"), which both sides are held to.
export const kDefaultConsentMessage = "I'm recording this call to take notes; tell me if you'd rather I didn't";
// A message for a chat, not a document.
export const kConsentMessageLimit = 1000;

export const kConsentMessageMember = 'consent_message';
export const kConsentNoticeDismissedMember = 'consent_notice_dismissed';

export interface ConsentSettings {
  // The text as the user wrote it; may be blank while being edited.
  message: string;
  // "Don't show again": the notice no longer shows at the start of a recording.
  noticeDismissed: boolean;
}

export const kDefaultConsent: ConsentSettings = { message: kDefaultConsentMessage, noticeDismissed: false };

// Only the white space the native side knows as such, so that both read a message the same way.
export function isBlankMessage(text: string): boolean {
  return /^[ \t\n\v\f\r]*$/.test(text);
}

// Whatever the settings view could not have written (another type, a blank text, one over the
// limit) reads as the default message; only true hides the notice.
export function consentFrom(get: (member: string) => unknown): ConsentSettings {
  const message = get(kConsentMessageMember);
  const usable = typeof message === 'string' && !isBlankMessage(message) && message.length <= kConsentMessageLimit;
  return {
    message: usable ? message : kDefaultConsentMessage,
    noticeDismissed: get(kConsentNoticeDismissedMember) === true,
  };
}

// The members the settings file keeps for the settings, null for a member it leaves out: the
// defaults are not written, and neither is a blank message, which reads as the default again.
export function consentMembers(settings: ConsentSettings): Record<string, unknown> {
  const message = settings.message.slice(0, kConsentMessageLimit);
  return {
    [kConsentMessageMember]: isBlankMessage(message) || message === kDefaultConsentMessage ? null : message,
    [kConsentNoticeDismissedMember]: settings.noticeDismissed ? true : null,
  };
}

export interface ConsentNoticeState {
  status: string;
  consent: ConsentSettings;
  lastRecordingPath: string | null;
  // The recording whose notice the user closed; it stays closed for that recording only.
  consentNoticeClosedFor: string | null;
}

// Shown at the start of every recording until "Don't show again", and closed for one recording
// without it: participants should be told each time, but the user decides when that is habit.
export function consentNoticeShown(state: ConsentNoticeState): boolean {
  return (
    state.status === 'recording' &&
    !state.consent.noticeDismissed &&
    state.lastRecordingPath !== null &&
    state.consentNoticeClosedFor !== state.lastRecordingPath
  );
}
