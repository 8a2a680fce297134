// The lists and shapes the front end shares with the cloud gateway: model aliases, task tiers, wire
// roles, failure codes, the drafted item and the account's quota record.
import { z } from '../../shell/schema';

export { ItemDraftSchema, RepeatCustomSchema, URL_REFUSAL, type ItemDraft } from '../../planner/draft';

export const MODEL_ALIASES = ['mivo-chat', 'mivo-lite'] as const;
export type ModelAlias = (typeof MODEL_ALIASES)[number];
/** Chat turns (and the cloud channel's default). */
export const CHAT_ALIAS: ModelAlias = 'mivo-chat';
/** Summaries and memory extraction. */
export const LITE_ALIAS: ModelAlias = 'mivo-lite';

export const TASK_TIERS = ['T1_COMPANION', 'T2_PARSE', 'T3_BRIEF', 'T4_MEMORY'] as const;
export type TaskTier = (typeof TASK_TIERS)[number];
/** Every agent call. */
export const COMPANION_TASK: TaskTier = 'T1_COMPANION';
/** Summaries and memory extraction. */
export const MEMORY_TASK: TaskTier = 'T4_MEMORY';

export const WIRE_ROLES = ['user', 'assistant', 'system'] as const;

export const CLOUD_ERROR_CODES = [
  'NETWORK_OFFLINE',
  'GATEWAY_UNAVAILABLE',
  'RATE_LIMITED',
  'QUOTA_EXHAUSTED',
  'BUDGET_CAPPED',
  'CONTENT_BLOCKED',
  'STREAM_INTERRUPTED',
  'AUTH_EXPIRED',
] as const;
/** Added by the routing when no channel can answer. */
export const ROUTE_ERROR_CODES = ['PRIVACY_LOCAL_UNAVAILABLE', 'UNAUTHENTICATED'] as const;
/** Answered by the gateway (and used by the client for its own request timeout). */
export const GATEWAY_ERROR_CODES = ['GATEWAY_TIMEOUT', 'BAD_REQUEST'] as const;
/**
 * A reply the model's length cap ended (finish reason "length", from the cloud or from the local
 * server at its reply cap): only its first part was written, though the stream itself was whole.
 */
export const REPLY_TOO_LONG = 'REPLY_TOO_LONG';
/** The local model server's failure type for a prompt its context cannot hold. */
export const LOCAL_CONTEXT_EXCEEDED = 'exceed_context_size_error';

/** The quota record of the account answer. */
export const QuotaRecordSchema = z.object({
  dailyUsed: z.number().int().min(0),
  dailyLimit: z.number().int().min(0).nullable(),
  spentMicroUsd: z.number().min(0).optional(),
  dailyBudgetMicroUsd: z.number().min(0).optional(),
});
export type QuotaRecord = z.infer<typeof QuotaRecordSchema>;
