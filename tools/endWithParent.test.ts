// @vitest-environment node
// The fakes' command lines end with the process that started them, also one that was gone before
// they had even loaded: else they live on as orphans, holding their ports, after the suite.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { firstLine } from './firstLine';

const cli = (tool: string) => fileURLToPath(new URL(`./${tool}/cli.mjs`, import.meta.url));


/** Whether the process has ended; a zombie left to a reaper that is slow to wait counts as ended. */
const ended = (pid: number) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
};

const started: number[] = [];
afterEach(() => {
  for (const pid of started.splice(0)) if (!ended(pid)) process.kill(pid, 'SIGKILL');
});

describe.each(['fake-cloud', 'fake-llama'])('%s command line', (tool) => {
  it('ends when its parent is gone before it has started', async () => {
    // The shell starts it in the background, prints its id and exits at once, long before node has
    // loaded it; its standard input is not a pipe, so only the parent's going tells.
    const parent = spawn('/bin/sh', ['-c', '"$0" "$1" </dev/null & echo $!', process.execPath, cli(tool)], { stdio: ['ignore', 'pipe', 'inherit'] });
    const pid = Number(await firstLine(parent.stdout!));
    started.push(pid);
    await new Promise((r) => parent.on('exit', r));
    await expect.poll(() => ended(pid), { timeout: 45_000, interval: 100 }).toBe(true);
  });
});
