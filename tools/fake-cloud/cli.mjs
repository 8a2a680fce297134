#!/usr/bin/env node
// Runs the fake cloud service for a test suite: prints one JSON line {"port", "base"} on standard
// output and ends by itself when the parent process goes away (its standard input closes, when that
// is a pipe, or the parent id changes), even when that was before it started.
// Usage: node tools/fake-cloud/cli.mjs [--port N]
import { endWithParent } from '../endWithParent.mjs';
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

endWithParent(stop);
