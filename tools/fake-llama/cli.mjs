#!/usr/bin/env node
// Runs the fake local model server for a test suite. It takes the real server's arguments
// (-m MODEL, --port N, --host 127.0.0.1, -c N, -np N, --kv-unified, --jinja, --no-webui, --api-key KEY,
// --api-key-file FILE),
// so a test may put it where the runtime expects the server program. Prints one JSON line
// {"port", "base"} on standard output and ends by itself when its parent goes away (standard input
// closes, when that is a pipe, or the parent id changes, even before it started) or on SIGTERM.
import { endWithParent } from '../endWithParent.mjs';
import { existsSync, readFileSync } from 'node:fs';
import { HOST, start } from './server.mjs';

const die = (text) => {
  process.stderr.write(`fake-llama: ${text}\n`);
  process.exit(1);
};

const args = process.argv.slice(2);
const options = { port: 0 };
const valueOf = (i, name) => {
  if (i + 1 >= args.length) die(`${name} needs a value`);
  return args[i + 1];
};
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  switch (a) {
    case '-m':
    case '--model': {
      const path = valueOf(i++, a);
      if (!existsSync(path)) die(`model file not found: ${path}`);
      options.model = path.split('/').pop();
      break;
    }
    case '--port': {
      const port = Number(valueOf(i++, a));
      if (!Number.isInteger(port) || port < 0 || port > 65535) die('--port needs a number from 0 to 65535');
      options.port = port;
      break;
    }
    case '--host':
      if (valueOf(i++, a) !== HOST) die(`only ${HOST} is served`);
      break;
    case '-c':
    case '--ctx-size': {
      const size = Number(valueOf(i++, a));
      if (!Number.isInteger(size) || size <= 0) die(`${a} needs a positive whole number`);
      options.ctxSize = size;
      break;
    }
    case '-np':
    case '--parallel': {
      const slots = Number(valueOf(i++, a));
      if (!Number.isInteger(slots) || slots <= 0) die(`${a} needs a positive whole number`);
      options.parallel = slots;
      break;
    }
    case '-kvu':
    case '--kv-unified':
      options.kvUnified = true;
      break;
    case '--api-key':
      options.apiKey = valueOf(i++, a);
      break;
    case '--api-key-file': {
      // As the real server reads it: the key on the file's first line.
      const path = valueOf(i++, a);
      let key = '';
      try {
        key = readFileSync(path, 'utf8').split('\n')[0].trim();
      } catch (err) {
        die(`cannot read the key file ${path}: ${err?.code ?? err}`);
      }
      if (!key) die(`the key file is empty: ${path}`);
      options.apiKey = key;
      break;
    }
    case '--jinja':
    case '--no-webui':
      break;
    default:
      die(`unknown argument: ${a}`);
  }
}

let fake;
try {
  fake = await start(options);
} catch (err) {
  die(`cannot listen on ${HOST}:${options.port}: ${err?.code ?? err}`);
}
process.stdout.write(`${JSON.stringify({ port: fake.port, base: fake.base })}\n`);

let stopping = false;
const stop = () => {
  if (stopping) return;
  stopping = true;
  setTimeout(() => fake.close().finally(() => process.exit(0)), fake.state.config.windDownMs);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

endWithParent(stop);
