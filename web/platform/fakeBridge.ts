import type { MivoBridge } from './bridge';

// A stand-in for the shell's injected bridge, for tests. Several bridges can share one bus to play
// the two windows; a broadcast reaches every window on the bus, the sender included.

type Handler = (payload: unknown) => void;
type Answer = (args: unknown) => unknown;

export interface FakeBus {
  listeners: Map<string, Set<Handler>>;
  emitted: Array<{ from: string; event: string; payload: unknown }>;
  count(event: string): number;
}

export function createBus(): FakeBus {
  const listeners = new Map<string, Set<Handler>>();
  return {
    listeners,
    emitted: [],
    count: (event) => listeners.get(event)?.size ?? 0,
  };
}

export interface FakeBridge extends MivoBridge {
  calls: Array<{ command: string; args: unknown }>;
  commands(): string[];
  /** Answers for commands; a function that throws makes the command reject with that value. */
  answers: Record<string, Answer | unknown>;
  bus: FakeBus;
  /** Completes the registrations held back by `lateRegistration`. */
  completeRegistrations(): void;
}

export interface FakeOptions {
  label?: string;
  platform?: string;
  bus?: FakeBus;
  /** Registrations complete only on `completeRegistrations()`, like a slow shell. */
  lateRegistration?: boolean;
  /** Makes `emit` reject with this text. */
  emitFails?: string;
}

export function createFakeBridge(opts: FakeOptions = {}): FakeBridge {
  const bus = opts.bus ?? createBus();
  const label = opts.label ?? 'main';
  const held: Array<() => void> = [];

  const register = (event: string, handler: Handler) => {
    let set = bus.listeners.get(event);
    if (!set) bus.listeners.set(event, (set = new Set()));
    const own = (p: unknown) => handler(p);
    set.add(own);
    return () => void set.delete(own);
  };

  const bridge: FakeBridge = {
    windowLabel: label,
    platform: opts.platform,
    calls: [],
    answers: {},
    bus,
    commands: () => bridge.calls.map((c) => c.command),
    async invoke<T>(command: string, args?: Record<string, unknown> | Uint8Array): Promise<T> {
      bridge.calls.push({ command, args });
      if (!(command in bridge.answers)) throw `command ${command} not found`;
      const a = bridge.answers[command];
      return (typeof a === 'function' ? (a as Answer)(args) : a) as T;
    },
    listen(event: string, handler: Handler) {
      if (!opts.lateRegistration) return register(event, handler);
      // The contract returns the unsubscribe at once; a slow shell's binding hands it over later.
      return new Promise<() => void>((resolve) => held.push(() => resolve(register(event, handler)))) as unknown as () => void;
    },
    async emit(event: string, payload?: unknown) {
      if (opts.emitFails !== undefined) throw opts.emitFails;
      bus.emitted.push({ from: label, event, payload });
      // Broadcasts arrive later than the emit call returns, as across the real IPC.
      await Promise.resolve();
      const json = payload === undefined ? null : JSON.parse(JSON.stringify(payload));
      for (const h of [...(bus.listeners.get(event) ?? [])]) h(json);
    },
    completeRegistrations() {
      held.splice(0).forEach((f) => f());
    },
  };
  return bridge;
}

/** Lets queued promise callbacks run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
