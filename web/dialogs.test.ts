// @vitest-environment node
// No blocking browser dialog in the front end: confirm, alert and prompt hold every script of the page
// while they are open (a running focus session then ends as if the computer had slept), and in the
// shell their title is the page's address. Questions are asked in the page's own rows and dialogs.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const WEB = dirname(fileURLToPath(import.meta.url));
const NAMES = ['alert', 'confirm', 'prompt'] as const;

/** The blocking dialogs a source reaches: through the global object, or by a bare name it does not declare itself. */
function blockingDialogs(text: string): string[] {
  const code = text.replace(/\/\/.*$/gm, '').replace(/(['"`])(?:\\.|(?!\1)[^\\\n])*\1/g, '""');
  const found: string[] = [];
  for (const name of NAMES) {
    const own =
      new RegExp(`(?:function\\s+|(?:const|let|var)\\s+|[{,]\\s*)${name}\\b`).test(code) ||
      new RegExp(`^\\s*(?:(?:public|private|protected|static|async)\\s+)*${name}\\s*\\(.*\\)\\s*(?::[^=]*)?\\{\\s*$`, 'm').test(code);
    if (new RegExp(`\\b(?:window|globalThis|self)\\s*\\.\\s*${name}\\b`).test(code)) found.push(name);
    else if (!own && new RegExp(`(?<![\\w.$])${name}\\s*\\(`).test(code)) found.push(name);
  }
  return found;
}

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(ts|svelte)$/.test(name) && !/\.test\.ts$/.test(name)) out.push(path);
  }
  return out;
}

describe('blocking browser dialogs', () => {
  it.each([
    ['confirm: (t) => window.confirm(t),', ['confirm']],
    ["if (!confirm('清除?')) return;", ['confirm']],
    ["globalThis.alert('x')", ['alert']],
    ["const name = prompt('名字');", ['prompt']],
    // A function of the file's own, methods of other objects and words in texts are not dialogs.
    ['function confirm() {}\nvoid confirm();', []],
    ['await agent.prompt(said);', []],
    ['class A {\n  async prompt(input: string): Promise<void> {\n  }\n}', []],
    ["d.confirm(privacyConfirmText(size))", []],
    ["const tip = '点确认(confirm)';", []],
  ])('%s → %o', (text, want) => {
    expect(blockingDialogs(text)).toEqual(want);
  });

  it('no source of the front end opens one', () => {
    const found = sources(WEB).flatMap((p) => blockingDialogs(readFileSync(p, 'utf8')).map((n) => `${relative(WEB, p)}: ${n}`));
    expect(found).toEqual([]);
  });
});
