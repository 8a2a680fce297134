// Helpers for tests that talk to the fake local model server over HTTP.
import { afterAll, beforeAll } from 'vitest';
import { start, type FakeLlama } from './server.mjs';

export class LlamaControl {
  constructor(readonly fake: FakeLlama) {}

  async control(name: string, body?: unknown, method = body === undefined ? 'GET' : 'POST'): Promise<any> {
    const res = await fetch(`${this.fake.base}/_control/${name}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.json();
    if (res.status !== 200) throw new Error(`control ${name}: ${res.status} ${JSON.stringify(answer)}`);
    return answer;
  }

  /** Queues scripted replies, one per completion request. */
  script(...replies: unknown[]): Promise<unknown> {
    return this.control('chat', { replies });
  }

  /**
   * Answers every request whose last user text contains `match` with `reply`, ahead of the queue;
   * with `singleToken`, only the requests for a single token (cache warm-ups), and only those.
   */
  standing(match: string, reply: unknown, opts: { singleToken?: boolean } = {}): Promise<unknown> {
    return this.control('standing', { match, reply, ...opts });
  }

  /** The completion requests received so far (bodies as sent). */
  async requests(): Promise<Array<{ body: any; status: number | null; headers: Record<string, string>; promptTokens?: number; nCtx?: number; cachedTokens?: number }>> {
    return (await this.control('log?path=/v1/chat/completions')).requests;
  }
}

export async function startLlama(options?: Parameters<typeof start>[0]): Promise<{ llama: FakeLlama; control: LlamaControl }> {
  const llama = await start(options);
  return { llama, control: new LlamaControl(llama) };
}

/**
 * One fake for a test file: started before its first test, closed after its last. The fields are
 * there from the first test on (a module mock's factory may read them then).
 */
export function useLlama(options?: Parameters<typeof start>[0]): { llama: FakeLlama; control: LlamaControl } {
  const fake = {} as { llama: FakeLlama; control: LlamaControl };
  beforeAll(async () => void Object.assign(fake, await startLlama(options)));
  afterAll(() => fake.llama.close());
  return fake;
}
