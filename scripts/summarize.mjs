// Adds up the results of every suite and prints the closing line "N passed, N failed".
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
// Wall seconds per suite, as scripts/test recorded them ("name seconds" lines).
const durations = new Map();
const durationsFile = join(dir, 'durations.txt');
if (existsSync(durationsFile)) {
  for (const line of readFileSync(durationsFile, 'utf8').split('\n')) {
    const [name, seconds] = line.trim().split(/\s+/);
    if (name && seconds) durations.set(name, Number(seconds));
  }
}
const took = (name) => (durations.has(name) ? ` in ${durations.get(name)} s` : '');

let passed = 0;
let failed = 0;
const report = [];

const ctest = join(dir, 'ctest.xml');
if (existsSync(ctest)) {
  const xml = readFileSync(ctest, 'utf8');
  const cases = [...xml.matchAll(/<testcase [^>]*status="(\w+)"/g)].map((m) => m[1]);
  const p = cases.filter((s) => s === 'run').length;
  const f = cases.filter((s) => s === 'fail').length;
  passed += p;
  failed += f;
  report.push(`ctest: ${p} passed, ${f} failed${took('ctest')}`);
} else {
  failed += 1;
  report.push('ctest: no results');
}

for (const name of ['unit', 'e2e']) {
  const file = join(dir, `${name}.json`);
  if (!existsSync(file)) {
    failed += 1;
    report.push(`${name}: no results`);
    continue;
  }
  const r = JSON.parse(readFileSync(file, 'utf8'));
  // A file that failed to load counts as one failure even though none of its tests ran.
  const brokenFiles = (r.testResults ?? []).filter((t) => t.status === 'failed' && (t.assertionResults ?? []).length === 0).length;
  // Errors outside any test (unhandled rejections, uncaught exceptions) fail the run as one more failure.
  const stray = r.success === false && r.numFailedTests + brokenFiles === 0 ? 1 : 0;
  passed += r.numPassedTests;
  failed += r.numFailedTests + brokenFiles + stray;
  report.push(`${name}: ${r.numPassedTests} passed, ${r.numFailedTests + brokenFiles + stray} failed${stray ? ' (errors outside tests)' : ''}${took(name)}`);
}

for (const line of report) console.log(`  ${line}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || passed === 0 ? 1 : 0);
