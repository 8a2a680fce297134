// Export: write every store's pending state, then offer up to three downloads.
import { failureLogWriteFailures } from '../../assistant/ports/failureLog';
import { openRepo, type KvRepo } from '../../shell/store';
import { blobStore, type BlobStore } from '../attachments/blobStore';
import { downloadBlob } from '../attachments/download';
import { buildAttachmentsArchive } from './archive';
import { buildJsonExport } from './jsonExport';
import type { FlushOutcome } from './storeFlushes';

export type ArtifactKind = 'json' | 'ics' | 'zip';

export interface ExportArtifact {
  kind: ArtifactKind;
  label: string;
  bytes: number;
}

export interface ExportResult {
  json: true;
  ics: boolean;
  keys: number;
  attachments: number;
  trimmed: number | null;
  /** Labels of the stores whose flush failed. */
  failed: string[];
  /** Labels of the stores this build does not have yet: the export holds only what they last stored. */
  missing: string[];
  artifacts: ExportArtifact[];
}

export const ARTIFACT_LABELS: Record<ArtifactKind, string> = { json: '数据(JSON)', ics: '日程(ICS)', zip: '附件(ZIP)' };

/** The export's file names, dated by the UTC day of `now`. */
export function exportFileNames(now: Date): Record<ArtifactKind, string> {
  const d = now.toISOString().slice(0, 10);
  return { json: `mivo-export-${d}.json`, ics: `mivo-events-${d}.ics`, zip: `mivo-attachments-${d}.zip` };
}

const MIME: Record<ArtifactKind, string> = { json: 'application/json', ics: 'text/calendar', zip: 'application/zip' };

export interface ExportDeps {
  flush: () => Promise<FlushOutcome>;
  repo: () => Promise<KvRepo>;
  blobs: () => BlobStore;
  download: (fileName: string, bytes: Uint8Array, mime: string) => void;
  now: () => Date;
}

const defaults: ExportDeps = {
  flush: async () => (await import('./storeFlushes')).flushAll(),
  repo: openRepo,
  blobs: blobStore,
  download: downloadBlob,
  now: () => new Date(),
};

export async function exportAll(overrides: Partial<ExportDeps> = {}): Promise<ExportResult> {
  const deps = { ...defaults, ...overrides };
  const { failed, missing } = await deps.flush();
  const now = deps.now();
  const repo = await deps.repo();
  const built = await buildJsonExport(repo, now, {
    toolFailurePersistErrors: failureLogWriteFailures(),
    missingStores: missing.map((m) => m.name),
  });
  const names = exportFileNames(now);
  const artifacts: ExportArtifact[] = [];
  const offer = (kind: ArtifactKind, bytes: Uint8Array) => {
    deps.download(names[kind], bytes, MIME[kind]);
    artifacts.push({ kind, label: ARTIFACT_LABELS[kind], bytes: bytes.byteLength });
  };
  const enc = new TextEncoder();
  offer('json', enc.encode(built.json));
  if (built.ics !== null) offer('ics', enc.encode(built.ics));
  const archive = await buildAttachmentsArchive(repo, deps.blobs(), now);
  if (archive) offer('zip', archive.bytes);
  return {
    json: true,
    ics: built.ics !== null,
    keys: built.keys.length,
    attachments: archive?.count ?? 0,
    trimmed: built.trimmed,
    failed,
    missing: missing.map((m) => m.label),
    artifacts,
  };
}
