// The WebAssembly trace under node against the native trace: the same bytes, frame for frame,
// for the demo's crowd with the pointer still and at the screen's centre, and for a crowd ten
// times as large.
//
// usage: node trace_test.mjs NATIVE-TRACE WASM-TRACE-JS
// Prints one line per case and then "trace: N passed, N failed"; exits 1 when any failed.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [nativeTrace, wasmTrace] = process.argv.slice(2);
if (!nativeTrace || !wasmTrace) {
  console.error('usage: node trace_test.mjs NATIVE-TRACE WASM-TRACE-JS');
  process.exit(2);
}

const cases = [
  ['--frames', '120'],
  ['--frames', '120', '--pointer', '512,384'],
  ['--frames', '60', '--shapes', '3010', '--pointer', '100,700'],
];

// Runs a command with its standard output into a file; the file's bytes.
function output(folder, name, command, args) {
  const path = join(folder, name);
  const fd = openSync(path, 'w');
  const run = spawnSync(command, args, { stdio: ['ignore', fd, 'inherit'], timeout: 300000 });
  closeSync(fd);
  if (run.status !== 0) throw new Error(`${name} exited with ${run.status ?? run.signal}`);
  return readFileSync(path);
}

// The first line the two differ on, for the report.
function firstDifference(a, b) {
  const linesA = a.toString().split('\n');
  const linesB = b.toString().split('\n');
  for (let k = 0; k < Math.max(linesA.length, linesB.length); ++k) {
    if (linesA[k] !== linesB[k]) return `line ${k + 1} differs`;
  }
  return 'the bytes differ';
}

const folder = mkdtempSync(join(tmpdir(), 'polyglow-trace-'));
let passed = 0, failed = 0;
for (const args of cases) {
  const name = args.join(' ');
  try {
    const native = output(folder, 'native', nativeTrace, args);
    const wasm = output(folder, 'wasm', process.execPath, ['--no-experimental-fetch', wasmTrace, ...args]);
    if (!native.equals(wasm)) throw new Error(firstDifference(native, wasm));
    const frames = native.toString().split('\n').length - 1;
    console.log(`ok - the wasm trace equals the native one: ${name} (${frames} lines, ${native.length} bytes)`);
    ++passed;
  } catch (error) {
    console.log(`not ok - the wasm trace equals the native one: ${name}: ${error.message}`);
    ++failed;
  }
}
rmSync(folder, { recursive: true, force: true });
console.log(`trace: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
