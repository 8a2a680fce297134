// What a tool answers: one text for the model, and in `details` the receipt for the user's card and
// the flags the chat sorts results by (done, declined, failed, protocol error).
import type { ToolResult } from '../../agent/types';

export type DisplayKind = 'event' | 'todo' | 'reminder' | 'slot' | 'memory' | 'ask' | 'goal' | 'habit' | 'focus';
export type DisplayAction = 'query' | 'search' | 'create' | 'update' | 'complete' | 'delete';
export type ChipIcon = 'bell' | 'repeat' | 'tag' | 'flag' | 'note' | 'clock' | 'place';
export type NoteTone = 'info' | 'good';

export interface DisplayNote {
  tone: NoteTone;
  text: string;
}

export interface DisplayChip {
  icon: ChipIcon;
  text: string;
  /** A value the change left as it was. */
  quiet?: boolean;
}

export interface DisplayItem {
  id: string;
  title: string;
  time?: string;
  kind?: string;
  done?: boolean;
}

export interface DisplayChange {
  field: string;
  from: string;
  to: string;
}

export interface TimeOption {
  label: string;
  startAt: string;
  endAt?: string;
}

export interface DisplayAlternatives {
  field: string;
  why: string;
  options: [TimeOption, TimeOption];
}

export interface UndoAction {
  kind: 'event' | 'todo' | 'slot' | 'memory' | 'goal' | 'habit';
  id: string;
  op: 'remove' | 'patch' | 'restore' | 'recreate';
  patch?: Record<string, unknown>;
}

/** The receipt card of one tool call. */
export interface ToolDisplay {
  kind: DisplayKind | string;
  action: DisplayAction | string;
  title: string;
  time?: string;
  sub?: string;
  place?: string;
  note?: string;
  notes?: DisplayNote[];
  chips?: DisplayChip[];
  items?: DisplayItem[];
  asked?: boolean;
  changes?: DisplayChange[];
  alternatives?: DisplayAlternatives;
  dueFrom?: 'said' | 'turn' | 'unverified';
  priorityFrom?: 'said' | 'unverified';
  undo?: UndoAction;
  undoable?: false;
  declined?: true;
}

export interface ToolDetails {
  display?: ToolDisplay;
  id?: string;
  hits?: unknown[];
  declined?: true;
  error?: true;
  userMessage?: string;
  protocol?: true;
  [extra: string]: unknown;
}

export type ToolOutcome = ToolResult<ToolDetails>;

const text = (t: string) => [{ type: 'text' as const, text: t }];

export function toolOk(modelText: string, details: ToolDetails = {}): ToolOutcome {
  return { content: text(modelText), details };
}

export function toolDeclined(modelText: string, display?: ToolDisplay): ToolOutcome {
  const details: ToolDetails = { declined: true };
  if (display) details.display = { ...display, declined: true };
  return { content: text(modelText), details };
}

export function toolError(modelText: string, userMessage: string): ToolOutcome {
  return { content: text(modelText), details: { error: true, userMessage } };
}

export function toolProtocolError(modelText: string, userMessage?: string): ToolOutcome {
  const details: ToolDetails = { error: true, protocol: true };
  if (userMessage !== undefined) details.userMessage = userMessage;
  return { content: text(modelText), details };
}

/** The model text of a result (its text blocks joined). */
export function resultText(result: Pick<ToolOutcome, 'content'>): string {
  return result.content.map((b) => (b.type === 'text' ? b.text : '')).join('');
}

export type OutcomeClass = 'protocol' | 'failed' | 'done';

/** How the chat files a result: a protocol card, a failed card, or done. */
export function classifyOutcome(details: ToolDetails | undefined): OutcomeClass {
  if (details?.protocol === true) return 'protocol';
  if (details?.error === true) return 'failed';
  return 'done';
}
