// Helpers for tests that talk to the fake cloud over HTTP.
import { start, type FakeCloud } from './server.mjs';

export interface Answer {
  status: number;
  headers: Headers;
  body: any;
}

export class Client {
  constructor(readonly fake: FakeCloud) {}

  async call(path: string, init: { method?: string; body?: unknown; token?: string; headers?: Record<string, string> } = {}): Promise<Answer> {
    const headers: Record<string, string> = { ...init.headers };
    if (init.body !== undefined) headers['content-type'] ??= 'application/json';
    if (init.token !== undefined) headers.authorization = `Bearer ${init.token}`;
    const res = await fetch(this.fake.base + path, {
      method: init.method ?? (init.body === undefined ? 'GET' : 'POST'),
      headers,
      body: init.body === undefined ? undefined : typeof init.body === 'string' ? init.body : JSON.stringify(init.body),
    });
    const text = await res.text();
    let body: unknown = text;
    try {
      body = JSON.parse(text);
    } catch {
      // not JSON: kept as text
    }
    return { status: res.status, headers: res.headers, body };
  }

  async control(name: string, body?: unknown, method = body === undefined ? 'GET' : 'POST'): Promise<any> {
    const answer = await this.call(`/_control/${name}`, { method, body });
    if (answer.status !== 200) throw new Error(`control ${name}: ${answer.status} ${JSON.stringify(answer.body)}`);
    return answer.body;
  }

  /** Signs in through the code flow, as the account client does. */
  async login(identity: string): Promise<{ accessToken: string; refreshToken: string; user: any }> {
    const id = identity.includes('@') ? { email: identity } : { phone: identity };
    const code = await this.call('/v1/auth/code', { body: id });
    const login = await this.call('/v1/auth/login', { body: { ...id, code: code.body.devCode } });
    if (login.status !== 200) throw new Error(`login: ${JSON.stringify(login.body)}`);
    return login.body;
  }
}

export async function startFake(): Promise<{ fake: FakeCloud; client: Client }> {
  const fake = await start();
  return { fake, client: new Client(fake) };
}

/** The sub claim of a bearer token, read as the sync wiring reads it. */
export function subOf(token: string): string {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8')).sub;
}

/** The data payloads of a server-sent event stream, as a chat-completions client reads them. */
export function ssePayloads(text: string): any[] {
  const out: any[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith(':') || !line.startsWith('data:')) continue;
    const payload = line.slice(5).trim();
    if (payload === '[DONE]') {
      out.push('[DONE]');
      continue;
    }
    out.push(JSON.parse(payload));
  }
  return out;
}
