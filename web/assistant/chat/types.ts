// The records of the chat: sessions and their messages, with the cards they may carry.
import type { ItemDraft } from '../../planner/draft';
import type { RepeatCustom, RepeatKind } from '../../planner/schedule';
import type { ToolDisplay } from '../tools/framework';

export type ToolStatus = 'running' | 'done' | 'failed' | 'protocol' | 'interrupted';

export interface ToolCard {
  status: ToolStatus;
  name: string;
  /** The id of the turn's reply message: it groups one turn's cards into a batch. */
  turnId: string;
  batchTotal: number;
  display?: ToolDisplay;
  error?: string;
  errorForUser?: string;
  args?: Record<string, unknown>;
  undone?: boolean;
  open?: boolean;
  at?: string;
}

export interface AskOption {
  label: string;
  description: string;
}

export interface AskCard {
  id: string;
  question: string;
  options: AskOption[];
  multi: boolean;
  state: 'pending' | 'answered' | 'skipped' | 'interrupted';
  picked?: string[];
}

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  private?: true;
  streaming?: boolean;
  tool?: ToolCard;
  draft?: ItemDraft;
  draftState?: 'pending' | 'accepted' | 'dismissed' | 'interrupted';
  confirmId?: string;
  sourceText?: string;
  absorbed?: boolean;
  ask?: AskCard;
  brief?: { kind: 'morning' | 'review'; time: string };
  briefDay?: string;
  /** `savedId`: the item the card saved, so a card rendered anew stays saved. */
  offlineForm?: CaptureForm;
}

/**
 * What the offline capture read from a line: the card shows it and saves it as the user leaves it.
 * Cards stored before the lead, the repeat and the kind were read carry none of them.
 */
export interface CaptureForm {
  title: string;
  startAt: string;
  ambiguous: boolean;
  kind?: 'event' | 'todo';
  endAt?: string;
  remindBeforeMin?: number;
  repeat?: RepeatKind;
  repeatCustom?: RepeatCustom;
  savedId?: string;
}

export interface ChatSession {
  id: string;
  title: string;
  messages: ChatMessage[];
  archived?: boolean;
  deletedAt?: string;
  trimmed?: number;
  updatedAt?: number;
}

export interface ChatState {
  sessions: ChatSession[];
  activeId: string;
  sending: boolean;
  hydrated: boolean;
  draft: string;
}
