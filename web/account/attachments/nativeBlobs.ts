// Attachment bytes as files of the native side, through its six attachment commands.
import type { MivoBridge } from '../../platform/bridge';
import type { BlobStore } from './blobStore';
import { assertAttachmentId, isAttachmentId } from './ids';

// Commands reject with their plain text; callers here want an error whose message is that text.
async function call<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}

export class NativeBlobStore implements BlobStore {
  constructor(private readonly bridge: Pick<MivoBridge, 'invoke'>) {}

  async write(id: string, bytes: Uint8Array): Promise<void> {
    assertAttachmentId(id);
    await call(() => this.bridge.invoke('attachment_write', bytes, { headers: { 'x-id': id } }));
  }

  async read(id: string): Promise<Uint8Array | null> {
    assertAttachmentId(id);
    try {
      const got = await this.bridge.invoke<unknown>('attachment_read', { id });
      if (got instanceof Uint8Array) return got;
      if (got instanceof ArrayBuffer) return new Uint8Array(got);
      return null;
    } catch {
      return null;
    }
  }

  async remove(id: string): Promise<void> {
    assertAttachmentId(id);
    await call(() => this.bridge.invoke('attachment_delete', { id }));
  }

  async clear(): Promise<number> {
    const n = await call(() => this.bridge.invoke<unknown>('attachment_clear', {}));
    return typeof n === 'number' ? n : 0;
  }

  async list(): Promise<string[]> {
    const names = await call(() => this.bridge.invoke<unknown>('attachment_list', {}));
    return (Array.isArray(names) ? names : []).filter(isAttachmentId).sort();
  }

  async open(id: string, name: string): Promise<void> {
    assertAttachmentId(id);
    await call(() => this.bridge.invoke('attachment_open', { id, name }));
  }
}
