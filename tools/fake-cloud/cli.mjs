#!/usr/bin/env node
// Runs the fake cloud service for a test suite: prints one JSON line {"port", "base"} on standard
// output and ends by itself when the parent process goes away (its standard input closes, when that
// is a pipe, or the parent id changes). Usage: node tools/fake-cloud/cli.mjs [--port N]
import { fstatSync } from 'node:fs';
import { start } from './server.mjs';

const args = process.argv.slice(2);
const portArg = args.indexOf('--port');
const port = portArg >= 0 ? Number(args[portArg + 1]) : 0;
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write('fake-cloud: --port needs a number from 0 to 65535\n');
  process.exit(2);
}

const fake = await start({ port });
process.stdout.write(`${JSON.stringify({ port: fake.port, base: fake.base })}\n`);

let stopping = false;
const stop = () => {
  if (stopping) return;
  stopping = true;
  fake.close().finally(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

// A parent that holds our standard input open as a pipe (or socket pair) ends us by exiting or closing it.
const stdin = fstatSync(0);
if (stdin.isFIFO() || stdin.isSocket()) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();
}
// Without a pipe, notice being orphaned: the parent id changes when the parent exits.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) stop();
}, 1000).unref();
