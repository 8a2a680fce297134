// Ends a test fake when the process that started it is gone, whenever that happens, so that no fake
// outlives its suite. The fakes' command lines import this first: the parent is noted before the
// rest of the program loads, and a parent that was gone even before that is told by the parent
// being init (pid 1), which starts no test fakes itself.
import { fstatSync } from 'node:fs';

const parent = process.ppid;
const orphaned = () => parent === 1 || process.ppid !== parent;

/** Calls `stop` once the parent has exited (it may have already) or closed our standard input pipe. */
export function endWithParent(stop) {
  if (orphaned()) return void stop();
  // A parent that holds our standard input open as a pipe (or socket pair) ends us by closing it.
  const stdin = fstatSync(0);
  if (stdin.isFIFO() || stdin.isSocket()) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
  // Without a pipe, the parent id changes when the parent exits.
  setInterval(() => {
    if (orphaned()) stop();
  }, 250).unref();
}
