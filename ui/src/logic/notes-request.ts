// What the user's settings add to the Gemini request. Every setting at its default leaves the
// request exactly as it is without them; each one only ever adds to the instruction, and none
// touches the response schema except the transcript.

export type MeetingTemplate = 'general' | 'one_to_one' | 'stand_up' | 'interview' | 'sales_call' | 'lecture';

export interface NotesRequestSettings {
  // Lets Google keep the request in AI Studio's logs; off, the request asks it not to.
  allowRequestLogging: boolean;
  // A code of kNotesLanguages; null writes the notes in whatever language the meeting was held in.
  notesLanguage: string | null;
  meetingTemplate: MeetingTemplate;
  // As typed, at most kExtraInstructionsLimit characters.
  extraInstructions: string;
  // As typed: one name or term a line.
  namesAndTerms: string;
  includeTranscript: boolean;
}

export const kDefaultNotesRequest: NotesRequestSettings = {
  allowRequestLogging: false,
  notesLanguage: null,
  meetingTemplate: 'general',
  extraInstructions: '',
  namesAndTerms: '',
  includeTranscript: false,
};

// Counted as the text field counts them (UTF-16 code units), so what the field lets through fits.
export const kExtraInstructionsLimit = 2000;
export const kNamesAndTermsLimit = 2000;

export interface NotesLanguage {
  code: string;
  // As the language calls itself: what the settings view shows.
  ownName: string;
  // What the instruction names it by, as the rest of the instruction is English.
  englishName: string;
}

// Widely spoken languages, roughly by the number of their speakers.
export const kNotesLanguages: readonly NotesLanguage[] = [
  { code: 'en', ownName: 'English', englishName: 'English' },
  { code: 'zh', ownName: '中文', englishName: 'Chinese (Simplified)' },
  { code: 'hi', ownName: 'हिन्दी', englishName: 'Hindi' },
  { code: 'es', ownName: 'Español', englishName: 'Spanish' },
  { code: 'fr', ownName: 'Français', englishName: 'French' },
  { code: 'ar', ownName: 'العربية', englishName: 'Arabic' },
  { code: 'bn', ownName: 'বাংলা', englishName: 'Bengali' },
  { code: 'pt', ownName: 'Português', englishName: 'Portuguese' },
  { code: 'ru', ownName: 'Русский', englishName: 'Russian' },
  { code: 'ur', ownName: 'اردو', englishName: 'Urdu' },
  { code: 'id', ownName: 'Bahasa Indonesia', englishName: 'Indonesian' },
  { code: 'de', ownName: 'Deutsch', englishName: 'German' },
  { code: 'ja', ownName: '日本語', englishName: 'Japanese' },
  { code: 'tr', ownName: 'Türkçe', englishName: 'Turkish' },
  { code: 'ko', ownName: '한국어', englishName: 'Korean' },
  { code: 'vi', ownName: 'Tiếng Việt', englishName: 'Vietnamese' },
  { code: 'it', ownName: 'Italiano', englishName: 'Italian' },
  { code: 'pl', ownName: 'Polski', englishName: 'Polish' },
  { code: 'uk', ownName: 'Українська', englishName: 'Ukrainian' },
  { code: 'nl', ownName: 'Nederlands', englishName: 'Dutch' },
];

export interface MeetingTemplateChoice {
  id: MeetingTemplate;
  label: string;
  // The paragraph the instruction gains; empty for the general kind, which adds nothing.
  guidance: string;
}

export const kMeetingTemplates: readonly MeetingTemplateChoice[] = [
  { id: 'general', label: 'General', guidance: '' },
  {
    id: 'one_to_one',
    label: 'One-to-one',
    guidance:
      'This meeting is a one-to-one between two people. Note the topics, feedback and concerns each of them raised, ' +
      'and record every agreed next step as an action item for the person who takes it on.',
  },
  {
    id: 'stand_up',
    label: 'Stand-up',
    guidance:
      'This meeting is a team stand-up. In the summary, give for each person what they finished, what they work on next ' +
      'and what blocks them; record every blocker someone offered to clear as an action item.',
  },
  {
    id: 'interview',
    label: 'Interview',
    guidance:
      "This meeting is an interview. In the summary, cover the candidate's background, the main questions and the answers " +
      'given, and the strengths and concerns the interviewers voiced; record follow-ups such as further interviews as action items.',
  },
  {
    id: 'sales_call',
    label: 'Sales call',
    guidance:
      "This meeting is a sales call. In the summary, cover the customer's needs, the objections raised and any pricing, " +
      'budget or timeline mentioned; record what either side committed to, such as a proposal or a demo, as action items.',
  },
  {
    id: 'lecture',
    label: 'Lecture',
    guidance:
      'This recording is a lecture or presentation. In the summary, give the main topics and key ideas in the order they ' +
      'were presented; list the conclusions as decisions, and assignments, readings or deadlines as action items.',
  },
];

const kBaseInstruction = [
  'You are an expert meeting notes assistant. Analyze the provided audio recording of a meeting and extract structured information.',
  '',
  'Guidelines:',
  '- Listen carefully to identify different speakers and their names',
  '- Capture all action items with clear ownership and priority',
  '- Summarize the key discussion points concisely (3-5 sentences)',
  '- List all important decisions made during the meeting',
  '- If speaker names are not mentioned, use "Speaker 1", "Speaker 2", etc.',
  "- Prioritize accuracy over completeness \u2014 only include items you're confident about",
].join('\n');

const kTranscriptLine =
  '- Also write a transcript: one entry per turn, in the order spoken, with the time the turn began from the start ' +
  'of the recording as MM:SS (H:MM:SS from one hour on), the speaker named as in the attendees, and the words as ' +
  'spoken, in the language spoken';

export function notesLanguage(code: string | null): NotesLanguage | null {
  return kNotesLanguages.find((language) => language.code === code) ?? null;
}

export function meetingTemplate(id: MeetingTemplate): MeetingTemplateChoice {
  return kMeetingTemplates.find((template) => template.id === id) ?? kMeetingTemplates[0]!;
}

// Each name or term once, trimmed, in the order typed; blank lines are no entry.
export function namesAndTermsList(text: string): string[] {
  return [...new Set(text.split('\n').map((line) => line.trim()).filter((line) => line !== ''))];
}

// The nine described lines, then the additions in one fixed order: first the guideline lines
// (the notes' language, the transcript), which continue the list of guidelines; then paragraphs,
// each after a blank line: the kind of meeting, the names and terms, and the user's own
// instructions last, so that they can refine everything above them.
export function systemInstruction(settings: NotesRequestSettings): string {
  const lines = [kBaseInstruction];
  const language = notesLanguage(settings.notesLanguage);
  if (language !== null) {
    lines.push(
      `- Write every text of the notes in ${language.englishName} (${language.ownName}), whatever language is spoken in the meeting`,
    );
  }
  if (settings.includeTranscript) lines.push(kTranscriptLine);
  const paragraphs = [lines.join('\n')];
  const guidance = meetingTemplate(settings.meetingTemplate).guidance;
  if (guidance !== '') paragraphs.push(guidance);
  const names = namesAndTermsList(settings.namesAndTerms);
  if (names.length > 0) {
    paragraphs.push(['Spell these names and terms exactly as written here:', ...names.map((name) => `- ${name}`)].join('\n'));
  }
  const extra = settings.extraInstructions.trim();
  if (extra !== '') paragraphs.push(`Further instructions from the user:\n${extra}`);
  return paragraphs.join('\n\n');
}

// Member order matters to the wire format and is kept as written here.
const kResponseSchema = {
  type: 'OBJECT',
  properties: {
    title: { type: 'STRING', description: 'Short descriptive title of the meeting' },
    attendees: {
      type: 'ARRAY',
      items: { type: 'STRING' },
      description: "Inferred participant names, or 'Speaker 1', 'Speaker 2' etc. if names are unclear",
    },
    summary: { type: 'STRING', description: '3-5 sentence executive recap of the meeting' },
    action_items: {
      type: 'ARRAY',
      items: {
        type: 'OBJECT',
        properties: {
          task: { type: 'STRING', description: 'Description of the action item' },
          assignee: { type: 'STRING', description: "Person responsible, or 'Unassigned' if unclear" },
          priority: {
            type: 'STRING',
            enum: ['high', 'medium', 'low'],
            description: 'Priority level of the action item',
          },
        },
        required: ['task', 'assignee', 'priority'],
      },
      description: 'List of action items from the meeting',
    },
    decisions: {
      type: 'ARRAY',
      items: { type: 'STRING' },
      description: 'Key decisions and conclusions reached during the meeting',
    },
  },
  required: ['title', 'attendees', 'summary', 'action_items', 'decisions'],
} as const;

const kTranscriptProperty = {
  type: 'ARRAY',
  items: {
    type: 'OBJECT',
    properties: {
      start: { type: 'STRING', description: 'When the turn began, from the start of the recording: MM:SS, or H:MM:SS from one hour on' },
      speaker: { type: 'STRING', description: 'Who spoke, named as in the attendees' },
      text: { type: 'STRING', description: 'The words as spoken' },
    },
    required: ['start', 'speaker', 'text'],
  },
  description: 'Who said what, and when, in the order spoken',
} as const;

// Asked for, the transcript is required too: a model leaves optional members out at will.
export function responseSchema(settings: NotesRequestSettings): object {
  if (!settings.includeTranscript) return kResponseSchema;
  return {
    type: kResponseSchema.type,
    properties: { ...kResponseSchema.properties, transcript: kTranscriptProperty },
    required: [...kResponseSchema.required, 'transcript'],
  };
}
