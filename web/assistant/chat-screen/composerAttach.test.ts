// The composer's files over the real attachment and chat stores: picking, pasting and dropping,
// refusals with the store's texts, removing a chip, sending files alone, and the sent bubble.
import { cleanup, fireEvent, render, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as A from '../../account/attachments';
import { resetAttachmentsForTests } from '../../account/attachments/useAttachments';
import { useSchedule } from '../../planner/store';
import { fakeKv } from '../../shell/store/fakeKv';
import * as S from '../chat/store';
import { useChat } from '../chat';
import { addDraftFiles, draftAttachments, filesOf, showsNotReadNote, DRAFT_OWNER } from './attachments';
import { canSend } from './composer';
import { dataUrlOf, showsAsPicture, THUMB_MAX_BYTES } from './thumbnails';
import ChatPanel from './ChatPanel.svelte';

// No cloud in this build: the send button shows without a login and the canned reply answers.
vi.mock('../runner/flags', () => ({ CLOUD_CONFIGURED: false, CLOUD_BASE_URL: '', localModelReady: () => false }));

afterEach(() => cleanup());

describe('composer file rules', () => {
  it.each([
    ['no text, no files', '', 0, false],
    ['a blank text with a file', '  ', 1, true],
    ['a text alone', '你好', 0, true],
    ['files with a text over the limit', '字'.repeat(4001), 2, false],
  ])('%s: sendable %s', (_name, text, files, ok) => {
    expect(canSend(text, files)).toBe(ok);
  });

  it('adds every file, answers the first refusal, and turns a write failure into its text', async () => {
    const seen: string[] = [];
    const add = vi.fn(async (_owner: unknown, f: { name: string }) => {
      seen.push(f.name);
      if (f.name === 'big.bin') return { ok: false as const, reason: '太大了' };
      if (f.name === 'bad.txt') throw new Error('磁盘满了');
      return { ok: true as const, meta: {} as never };
    });
    const files = ['a.txt', 'big.bin', 'bad.txt', 'b.txt'].map((name) => ({ name, size: 1 }));
    expect(await addDraftFiles(files, add)).toBe('太大了');
    expect(seen).toEqual(['a.txt', 'big.bin', 'bad.txt', 'b.txt']);
    expect(add.mock.calls.every(([owner]) => owner === DRAFT_OWNER)).toBe(true);
    expect(await addDraftFiles([{ name: 'bad.txt', size: 1 }], add)).toBe('没加上 —— 本机写入时出了错(磁盘满了)');
  });

  it('the draft is the chat draft owner only; the note shows once a file is not text', () => {
    const meta = (id: string, owner: A.AttachmentOwner, name: string, mime: string) => ({ id, owner, name, bytes: 1, mime, addedAt: '' });
    const list = draftAttachments([
      meta('a1', { kind: 'chat', id: 'draft' }, 'a.txt', 'text/plain'),
      meta('a2', { kind: 'chat', id: '101' }, 'sent.txt', 'text/plain'),
      meta('a3', { kind: 'todo', id: 'draft' }, 'todo.txt', 'text/plain'),
    ]);
    expect(list.map((a) => a.id)).toEqual(['a1']);
    expect(showsNotReadNote(list)).toBe(false);
    expect(showsNotReadNote([...list, { name: 'p.png', mime: 'image/png' }])).toBe(true);
  });

  it('a paste with only an item file still yields the file', () => {
    const f = new File(['x'], 'image.png', { type: 'image/png' });
    const data = { files: [] as unknown as FileList, items: [{ kind: 'string', getAsFile: () => null }, { kind: 'file', getAsFile: () => f }] } as unknown as DataTransfer;
    expect(filesOf(data)).toEqual([f]);
    expect(filesOf(null)).toEqual([]);
  });
});

describe('pictures in the bubble', () => {
  it.each([
    ['a PNG', 'image/png', 1000, true],
    ['an SVG', 'image/svg+xml', 1000, true],
    ['a HEIC the browser cannot draw', 'image/heic', 1000, false],
    ['a PNG over the size', 'image/png', THUMB_MAX_BYTES + 1, false],
    ['a PDF', 'application/pdf', 1000, false],
  ])('%s shows as a picture: %s', (_name, mime, bytes, ok) => {
    expect(showsAsPicture({ mime, bytes })).toBe(ok);
  });
  it('the data address carries the bytes unchanged, also past one conversion chunk', () => {
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 7) % 256);
    const url = dataUrlOf(bytes, 'image/png');
    expect(url.startsWith('data:image/png;base64,')).toBe(true);
    const back = Uint8Array.from(atob(url.slice('data:image/png;base64,'.length)), (c) => c.charCodeAt(0));
    expect(back).toEqual(bytes);
  });
});

// Component tests keep one module graph: each test installs its own stores.
const schedule = useSchedule.hydrate(fakeKv({}));

async function mount() {
  await schedule;
  resetAttachmentsForTests();
  A.setBlobStore(new A.MemoryBlobStore());
  await A.useAttachments.hydrate(fakeKv({}));
  S.resetChatStore();
  await S.hydrate(fakeKv({}));
  return render(ChatPanel, {});
}

describe('composer with files', () => {
  it('picks files, refuses the oversized one with the store text, removes a chip, and sends files alone into the bubble', async () => {
    const view = await mount();
    const big = new File([new Uint8Array(10 * 1024 * 1024 + 1)], '录像.mp4', { type: 'video/mp4' });
    await fireEvent.change(view.getByTestId('chat-attach-input'), { target: { files: [new File(['周五前交预算'], '纪要.txt', { type: 'text/plain' }), big] } });
    await waitFor(() => expect(view.getAllByTestId('chat-attach-chip')).toHaveLength(1));
    await waitFor(() => expect(view.getByTestId('chat-attach-error').textContent).toBe('「录像.mp4」有 10 MB,超过单个附件 10 MB 的上限 —— 这个没加上'));
    expect(view.getByTestId('chat-attach-chip').textContent).toContain('文本 · 18 B');
    expect(view.queryByTestId('chat-attach-note')).toBeNull();

    // a dropped image joins, and the note says the model does not see it
    const drop = view.getByTestId('chat-drop');
    await fireEvent.drop(drop, { dataTransfer: { files: [new File([new Uint8Array([1, 2])], '白板.png', { type: 'image/png' })], types: ['Files'] } });
    await waitFor(() => expect(view.getAllByTestId('chat-attach-chip')).toHaveLength(2));
    expect(view.getByTestId('chat-attach-note')).toBeTruthy();
    await fireEvent.click(view.getByLabelText('移除附件 白板.png'));
    await waitFor(() => expect(view.getAllByTestId('chat-attach-chip')).toHaveLength(1));

    const send = view.getByTestId('chat-send') as HTMLButtonElement;
    expect(send.disabled).toBe(false);
    await fireEvent.click(send);
    await waitFor(() => expect(view.queryAllByTestId('chat-attach-chip')).toHaveLength(0));
    const sent = S.activeSession()!.messages.find((m) => m.role === 'user')!;
    expect(sent.attachments!.map((a) => a.name)).toEqual(['纪要.txt']);
    const chip = view.getByTestId('msg-attachment');
    expect(chip.textContent).toContain('纪要.txt');
    expect(view.getByLabelText('打开 纪要.txt')).toBeTruthy();
    // once the reply is in, the button is off again: no text and no files left
    await waitFor(() => expect(useChat.get().sending).toBe(false), { timeout: 5000 });
    await waitFor(() => expect((view.getByTestId('chat-send') as HTMLButtonElement).disabled).toBe(true));
  });

  it('a pasted screenshot becomes a chip and then a picture in the bubble; once it left the store it shows as a gone chip', async () => {
    const view = await mount();
    const shot = new File([new Uint8Array([137, 80])], 'image.png', { type: 'image/png' });
    await fireEvent.paste(view.getByTestId('chat-input'), { clipboardData: { files: [shot], items: [], types: ['Files'] } });
    await waitFor(() => expect(view.getAllByTestId('chat-attach-chip')).toHaveLength(1));
    await waitFor(() => expect((view.getByTestId('chat-send') as HTMLButtonElement).disabled).toBe(false));
    await fireEvent.click(view.getByTestId('chat-send'));
    // a picture shows as itself
    await waitFor(() => expect(view.getByTestId('msg-picture').querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,iVA='));
    const id = S.activeSession()!.messages.find((m) => m.role === 'user')!.attachments![0].id;
    A.useAttachments.dropMeta([id]);
    await waitFor(() => expect(view.getByTestId('msg-attachment').textContent).toContain('(已不在附件区)'));
    expect(view.queryByLabelText('打开 image.png')).toBeNull();
    await waitFor(() => expect(useChat.get().sending).toBe(false), { timeout: 5000 });
  });
});
