// Export: write every store's pending state, then save up to three files, one after the other.
import { failureLogWriteFailures } from '../../assistant/ports/failureLog';
import { platform } from '../../platform/platform';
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
  /** The files saved, in order. */
  artifacts: ExportArtifact[];
  /** The files that could not be saved, with the reason. */
  unsaved: UnsavedArtifact[];
}

export interface UnsavedArtifact {
  kind: ArtifactKind;
  label: string;
  reason: string;
}

/** No file of the export reached the disk; each one's reason is kept for the user to read. */
export class NothingSavedError extends Error {
  constructor(readonly unsaved: UnsavedArtifact[]) {
    super(unsaved.map((u) => u.reason).join(';'));
    this.name = 'NothingSavedError';
  }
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
  /** Settles once the file is saved (inside the shell) or offered (in a plain browser); rejects with the reason. */
  save: (fileName: string, bytes: Uint8Array, mime: string) => Promise<unknown>;
  now: () => Date;
}

// Inside the shell the file is written by it and answered; a download the page starts from a link
// would be dropped by the engine when the next one follows at once, unseen by the page.
async function saveFile(fileName: string, bytes: Uint8Array, mime: string): Promise<unknown> {
  if (platform.saveDownload) return platform.saveDownload(fileName, bytes);
  downloadBlob(fileName, bytes, mime);
}

const reasonOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

const defaults: ExportDeps = {
  flush: async () => (await import('./storeFlushes')).flushAll(),
  repo: openRepo,
  blobs: blobStore,
  save: saveFile,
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
  const enc = new TextEncoder();
  const files: [ArtifactKind, Uint8Array][] = [['json', enc.encode(built.json)]];
  if (built.ics !== null) files.push(['ics', enc.encode(built.ics)]);
  const archive = await buildAttachmentsArchive(repo, deps.blobs(), now);
  if (archive) files.push(['zip', archive.bytes]);

  const names = exportFileNames(now);
  const artifacts: ExportArtifact[] = [];
  const unsaved: UnsavedArtifact[] = [];
  for (const [kind, bytes] of files) {
    const label = ARTIFACT_LABELS[kind];
    try {
      await deps.save(names[kind], bytes, MIME[kind]);
      artifacts.push({ kind, label, bytes: bytes.byteLength });
    } catch (e) {
      console.warn('[export] 没能存下 ' + names[kind], e);
      unsaved.push({ kind, label, reason: reasonOf(e) });
    }
  }
  // Nothing on disk is a failed export, not a result to report.
  if (artifacts.length === 0) throw new NothingSavedError(unsaved);
  return {
    json: true,
    ics: built.ics !== null,
    keys: built.keys.length,
    attachments: archive?.count ?? 0,
    trimmed: built.trimmed,
    failed,
    missing: missing.map((m) => m.label),
    artifacts,
    unsaved,
  };
}
