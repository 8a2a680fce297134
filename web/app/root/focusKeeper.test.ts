import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFocusKeeper } from './focusKeeper';

let stop: () => void;
const flushObservers = () => new Promise((r) => setTimeout(r, 0));

function list(count: number): HTMLElement {
  const ul = document.createElement('ul');
  ul.id = 'list';
  for (let i = 0; i < count; i++) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.id = 'row' + i;
    b.textContent = 'row ' + i;
    li.append(b);
    ul.append(li);
  }
  document.body.append(ul);
  return ul;
}

beforeEach(() => {
  document.body.innerHTML = '';
  stop = installFocusKeeper(document);
});
afterEach(() => stop());

describe('installFocusKeeper', () => {
  it.each([
    ['a middle row moves focus to the next row', 3, 1, 'row2'],
    ['the last row moves focus to the previous row', 3, 2, 'row1'],
  ])('removing %s', async (_, count, removed, expected) => {
    list(count);
    document.getElementById('row' + removed)!.focus();
    document.getElementById('row' + removed)!.parentElement!.remove();
    await flushObservers();
    expect(document.activeElement?.id).toBe(expected);
  });

  it('removing the only row focuses the list itself, made focusable', async () => {
    const ul = list(1);
    document.getElementById('row0')!.focus();
    ul.firstElementChild!.remove();
    await flushObservers();
    expect(document.activeElement).toBe(ul);
    expect(ul.getAttribute('tabindex')).toBe('-1');
  });

  it('leaves focus alone when the user already focused something else', async () => {
    list(2);
    const other = document.createElement('input');
    document.body.append(other);
    document.getElementById('row0')!.focus();
    other.focus();
    document.getElementById('row0')!.parentElement!.remove();
    await flushObservers();
    expect(document.activeElement).toBe(other);
  });

  it('skips disabled controls and tabindex -1 when looking inside the pick', async () => {
    document.body.innerHTML =
      '<div id="a"><button id="gone">x</button></div><div id="b"><button disabled>d</button><span tabindex="-1">s</span><a href="#x" id="link">l</a></div>';
    document.getElementById('gone')!.focus();
    document.getElementById('a')!.remove();
    await flushObservers();
    expect(document.activeElement?.id).toBe('link');
  });

  it('does nothing once stopped', async () => {
    list(2);
    stop();
    document.getElementById('row0')!.focus();
    document.getElementById('row0')!.parentElement!.remove();
    await flushObservers();
    expect(document.activeElement).toBe(document.body);
  });
});
