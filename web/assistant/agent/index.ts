// The agent engine: conversation records, the event stream, the loop and the `Agent`.
export * from './types';
export * from './stream';
export * from './prepare';
export * from './tokens';
export { Agent, type AgentListener, type AgentOptions } from './agent';
export { NO_STREAM_FN, PROMPT_WHILE_RUNNING, RESET_WHILE_RUNNING, LISTENER_OUTSIDE_RUN } from './agent';
export { MAX_TURNS, failureMessage, keepLlmRoles, turnLimitText, type StreamFn, type ConvertToLlm, type TransformContext } from './loop';
export { ABORTED_TEXT, NOT_RUN_TEXT, notFoundText, errorResult } from './batch';
