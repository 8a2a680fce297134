import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let u: typeof import('./undoHistory');

beforeEach(async () => {
  vi.useFakeTimers({ now: 1_000_000 });
  vi.resetModules();
  u = await import('./undoHistory');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('UndoHistory', () => {
  it('keeps the last 200 entries: the 201st drops the oldest', async () => {
    const runs = Array.from({ length: 201 }, () => vi.fn());
    const ids = runs.map((run, i) => u.registerUndo(`change ${i}`, run));
    expect(ids[0]).toBe(1);
    expect(ids[200]).toBe(201);
    expect(await u.undoById(1)).toBe(false);
    expect(runs[0]).not.toHaveBeenCalled();
    expect(await u.undoById(2)).toBe(true);
    expect(runs[1]).toHaveBeenCalledOnce();
  });

  it('undoes an entry once, even when asked twice before its run has finished', async () => {
    let finish!: () => void;
    const run = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const id = u.registerUndo('a', run);
    const first = u.undoById(id);
    expect(await u.undoById(id)).toBe(false);
    finish();
    expect(await first).toBe(true);
    expect(run).toHaveBeenCalledOnce();
    expect(await u.undoById(999)).toBe(false);
  });

  it.each([
    ['throws', () => {
      throw new Error('record gone');
    }],
    ['rejects', () => Promise.reject(new Error('record gone'))],
  ])('leaves an entry whose run %s undoable and answers false', async (_, failing) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    u.noteInteraction();
    let fails = true;
    const run = vi.fn(() => (fails ? failing() : undefined));
    const id = u.registerUndo('删除「周会」', run);
    expect(await u.undoById(id)).toBe(false);
    expect(error).toHaveBeenCalledWith('[undo] 撤销失败:', '删除「周会」', expect.any(Error));
    expect(u.latestUndoable(u.lastInteractionAt())?.id).toBe(id);
    fails = false;
    expect(await u.undoById(id)).toBe(true);
    expect(u.latestUndoable(u.lastInteractionAt())).toBeNull();
  });

  it('finds the newest change not undone, only when made at or after the given time', async () => {
    expect(u.latestUndoable(u.lastInteractionAt())).toBeNull();
    const older = u.registerUndo('older', () => {});
    vi.advanceTimersByTime(10);
    u.noteInteraction();
    expect(u.lastInteractionAt()).toBe(1_000_010);
    expect(u.latestUndoable(null)).toBeNull();
    expect(u.latestUndoable(1_000_010)).toBeNull();
    expect(u.latestUndoable(1_000_000)?.id).toBe(older);

    const same = u.registerUndo('same ms', () => {});
    vi.advanceTimersByTime(5);
    const newer = u.registerUndo('newer', () => {});
    expect(u.latestUndoable(1_000_010)?.id).toBe(newer);
    await u.undoById(newer);
    expect(u.latestUndoable(1_000_010)?.id).toBe(same);
    expect(u.latestUndoable(1_000_011)).toBeNull();
    await u.undoById(same);
    // Past undone entries the search reaches the older one, which predates the interaction.
    expect(u.latestUndoable(1_000_010)).toBeNull();
  });
});
