import { nativeBridge } from '../platform/bridge';
import { isMobilePlatform } from '../platform/detect';

export type DeviceClass = 'mobile' | 'desktop';

export interface DeviceProbe {
  /** The shell reports a native phone (only asked when the shell's IPC object is present). */
  nativePhone?: () => boolean;
  coarsePointer?: boolean;
  width?: number;
}

function defaultProbe(): DeviceProbe {
  if (typeof window === 'undefined') return { coarsePointer: false, width: 1280 };
  return {
    // Only the shell can say it runs on a phone; a browser's agent text alone does not make one.
    nativePhone: nativeBridge() ? isMobilePlatform : undefined,
    coarsePointer: typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches,
    width: window.innerWidth,
  };
}

/** "mobile" on a native phone, or with a coarse primary pointer on a viewport of at most 768 px. */
export function deviceClass(probe: DeviceProbe = defaultProbe()): DeviceClass {
  if (probe.nativePhone?.()) return 'mobile';
  const width = probe.width ?? 1280;
  return probe.coarsePointer && width <= 768 ? 'mobile' : 'desktop';
}
