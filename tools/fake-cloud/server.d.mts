// Types of the fake for TypeScript tests.

export declare const HOST: '127.0.0.1';

export interface FakeCloud {
  port: number;
  /** "http://127.0.0.1:<port>", the cloud base address for clients under test. */
  base: string;
  /** The in-process parts (clock, auth, chat, sync, telemetry, faults, log), for tests that look inside. */
  cloud: {
    clock: { skewMs: number; now(): number };
    reset(): void;
    [part: string]: unknown;
  };
  close(): Promise<void>;
}

export declare function start(options?: { port?: number }): Promise<FakeCloud>;
