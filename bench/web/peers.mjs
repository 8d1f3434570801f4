// polyglow's WebAssembly frame under node beside the browser's own collision libraries, on the
// native benchmark's crowd and frame: each frame's targets are drawn untimed, and the timed
// frame runs from those targets to every overlapping pair known, each library's own pose update
// included. The libraries: Rapier (its broad and narrow phase, intersecting sensor pairs),
// detect-collisions (its BVH and SAT) and matter-js (its Grid, each candidate pair decided by
// the narrow test its Detector uses). Their pairs of the last frame must agree with polyglow's
// up to pairs that merely touch (within the native benchmark's 0.05 px) or lie one inside the
// other (which polyglow's edge test by design does not report).
//
// usage: node bench/web/peers.mjs WASM-BIN-FOLDER NATIVE-BIN-FOLDER [--quick]
// Prints one line per measurement and, at the end, the Markdown table.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const RAPIER = require('@dimforge/rapier2d-simd-compat');
const DC = require('detect-collisions');
const Matter = require('matter-js');

const [wasmBin, nativeBin, flag] = process.argv.slice(2);
if (!wasmBin || !nativeBin || (flag && flag !== '--quick')) {
  console.error('usage: node bench/web/peers.mjs WASM-BIN-FOLDER NATIVE-BIN-FOLDER [--quick]');
  process.exit(2);
}
const sizes = flag ? [[301, 100], [3010, 20]] : [[301, 600], [3010, 120], [30100, 20]];
const TOUCH_TOLERANCE = 0.05;
const HALF = 10;  // the demo's squares are 20 x 20, centred on their position

// The exporter's file: frames of targets, polyglow's last pairs, the last frame's vertices.
function readCrowd(path) {
  const bytes = readFileSync(path);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  const int = () => { const v = view.getInt32(at, true); at += 4; return v; };
  const float = () => { const v = view.getFloat32(at, true); at += 4; return v; };
  const shapes = int(), frames = int(), width = int(), height = int();
  const targets = [];
  for (let f = 0; f < frames; ++f) {
    const frame = new Float32Array(shapes * 3);
    for (let k = 0; k < shapes * 3; ++k) frame[k] = float();
    targets.push(frame);
  }
  const pairs = new Set();
  for (let p = int(); p > 0; --p) pairs.add(int() * 4194304 + int());
  const vertices = new Float64Array(shapes * 8);
  for (let k = 0; k < shapes * 8; ++k) vertices[k] = float();
  return { shapes, frames, width, height, targets, pairs, vertices };
}

const pairKey = (a, b) => (a < b ? a * 4194304 + b : b * 4194304 + a);

// How two convex squares lie, from polyglow's world vertices: the separating-axis overlap on
// their four edge normals (positive apart, negative overlapping), and containment.
function relation(crowd, a, b) {
  const va = crowd.vertices.subarray(a * 8, a * 8 + 8), vb = crowd.vertices.subarray(b * 8, b * 8 + 8);
  let gap = -Infinity;
  for (const v of [va, vb]) {
    for (let k = 0; k < 4; ++k) {
      const nx = v[((k + 1) % 4) * 2 + 1] - v[k * 2 + 1], ny = v[k * 2] - v[((k + 1) % 4) * 2];
      const length = Math.hypot(nx, ny);
      let minA = Infinity, maxA = -Infinity, minB = Infinity, maxB = -Infinity;
      for (let j = 0; j < 4; ++j) {
        const pa = (va[j * 2] * nx + va[j * 2 + 1] * ny) / length;
        const pb = (vb[j * 2] * nx + vb[j * 2 + 1] * ny) / length;
        minA = Math.min(minA, pa); maxA = Math.max(maxA, pa);
        minB = Math.min(minB, pb); maxB = Math.max(maxB, pb);
      }
      gap = Math.max(gap, Math.max(minB - maxA, minA - maxB));
    }
  }
  const inside = (p, q) => [0, 1, 2, 3].every((j) => {
    let sign = 0;
    for (let k = 0; k < 4; ++k) {
      const ex = q[((k + 1) % 4) * 2] - q[k * 2], ey = q[((k + 1) % 4) * 2 + 1] - q[k * 2 + 1];
      const s = Math.sign(ex * (p[j * 2 + 1] - q[k * 2 + 1]) - ey * (p[j * 2] - q[k * 2]));
      if (s !== 0 && sign !== 0 && s !== sign) return false;
      if (s !== 0) sign = s;
    }
    return true;
  });
  return { gap, contained: inside(va, vb) || inside(vb, va) };
}

function compare(crowd, answer) {
  let faults = 0, tolerated = 0;
  const judge = (key) => {
    const a = Math.floor(key / 4194304), b = key % 4194304;
    const r = relation(crowd, a, b);
    if (Math.abs(r.gap) <= TOUCH_TOLERANCE || r.contained) ++tolerated;
    else ++faults;
  };
  for (const key of answer) if (!crowd.pairs.has(key)) judge(key);
  for (const key of crowd.pairs) if (!answer.has(key)) judge(key);
  return { faults, tolerated };
}

// Each library: make(crowd) builds its bodies from the first frame, untimed; frame(targets)
// places every body and returns the overlapping pairs as a Set of keys.
const libraries = {
  rapier: async (crowd) => {
    // The compat build's own start-up calls its loader in a form that loader warns about.
    const warn = console.warn;
    console.warn = () => {};
    await RAPIER.init();
    console.warn = warn;
    const world = new RAPIER.World({ x: 0, y: 0 });
    const colliders = [], index = new Map();
    for (let i = 0; i < crowd.shapes; ++i) {
      const desc = RAPIER.ColliderDesc.cuboid(HALF, HALF).setSensor(true)
        .setActiveCollisionTypes(RAPIER.ActiveCollisionTypes.ALL |
                                 RAPIER.ActiveCollisionTypes.FIXED_FIXED);
      const collider = world.createCollider(desc);
      colliders.push(collider);
      index.set(collider.handle, i);
    }
    return (t) => {
      for (let i = 0; i < colliders.length; ++i) {
        colliders[i].setTranslation({ x: t[i * 3], y: t[i * 3 + 1] });
        colliders[i].setRotation(t[i * 3 + 2] * (Math.PI / 180));
      }
      world.step();
      const pairs = new Set();
      for (let i = 0; i < colliders.length; ++i) {
        world.intersectionPairsWith(colliders[i], (other) => {
          const j = index.get(other.handle);
          if (j > i) pairs.add(pairKey(i, j));
        });
      }
      return pairs;
    };
  },
  'detect-collisions': async (crowd) => {
    const system = new DC.System();
    const bodies = [];
    for (let i = 0; i < crowd.shapes; ++i) {
      const body = system.createBox({ x: 0, y: 0 }, 2 * HALF, 2 * HALF, { isCentered: true });
      body.index = i;
      bodies.push(body);
    }
    return (t) => {
      for (let i = 0; i < bodies.length; ++i) {
        bodies[i].setPosition(t[i * 3], t[i * 3 + 1], false);
        bodies[i].setAngle(t[i * 3 + 2] * (Math.PI / 180), false);
        system.updateBody(bodies[i]);
      }
      const pairs = new Set();
      system.checkAll(({ a, b }) => { pairs.add(pairKey(a.index, b.index)); });
      return pairs;
    };
  },
  'matter-js': async (crowd) => {
    Matter.Common.logLevel = 0;  // Grid.update warns, once, that it is deprecated
    const bodies = [];
    for (let i = 0; i < crowd.shapes; ++i) {
      const body = Matter.Bodies.rectangle(0, 0, 2 * HALF, 2 * HALF);
      body.index = i;
      bodies.push(body);
    }
    const grid = Matter.Grid.create({ bucketWidth: 40, bucketHeight: 40 });
    const engine = { world: {} };
    return (t) => {
      for (let i = 0; i < bodies.length; ++i) {
        Matter.Body.setPosition(bodies[i], { x: t[i * 3], y: t[i * 3 + 1] });
        Matter.Body.setAngle(bodies[i], t[i * 3 + 2] * (Math.PI / 180));
      }
      Matter.Grid.update(grid, bodies, engine, false);
      const pairs = new Set();
      for (const [a, b] of grid.pairsList) {
        if (Matter.Collision.collides(a, b)) pairs.add(pairKey(a.index, b.index));
      }
      return pairs;
    };
  },
};

const median = (times) => {
  const s = [...times].sort((x, y) => x - y);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function polyglowMedian(program, shapes, frames, viaNode) {
  const args = ['--impl', 'polyglow', '--shapes', String(shapes), '--frames', String(frames)];
  const out = viaNode
    ? execFileSync(process.execPath, ['--no-experimental-fetch', program, ...args]).toString()
    : execFileSync(program, args).toString();
  const m = out.match(/median_ns=(\d+) pairs=(\d+)/);
  return { ns: Number(m[1]), pairs: Number(m[2]) };
}

const folder = mkdtempSync(join(tmpdir(), 'polyglow-peers-'));
const rows = [];
let disagreements = 0;
try {
  for (const [shapes, frames] of sizes) {
    const path = join(folder, `crowd-${shapes}.bin`);
    execFileSync(process.execPath, ['--no-experimental-fetch', join(wasmBin, 'polyglow-bench-export.js'),
      '--shapes', String(shapes), '--frames', String(frames + 1), '--out', path]);
    const crowd = readCrowd(path);
    const wasm = polyglowMedian(join(wasmBin, 'polyglow-bench-frames.js'), shapes, frames, true);
    const native = polyglowMedian(join(nativeBin, 'polyglow-bench-frames'), shapes, frames, false);
    console.log(`shapes=${shapes} polyglow-wasm median_ns=${wasm.ns} pairs=${wasm.pairs}` +
                ` native median_ns=${native.ns}`);
    const row = { shapes, wasm: wasm.ns, native: native.ns, peers: {} };
    for (const [name, make] of Object.entries(libraries)) {
      const frame = await make(crowd);
      frame(crowd.targets[0]);  // untimed, as the native benchmark's first frame
      const times = [];
      let pairs;
      for (let f = 1; f < crowd.frames; ++f) {
        const start = process.hrtime.bigint();
        pairs = frame(crowd.targets[f]);
        times.push(Number(process.hrtime.bigint() - start));
      }
      const agreement = compare(crowd, pairs);
      disagreements += agreement.faults;
      row.peers[name] = median(times);
      console.log(`shapes=${shapes} ${name} median_ns=${row.peers[name]} pairs=${pairs.size}` +
                  ` faults=${agreement.faults} tolerated=${agreement.tolerated}`);
    }
    rows.push(row);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

const ms = (ns) => (ns / 1e6).toFixed(3);
const names = Object.keys(libraries);
console.log('\n| shapes | polyglow wasm (ms) | polyglow native (ms) | wasm / native |' +
            names.map((n) => ` ${n} (ms) | ${n} / polyglow wasm |`).join(''));
console.log('|---:|---:|---:|---:|' + names.map(() => '---:|---:|').join(''));
for (const r of rows) {
  console.log(`| ${r.shapes.toLocaleString('en')} | ${ms(r.wasm)} | ${ms(r.native)} | ` +
              `${(r.wasm / r.native).toFixed(2)}x |` +
              names.map((n) => ` ${ms(r.peers[n])} | ${(r.peers[n] / r.wasm).toFixed(1)}x |`).join(''));
}
if (disagreements) {
  console.error(`peers: ${disagreements} pairs disagree beyond the touching tolerance`);
  process.exit(1);
}
