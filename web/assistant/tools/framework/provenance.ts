// Guards a write aimed through a remembered id at the wrong record: when the user's words name
// another item but not the one the id points at, the write is refused.
import type { AgentPorts } from '../../ports/types';
import { reportToolFailure } from './failures';

export const PROVENANCE_SPAN_DAYS = 3650;

export type ProvenanceVerdict = { ok: true } | { ok: false; meant: string; got: string };

export async function checkIdProvenance(
  ports: Pick<AgentPorts, 'repo' | 'telemetry' | 'turn'>,
  stored: { title?: unknown } | null | undefined,
): Promise<ProvenanceVerdict> {
  let turn = '';
  try {
    turn = String(ports.turn?.text() ?? '');
  } catch {
    turn = '';
  }
  const got = typeof stored?.title === 'string' ? stored.title.trim() : '';
  if (!turn.trim() || !got || turn.includes(got)) return { ok: true };
  try {
    const { events, todos } = await ports.repo.listUpcoming(PROVENANCE_SPAN_DAYS);
    for (const item of [...events, ...todos]) {
      const title = typeof item.title === 'string' ? item.title.trim() : '';
      if (title && title !== got && turn.includes(title)) return { ok: false, meant: title, got };
    }
  } catch (err) {
    reportToolFailure(ports, 'item:idProvenance', err);
  }
  return { ok: true };
}
