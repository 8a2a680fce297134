import { afterEach, describe, expect, it, vi } from 'vitest';
import { dayjs } from '../../shell/dates';
import { bucketDropAttrs, timeDropAttrs } from './dropAttrs';
import { useDropState } from './dropState';
import type { RepeatKind } from '../schedule';
import type { GesturePointer } from './pointer';
import { useDragCreate } from './useDragCreate.svelte';
import { useDragItem } from './useDragItem.svelte';
import { useEdgeResize } from './useEdgeResize.svelte';
import { useEventDrag, type BlockHandlers } from './useEventDrag.svelte';

afterEach(() => {
  document.body.innerHTML = '';
  useDropState.set();
});

type Step = ['down' | 'move' | 'up' | 'cancel', number, number, { button?: number; buttons?: number; target?: Element }?];

/** Plays pointer events at an element's handlers, as the browser would with the pointer captured. */
function play(h: BlockHandlers, el: Element, steps: Step[]): void {
  for (const [kind, x, y, extra] of steps) {
    const e: GesturePointer = {
      button: extra?.button ?? 0,
      buttons: extra?.buttons ?? (kind === 'up' || kind === 'cancel' ? 0 : 1),
      pointerId: 1,
      clientX: x,
      clientY: y,
      target: extra?.target ?? el,
      currentTarget: el,
      stopPropagation: () => {},
    };
    const fn = { down: h.onpointerdown, move: h.onpointermove, up: h.onpointerup, cancel: h.onpointercancel }[kind];
    fn(e as unknown as PointerEvent);
  }
}

describe('move drag', () => {
  type Occ = { event: { id: string; repeat: RepeatKind }; startAt: string };
  const oneOff: Occ = { event: { id: 'e1', repeat: 'none' }, startAt: '2026-03-10T09:00:00+08:00' };
  const weekly: Occ = { event: { id: 'e2', repeat: 'weekly' }, startAt: '2026-03-10T09:00:00+08:00' };
  const late: Occ = { event: { id: 'e3', repeat: 'none' }, startAt: '2026-03-10T23:30:00+08:00' };
  const lateWeekly: Occ = { event: { id: 'e4', repeat: 'weekly' }, startAt: '2026-03-10T23:30:00+08:00' };
  const early: Occ = { event: { id: 'e5', repeat: 'none' }, startAt: '2026-03-10T00:20:00+08:00' };

  it.each<[string, Occ, Step[], { click?: boolean; drop?: [number, number] }]>([
    ['a press and release in place opens the block', oneOff, [['down', 100, 100], ['up', 100, 100]], { click: true }],
    ['a wobble under 4 px is still a click', oneOff, [['down', 100, 100], ['move', 102, 102], ['up', 102, 102]], { click: true }],
    ['a 5 px drag that snaps to nothing changes nothing', oneOff, [['down', 100, 100], ['move', 103, 104], ['up', 103, 104]], {}],
    ['down 50 px is 75 minutes later', oneOff, [['down', 100, 100], ['move', 100, 150], ['up', 100, 150]], { drop: [0, 75] }],
    ['up an hour', oneOff, [['down', 100, 100], ['move', 100, 60], ['up', 100, 60]], { drop: [0, -60] }],
    ['two columns right and a quarter down', oneOff, [['down', 100, 100], ['move', 310, 110], ['up', 310, 110]], { drop: [2, 15] }],
    ['held to three days', oneOff, [['down', 100, 100], ['move', 900, 100], ['up', 900, 100]], { drop: [3, 0] }],
    ['a repeating block only moves in time', weekly, [['down', 100, 100], ['move', 310, 140], ['up', 310, 140]], { drop: [0, 60] }],
    // The new start stays on the day the block is dragged to: 23:45 at the latest, 00:00 at the earliest.
    ['at 23:30, down an hour stops at 23:45', late, [['down', 100, 100], ['move', 100, 140], ['up', 100, 140]], { drop: [0, 15] }],
    ['at 23:30, a day right and down an hour stops at 23:45 of that day', late, [['down', 100, 100], ['move', 200, 140], ['up', 200, 140]], { drop: [1, 15] }],
    ['a series at 23:30 dragged down stops at 23:45', lateWeekly, [['down', 100, 100], ['move', 100, 200], ['up', 100, 200]], { drop: [0, 15] }],
    ['at 00:20, up an hour stops at 00:05', early, [['down', 100, 100], ['move', 100, 60], ['up', 100, 60]], { drop: [0, -15] }],
    ['at 00:10, up an hour cannot move at all', { ...early, startAt: '2026-03-10T00:10:00+08:00' }, [['down', 100, 100], ['move', 100, 60], ['up', 100, 60]], {}],
    ['a repeating block dragged sideways only does nothing', weekly, [['down', 100, 100], ['move', 310, 100], ['up', 310, 100]], {}],
    ['a move with no button held ends the drag', oneOff, [['down', 100, 100], ['move', 100, 160], ['move', 100, 160, { buttons: 0 }], ['up', 100, 160]], {}],
    ['a cancelled pointer ends it', oneOff, [['down', 100, 100], ['move', 100, 160], ['cancel', 100, 160], ['up', 100, 160]], {}],
    ['a secondary button does nothing', oneOff, [['down', 100, 100, { button: 2 }], ['move', 100, 160], ['up', 100, 160]], {}],
  ])('%s', (_name, occ, steps, expected) => {
    const onClick = vi.fn();
    const onDrop = vi.fn();
    const drag = useEventDrag<Occ>({ hourHeight: 40, colWidth: () => 100, maxDayShift: 3, onClick, onDrop });
    play(drag.handlers(occ, 'k'), document.body, steps);
    if (expected.click) expect(onClick).toHaveBeenCalledWith(occ.event, occ);
    else expect(onClick).not.toHaveBeenCalled();
    if (expected.drop) expect(onDrop).toHaveBeenCalledWith(occ, ...expected.drop);
    else expect(onDrop).not.toHaveBeenCalled();
    expect(drag.state).toBeNull();
  });

  it.each([
    ['a drag', [['down', 0, 0], ['move', 0, 40], ['up', 0, 40]] as Step[], 0],
    ['a drag back to where it began', [['down', 0, 0], ['move', 0, 40], ['move', 0, 0], ['up', 0, 0]] as Step[], 0],
    ['a click', [['down', 0, 0], ['up', 0, 0]] as Step[], 1],
  ])('after %s the click the browser sends reaches handlers around the block %i times', async (_name, steps, seen) => {
    const around = vi.fn();
    document.body.addEventListener('click', around);
    const drag = useEventDrag({ hourHeight: 40 });
    const block = document.createElement('div');
    document.body.appendChild(block);
    play(drag.handlers(oneOff, 'k'), block, steps);
    block.click();
    expect(around).toHaveBeenCalledTimes(seen);
    // Only that one click: later ones pass again.
    await new Promise((r) => setTimeout(r, 0));
    block.click();
    expect(around).toHaveBeenCalledTimes(seen + 1);
    document.body.removeEventListener('click', around);
  });

  it('draws the moving block translated and tells its delta; other blocks stay put', () => {
    let hourH = 40;
    const drag = useEventDrag({ get hourHeight() { return hourH; }, colWidth: () => 120 });
    const h = drag.handlers(oneOff, 'a');
    const other = drag.handlers(oneOff, 'b');
    play(h, document.body, [['down', 0, 0]]);
    expect(drag.isDragging('a')).toBe(false);
    expect(drag.offset('a')).toBeUndefined();
    play(other, document.body, [['move', 300, 300]]);
    expect(drag.state?.moved).toBe(false);
    play(h, document.body, [['move', 125, 20]]);
    expect(drag.delta('a')).toEqual({ dxDays: 1, dyMin: 30 });
    expect(drag.offset('a')).toBe('transform: translate(120px, 20px); z-index: 50;');
    expect(drag.delta('b')).toBeNull();
    hourH = 80;
    expect(drag.offset('a')).toBe('transform: translate(120px, 40px); z-index: 50;');
  });
});

describe('edge resize', () => {
  it.each<[string, 'start' | 'end', Step[], number | null, boolean]>([
    ['the end edge down an hour', 'end', [['down', 0, 0], ['move', 0, 30], ['up', 0, 30]], 60, false],
    ['the start edge up a quarter', 'start', [['down', 0, 0], ['move', 0, -8], ['up', 0, -8]], -15, false],
    // A quarter of a 30 px hour is 7.5 px, so 3.9 px would already round to 15 minutes: the
    // resize waits for 4 px like every other gesture.
    ['under 4 px is no resize', 'end', [['down', 0, 0], ['move', 0, 3.9], ['up', 0, 3.9]], null, true],
    ['4 px start it', 'end', [['down', 0, 0], ['move', 0, 4], ['up', 0, 4]], 15, false],
    ['back to where it started', 'end', [['down', 0, 0], ['move', 0, 30], ['move', 0, 1], ['up', 0, 1]], null, false],
    ['no button held', 'end', [['down', 0, 0], ['move', 0, 30], ['move', 0, 30, { buttons: 0 }], ['up', 0, 30]], null, false],
    ['cancelled', 'end', [['down', 0, 0], ['move', 0, 30], ['cancel', 0, 30]], null, false],
  ])('%s', (_name, edge, steps, dMin, clicked) => {
    const onCommit = vi.fn();
    const onClick = vi.fn();
    const item = { id: 'e1' };
    const r = useEdgeResize({ hourHeight: 30, onCommit, onClick });
    play(r.handlers(item, 'k', edge), document.body, steps);
    if (dMin === null) expect(onCommit).not.toHaveBeenCalled();
    else expect(onCommit).toHaveBeenCalledWith(item, edge, dMin);
    expect(onClick).toHaveBeenCalledTimes(clicked ? 1 : 0);
    expect(r.isResizing('k')).toBe(false);
  });

  it('keeps the press from the block and adjusts the drawn box', () => {
    const r = useEdgeResize({ hourHeight: 40, onCommit: () => {} });
    const block = document.createElement('div');
    const strip = document.createElement('div');
    block.appendChild(strip);
    const blockDown = vi.fn();
    block.addEventListener('pointerdown', blockDown);
    const h = r.handlers({}, 'k', 'start');
    strip.addEventListener('pointerdown', (e) => h.onpointerdown(e as PointerEvent));
    // jsdom has no PointerEvent; a MouseEvent carries the same fields the gesture reads.
    strip.dispatchEvent(Object.assign(new MouseEvent('pointerdown', { bubbles: true, button: 0, buttons: 1 }), { pointerId: 1 }));
    expect(blockDown).not.toHaveBeenCalled();
    play(h, strip, [['move', 0, 30]]);
    expect(r.delta('k')).toEqual({ edge: 'start', dMin: 45 });
    expect(r.adjust('k', 100, 80)).toEqual({ top: 130, height: 50 });
    expect(r.adjust('other', 100, 80)).toEqual({ top: 100, height: 80 });
  });
});

describe('create by dragging', () => {
  const day = (key: string) => () => key;
  it.each<[string, Step[], [string, string] | null]>([
    // 2.4 hour heights below 08:00: 9.6 quarters round to 10 → 10:30, and a click proposes an hour.
    ['a click proposes an hour at its quarter', [['down', 0, 96], ['up', 0, 96]], ['10:30', '11:30']],
    ['a drag down from 09:00 to 10:30', [['down', 0, 40], ['move', 0, 100], ['up', 0, 100]], ['09:00', '10:30']],
    ['a drag upwards gives the same range', [['down', 0, 100], ['move', 0, 40], ['up', 0, 40]], ['09:00', '10:30']],
    ['ends on the same quarter give an hour', [['down', 0, 40], ['move', 0, 44], ['up', 0, 44]], ['09:00', '10:00']],
    ['ends a quarter apart give 15 minutes', [['down', 0, 40], ['move', 0, 50], ['up', 0, 50]], ['09:00', '09:15']],
    ['a secondary button does nothing', [['down', 0, 40, { button: 2 }], ['up', 0, 40]], null],
    ['no button held clears it', [['down', 0, 40], ['move', 0, 100, { buttons: 0 }], ['up', 0, 100]], null],
    ['a cancelled pointer clears it', [['down', 0, 40], ['move', 0, 100], ['cancel', 0, 100], ['up', 0, 100]], null],
  ])('%s', (_name, steps, range) => {
    const onCreate = vi.fn();
    const c = useDragCreate({ dayAt: day('2026-03-10'), from: 8, hourH: 40, onCreate });
    play(c.handlers, document.body, steps);
    if (!range) {
      expect(onCreate).not.toHaveBeenCalled();
      return;
    }
    expect(onCreate).toHaveBeenCalledTimes(1);
    const [start, end] = onCreate.mock.calls[0].map((iso: string) => dayjs(iso).format('YYYY-MM-DD HH:mm'));
    expect([start, end]).toEqual(range.map((hm) => '2026-03-10 ' + hm));
  });

  it('ignores a press on a block inside the timeline and a press outside any column', () => {
    const onCreate = vi.fn();
    const surface = document.createElement('div');
    const block = document.createElement('div');
    surface.appendChild(block);
    const onBlock = useDragCreate({ dayAt: day('2026-03-10'), from: 8, hourH: 40, onCreate });
    play(onBlock.handlers, surface, [['down', 0, 40, { target: block }], ['up', 0, 40]]);
    const outside = useDragCreate({ dayAt: () => null, from: 8, hourH: 40, onCreate });
    play(outside.handlers, surface, [['down', 0, 40], ['up', 0, 40]]);
    expect(onCreate).not.toHaveBeenCalled();
  });

  it('previews the range from a quarter hour on and carries it to the column under the pointer', () => {
    const onCreate = vi.fn();
    const dayAt = (x: number) => (x < 100 ? '2026-03-10' : x < 200 ? '2026-03-11' : null);
    const c = useDragCreate({ dayAt, from: 8, hourH: 40, onCreate });
    play(c.handlers, document.body, [['down', 50, 40], ['move', 50, 44]]);
    expect(c.preview).toBeNull();
    play(c.handlers, document.body, [['move', 150, 120]]);
    expect(c.preview).toEqual({ dayKey: '2026-03-11', top: 40, height: 80, label: '09:00 – 11:00' });
    // Past the last column the day stays the one it was.
    play(c.handlers, document.body, [['move', 250, 120], ['up', 250, 120]]);
    expect(dayjs(onCreate.mock.calls[0][0]).format('YYYY-MM-DD HH:mm')).toBe('2026-03-11 09:00');
    expect(c.preview).toBeNull();
  });
});

describe('row drag', () => {
  function scene() {
    const g = document.createElement('div');
    Object.entries(bucketDropAttrs('doing')).forEach(([k, v]) => g.setAttribute(k, v));
    const col = document.createElement('div');
    Object.entries(timeDropAttrs('2026-03-10', 8, 40)).forEach(([k, v]) => col.setAttribute(k, v));
    const row = document.createElement('div');
    row.setAttribute('data-row', 't1');
    g.appendChild(row);
    document.body.append(g, col);
    return { g, col, row };
  }

  it.each<[string, Step[], 'click' | 'bucket' | 'time' | 'none']>([
    ['a press without 4 px of movement is a click', [['down', 10, 10], ['move', 12, 12], ['up', 12, 12]], 'click'],
    ['a drop over a group', [['down', 10, 10], ['move', 10, 30], ['up', 10, 30]], 'bucket'],
    ['a drop over a timeline', [['down', 10, 10], ['move', 500, 96], ['up', 500, 96]], 'time'],
    ['a drop over nothing does nothing', [['down', 10, 10], ['move', 900, 900], ['up', 900, 900]], 'none'],
    ['a cancelled drag does nothing', [['down', 10, 10], ['move', 10, 30], ['cancel', 10, 30]], 'none'],
    ['a lost release resets', [['down', 10, 10], ['move', 10, 30], ['move', 10, 30, { buttons: 0 }], ['up', 10, 30]], 'none'],
  ])('%s', (_name, steps, outcome) => {
    const { g, col, row } = scene();
    const elementsAt = (x: number) => (x >= 800 ? [document.body] : x >= 400 ? [col] : [row, g]);
    const onClick = vi.fn();
    const onDrop = vi.fn();
    const d = useDragItem({ id: 't1', onClick, onDrop, elementsAt });
    play(d.handlers, row, steps);
    expect(onClick).toHaveBeenCalledTimes(outcome === 'click' ? 1 : 0);
    if (outcome === 'bucket') expect(onDrop).toHaveBeenCalledWith({ kind: 'bucket', bucket: 'doing', beforeId: null });
    else if (outcome === 'time') {
      expect(onDrop).toHaveBeenCalledTimes(1);
      expect(onDrop.mock.calls[0][0].at.format('YYYY-MM-DD HH:mm')).toBe('2026-03-10 10:30');
    } else expect(onDrop).not.toHaveBeenCalled();
    expect(d.dragging).toBe(false);
    expect(useDropState.get()).toEqual({ active: false, at: null, zone: null, beforeId: null, dragId: null });
  });

  it('follows the pointer and tells every zone where it is', () => {
    const { g, col, row } = scene();
    let over: Element[] = [row, g];
    const d = useDragItem({ id: 't1', elementsAt: () => over });
    play(d.handlers, row, [['down', 10, 10], ['move', 13, 10]]);
    expect(d.dragging).toBe(false);
    expect(d.lift).toBe('');
    play(d.handlers, row, [['move', 14, 10]]);
    expect(d.dragging).toBe(true);
    expect(d.lift).toContain('translate(4px, 0px)');
    expect(useDropState.get()).toMatchObject({ active: true, at: null, zone: 'b:doing', beforeId: null, dragId: 't1' });
    over = [col];
    play(d.handlers, row, [['move', 14, 40]]);
    const s = useDropState.get();
    expect(s.zone).toBe('2026-03-10');
    expect(s.at?.format('HH:mm')).toBe('09:00');
    over = [];
    play(d.handlers, row, [['move', 14, 40]]);
    expect(useDropState.get()).toMatchObject({ active: true, zone: null, at: null });
  });

  it.each([
    ['released', 'up'],
    ['cancelled', 'cancel'],
  ] as const)('floats a copy that is no row and goes once the drag is %s', (_name, end) => {
    const { g, row } = scene();
    row.innerHTML = '<span data-testid="title">回邮件</span>';
    const d = useDragItem({ id: 't1', follow: 'ghost', elementsAt: () => [g] });
    play(d.handlers, row, [['down', 10, 10], ['move', 12, 10]]);
    expect(document.querySelector('[data-drag-ghost]')).toBeNull();
    play(d.handlers, row, [['move', 40, 30]]);
    const ghost = document.querySelector<HTMLElement>('[data-drag-ghost]')!;
    expect(ghost.style.position).toBe('fixed');
    expect(ghost.style.pointerEvents).toBe('none');
    expect(ghost.style.transform).toBe('translate(30px, 20px) scale(1.02)');
    expect(ghost.textContent).toBe('回邮件');
    expect(ghost.querySelector('[data-testid]') ?? ghost.getAttribute('data-row')).toBeNull();
    // The row itself stays where it was.
    expect(d.dragging).toBe(true);
    expect(d.lift).toBe('');
    play(d.handlers, row, [[end, 40, 30]]);
    expect(document.querySelector('[data-drag-ghost]')).toBeNull();
    expect(document.querySelectorAll('[data-row]')).toHaveLength(1);
  });

  it('does nothing while disabled', () => {
    const { row } = scene();
    const onClick = vi.fn();
    const d = useDragItem({ disabled: true, onClick, elementsAt: () => [] });
    play(d.handlers, row, [['down', 0, 0], ['up', 0, 0]]);
    expect(onClick).not.toHaveBeenCalled();
  });
});
