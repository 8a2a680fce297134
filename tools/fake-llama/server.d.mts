// Types of the fake for TypeScript tests.

export declare const HOST: '127.0.0.1';

export interface FakeLlama {
  port: number;
  /** "http://127.0.0.1:<port>", the local model base address for clients under test. */
  base: string;
  /** The in-process state (settings, scripted replies, faults, log), for tests that look inside. */
  state: {
    config: { apiKey: string | null; loading: boolean; model: string };
    reset(): void;
    [part: string]: unknown;
  };
  close(): Promise<void>;
}

export declare function start(options?: { port?: number; apiKey?: string; model?: string }): Promise<FakeLlama>;
