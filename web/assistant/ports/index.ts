// The assistant's ports: the one way from the assistant to the rest of the app.
export * from './types';
export { buildPorts, platformTimeZone, FALLBACK_ZONE, UNDO_ACTION_LABEL, type PortsDeps } from './buildPorts';
export { createScheduleRepo, DELETED_TODO_TITLE, CANCELLED_NOTE, type RepoDeps } from './repo';
export { listUpcoming, EXPAND_DAYS_MAX } from './upcoming';
export { eventView, todoView, goalView, habitView, slotView, memoryHit } from './views';
export { personaCard, PERSONA_HEAD, PERSONA_ENGLISH, PERSONA_CHINESE, PERSONA_BODY } from './persona';
export { ruleParse, RULE_PARSE_MAX } from './ruleParse';
export { setProvenance, currentProvenance, chatSource } from './provenance';
export { setMemorySource, memorySource, hasMemorySource, MEMORY_NOT_READY } from './memorySource';
export {
  registerConfirmUi,
  registerAskUi,
  setReceiptSink,
  requestConfirm,
  requestAsk,
  resolveConfirm,
  resolveAsk,
  settlePendingRequests,
  pendingRequestIds,
  type ConfirmListener,
  type AskListener,
} from './bridges';
export { portsTelemetry, toolCode, failureReportText, schemaRejectText, badTimeZoneText, type TelemetrySinks } from './telemetry';
export {
  recordToolFailure,
  mergeFailureLog,
  flushFailureLog,
  failureLogWriteFailures,
  failureLogBuffer,
  failureLogSettled,
  setFailureLogRepo,
  FAILURE_LOG_KEY,
  FAILURE_LOG_MAX,
  FAILURE_STACK_MAX,
  FAILURE_LOG_WRITE_TEXT,
} from './failureLog';
