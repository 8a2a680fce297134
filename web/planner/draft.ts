// The draft every creator of items (quick add, assistant, mini bar) proposes,
// and its bounds as a schema (zod without code generation, so it runs under the CSP).
import { z } from '../shell/schema';
import type { ItemSource, RepeatCustom, RepeatKind, Priority } from './schedule';

export type DraftKind = 'event' | 'todo' | 'reminder' | 'memory';
export type AmbiguousField = 'startAt' | 'dueAt';

export interface ItemDraft {
  kind: DraftKind;
  title: string;
  startAt?: string;
  endAt?: string;
  dueAt?: string;
  location?: string;
  url?: string;
  note?: string;
  priority?: Priority;
  goalId?: string;
  remindBeforeMin?: number;
  repeat?: RepeatKind;
  repeatCustom?: RepeatCustom;
  allDay?: boolean;
  ambiguous?: string[];
}

export const URL_REFUSAL = '链接只收 http/https';

/** How long an item's texts may be, in the records and in every input that writes them. */
export const ITEM_TEXT_MAX = { title: 200, location: 200, note: 2000 } as const;
export type ItemTextField = keyof typeof ITEM_TEXT_MAX;

const isoWithOffset = z.iso.datetime({ offset: true });

export const RepeatCustomSchema = z.object({
  unit: z.enum(['week', 'month']).optional(),
  monthDay: z.union([z.literal(-1), z.number().int().min(1).max(31)]).optional(),
  every: z.number().int().min(1).max(52),
  weekdays: z.array(z.number().int().min(0).max(6)).max(7),
  until: z.discriminatedUnion('kind', [
    z.object({ kind: z.literal('forever') }),
    z.object({ kind: z.literal('date'), date: z.string() }),
    z.object({ kind: z.literal('count'), count: z.number().int().min(1).max(999) }),
  ]),
});

export const ItemDraftSchema = z.object({
  kind: z.enum(['event', 'todo', 'reminder', 'memory']),
  title: z.string().min(1).max(ITEM_TEXT_MAX.title),
  startAt: isoWithOffset.optional(),
  endAt: isoWithOffset.optional(),
  dueAt: isoWithOffset.optional(),
  location: z.string().max(ITEM_TEXT_MAX.location).optional(),
  url: z
    .string()
    .max(500)
    .regex(/^https?:\/\//i, URL_REFUSAL)
    .optional(),
  note: z.string().max(ITEM_TEXT_MAX.note).optional(),
  priority: z.enum(['high', 'mid', 'low']).optional(),
  goalId: z.string().max(64).optional(),
  remindBeforeMin: z.number().int().min(0).max(1440).optional(),
  repeat: z.enum(['none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom']).optional(),
  repeatCustom: RepeatCustomSchema.optional(),
  allDay: z.boolean().optional(),
  ambiguous: z.array(z.string()).optional(),
});

/** Where an item came from, as another window hands it over. */
export const ItemSourceSchema = z.object({
  kind: z.enum(['chat', 'mini', 'manual']),
  text: z.string().max(2000).optional(),
  sessionId: z.string().max(200).optional(),
  sessionTitle: z.string().max(200).optional(),
  at: z.string().min(1).max(64),
}) satisfies z.ZodType<ItemSource>;
