// Model channels: the streaming client, the cloud and local channels, routing and wire conversion.
export * from './contract';
export * from './types';
export { streamChatCompletions, failureText, CUT_TEXT, DEFAULT_IDLE_MS, idleTimeoutText } from './sse';
export { sendModelRequest, jsonResponse, DEFAULT_TIMEOUTS, UNREACHABLE_TEXT, responseTimeoutText } from './request';
export { cloudChannel, CLOUD_CHAT_PATH, type CloudChannelConfig } from './cloud';
export { localChannel, LOCAL_CHAT_PATH, LOCAL_MODEL, LOCAL_TIMEOUTS, type LocalChannelConfig } from './local';
export { completeOnce, STREAM_ERROR_TEXT } from './complete';
export { routeTurn, routeWithoutCloud, routeErrorCode, type RouteInput } from './route';
export { noteOnNewest, routedStreamFn, toolSpecs, type RoutedStreamDeps, type TurnState } from './routed';
export * from './wire';
