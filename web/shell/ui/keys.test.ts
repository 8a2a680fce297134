import { describe, expect, it } from 'vitest';
import { isImeEnter, isPlainEnter, isSubmitEnter } from './keys';

type Ev = { key: string; shiftKey: boolean; isComposing: boolean; keyCode: number };
const ev = (over: Partial<Ev>): Ev => ({ key: 'Enter', shiftKey: false, isComposing: false, keyCode: 13, ...over });

describe('Enter helpers', () => {
  it.each<[string, Ev, boolean, boolean, boolean]>([
    // name, event, ime, submit, plain
    ['plain Enter', ev({}), false, true, true],
    ['Shift+Enter', ev({ shiftKey: true }), false, false, false],
    ['Enter picking a candidate (composing)', ev({ isComposing: true }), true, false, false],
    ['Enter picking a candidate (key code 229)', ev({ keyCode: 229 }), true, false, true],
    ['another key', ev({ key: 'a', keyCode: 65 }), false, false, false],
    ['another key during composition', ev({ key: 'Process', keyCode: 229 }), false, false, false],
  ])('%s', (_name, e, ime, submit, plain) => {
    expect([isImeEnter(e), isSubmitEnter(e), isPlainEnter(e)]).toEqual([ime, submit, plain]);
  });

  it('reads a real keyboard event', () => {
    const e = new KeyboardEvent('keydown', { key: 'Enter', isComposing: true });
    expect(isSubmitEnter(e)).toBe(false);
    expect(isSubmitEnter(new KeyboardEvent('keydown', { key: 'Enter' }))).toBe(true);
  });
});
