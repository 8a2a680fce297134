// Types of the fake for TypeScript tests.

export declare const HOST: '127.0.0.1';

export interface FakeLlama {
  port: number;
  /** "http://127.0.0.1:<port>", the local model base address for clients under test. */
  base: string;
  /** The in-process state (settings, scripted replies, faults, log), for tests that look inside. */
  state: {
    config: { apiKey: string | null; loading: boolean; model: string; ctxSize: number; parallel: number; kvUnified: boolean };
    reset(): void;
    [part: string]: unknown;
  };
  close(): Promise<void>;
}

export declare function start(options?: { port?: number; apiKey?: string; model?: string; ctxSize?: number; parallel?: number; kvUnified?: boolean }): Promise<FakeLlama>;

export declare const CONTEXT_EXCEEDED: string;
/** The fake's token count of a text: each non-ASCII character one token, ASCII one per three characters. */
export declare function conservativeTokens(text: string): number;
/** The prompt tokens of a completion request body, as the fake counts them against its context. */
export declare function requestTokens(body: { messages: unknown[]; tools?: unknown[] }): number;
/** The tokens of `body`'s prompt that repeat, from its start, the prompt of `before` (system message, tools, conversation). */
export declare function sharedPrefixTokens(before: { messages: unknown[]; tools?: unknown[] }, body: { messages: unknown[]; tools?: unknown[] }): number;
/** The context one request may use: the slots' share of it unless the cache is unified. */
export declare function slotContext(config: { ctxSize: number; parallel?: number; kvUnified?: boolean }): number;
