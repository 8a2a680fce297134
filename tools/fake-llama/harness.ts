// Helpers for tests that talk to the fake local model server over HTTP.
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

  /** Answers every request whose last user text contains `match` with `reply`, ahead of the queue. */
  standing(match: string, reply: unknown): Promise<unknown> {
    return this.control('standing', { match, reply });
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
