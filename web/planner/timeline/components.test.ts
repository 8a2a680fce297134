import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import CreatePreview from './CreatePreview.svelte';
import HourGrid from './HourGrid.svelte';
import NowLine from './NowLine.svelte';
import ResizeEdges from './ResizeEdges.svelte';

afterEach(cleanup);

describe('timeline pieces', () => {
  it('HourGrid draws a line and a two-digit label for every hour, ends included', () => {
    const { container } = render(HourGrid, { from: 8, to: 11, hourH: 40, labelW: 34, fontSize: 10 });
    const labels = [...container.querySelectorAll<HTMLElement>('.label')];
    expect(labels.map((l) => l.textContent)).toEqual(['08', '09', '10', '11']);
    expect(labels.map((l) => l.style.top)).toEqual(['0px', '40px', '80px', '120px']);
    expect(labels[0].style.width).toBe('34px');
    const lines = [...container.querySelectorAll<HTMLElement>('.line')];
    expect(lines.map((l) => l.style.left)).toEqual(['34px', '34px', '34px', '34px']);
    expect(container.querySelector('[data-testid="hour-grid"]')?.getAttribute('aria-hidden')).toBe('true');
  });

  it('HourGrid labels midnight at the bottom as 24', () => {
    const { container } = render(HourGrid, { from: 22, to: 24, hourH: 30, labelW: 24 });
    expect([...container.querySelectorAll('.label')].map((l) => l.textContent)).toEqual(['22', '23', '24']);
  });

  it('NowLine and CreatePreview sit where they are told', () => {
    const now = render(NowLine, { top: 123 });
    const line = now.container.querySelector<HTMLElement>('[data-testid="now-line"]')!;
    expect([line.style.top, line.style.left]).toEqual(['123px', '0px']);
    const p = render(CreatePreview, { preview: { dayKey: '2026-03-10', top: 40, height: 80, label: '09:00 – 11:00' } });
    const box = p.container.querySelector<HTMLElement>('[data-testid="create-preview"]')!;
    expect([box.style.top, box.style.height, box.textContent?.trim()]).toEqual(['40px', '80px', '09:00 – 11:00']);
  });

  it('ResizeEdges binds the start and the end strip to their handlers', () => {
    const calls: string[] = [];
    const handlers = (edge: string) => ({
      onpointerdown: () => calls.push(edge),
      onpointermove: vi.fn(),
      onpointerup: vi.fn(),
      onpointercancel: vi.fn(),
    });
    const { container } = render(ResizeEdges, { handlers });
    for (const edge of ['end', 'start']) {
      container.querySelector(`[data-edge="${edge}"]`)!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    }
    expect(calls).toEqual(['end', 'start']);
  });
});
