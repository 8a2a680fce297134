// Which channel answers a model call, decided afresh for every call.
import type { ModelChannel, RouteDecision, RouteReason } from './types';

export interface RouteInput {
  cloud: ModelChannel | null;
  local: ModelChannel | null;
  net: { online(): boolean };
  quota: { privacyMode(): boolean; hasAccount(): boolean; exhausted(): boolean };
  turnPrivate: boolean;
}

/** The first reason that keeps the call local; none of them holds: the cloud. */
function localReason(input: Omit<RouteInput, 'cloud' | 'local'>): Exclude<RouteReason, 'normal'> | null {
  if (!input.net.online()) return 'offline';
  if (input.turnPrivate || input.quota.privacyMode()) return 'privacy';
  if (!input.quota.hasAccount()) return 'noaccount';
  if (input.quota.exhausted()) return 'quota';
  return null;
}

export function routeTurn(input: RouteInput): RouteDecision {
  const reason = localReason(input);
  if (reason !== null) return { channel: input.local, reason };
  return { channel: input.cloud, reason: 'normal' };
}

/**
 * Routing in a build without the cloud service: always the local channel, with the reason that
 * really holds. Online, not private and within quota means only that no account can exist here.
 */
export function routeWithoutCloud(input: Omit<RouteInput, 'cloud'>): RouteDecision {
  return { channel: input.local, reason: localReason(input) ?? 'noaccount' };
}

/** The error code of a call that found no channel. */
export function routeErrorCode(reason: string): string {
  switch (reason) {
    case 'offline':
      return 'NETWORK_OFFLINE';
    case 'quota':
      return 'QUOTA_EXHAUSTED';
    case 'privacy':
      return 'PRIVACY_LOCAL_UNAVAILABLE';
    case 'noaccount':
      return 'UNAUTHENTICATED';
    default:
      return 'GATEWAY_UNAVAILABLE';
  }
}
