import type { ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';

export interface MenuEntry {
  dbus_id: number;
  type: string;
  label: string;
  enabled: boolean;
}

/** The fake status-notifier host (fixtures/fake_sni_host.py), driven over its JSON lines. */
export class TrayHost {
  private seq = 0;
  private waiting = new Map<number, (v: Record<string, unknown>) => void>();
  readonly events: Record<string, unknown>[] = [];

  constructor(readonly proc: ChildProcess) {
    createInterface({ input: proc.stdout! }).on('line', (line) => {
      const msg = JSON.parse(line) as Record<string, unknown>;
      if (typeof msg.seq === 'number') {
        this.waiting.get(msg.seq)?.(msg);
        this.waiting.delete(msg.seq);
      } else {
        this.events.push(msg);
      }
    });
  }

  ask<T = Record<string, unknown>>(op: string, extra: Record<string, unknown> = {}): Promise<T> {
    const seq = ++this.seq;
    return new Promise((res) => {
      this.waiting.set(seq, res as (v: Record<string, unknown>) => void);
      this.proc.stdin!.write(JSON.stringify({ seq, op, ...extra }) + '\n');
    });
  }

  async layout(): Promise<MenuEntry[]> {
    const r = await this.ask<{ items?: MenuEntry[]; error?: string }>('layout');
    if (!r.items) throw new Error(r.error);
    return r.items;
  }

  async click(label: string): Promise<void> {
    await (await this.clickLater(label))();
  }

  /** Finds the entry now; the click comes when the answer is called (a timed click without the lookup). */
  async clickLater(label: string): Promise<() => Promise<void>> {
    const index = (await this.layout()).findIndex((e) => e.label === label);
    if (index < 0) throw new Error(`no menu entry ${label}`);
    return async () => void (await this.ask('click', { index }));
  }
}
