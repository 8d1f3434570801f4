// The page in headless Chromium, in real time, driven by puppeteer-core: it starts without
// console errors, its frames advance, Space pauses and resumes the crowd, the newest square
// follows the pointer, and a paused frame matches polyglow-trace's native picture of the same
// frame and pointer outside the overlay.
//
// usage: node page_test.mjs PAGE-FOLDER NATIVE-TRACE [--screenshot FILE.png]
// Prints one line per test and then "page: N passed, N failed"; exits 1 when any failed. With
// --screenshot it also writes a picture of the page, the pointer at the centre, for the README.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const [pageFolder, nativeTrace, option, screenshot] = process.argv.slice(2);
if (!pageFolder || !nativeTrace || (option && (option !== '--screenshot' || !screenshot))) {
  console.error('usage: node page_test.mjs PAGE-FOLDER NATIVE-TRACE [--screenshot FILE.png]');
  process.exit(2);
}
const here = fileURLToPath(new URL('.', import.meta.url));
const WIDTH = 1024;
const HEIGHT = 768;
// The overlay's black box (work time and memory figures, which differ from run to run).
const OVERLAY = { width: 200, height: 40 };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Serves the page folder on 127.0.0.1 with the project's own server; resolves to its address.
function startServer() {
  const server = spawn('python3', [join(here, '..', 'serve.py'), pageFolder, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: server.stdout });
    lines.once('line', (line) => {
      const address = line.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (address) resolve({ server, address: address[0] });
      else reject(new Error(`the server said: ${line}`));
    });
    server.once('exit', (code) => reject(new Error(`the server exited with ${code}`)));
  });
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
    .toString()
    .trim();
}

// Headless Chromium drawing WebGL through SwiftShader, with the background traffic a closed
// network refuses turned off. Its sandbox cannot run as root, and only then is it left out.
function launch(profile) {
  const args = [
    '--headless=new', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic', '--no-first-run', '--window-size=1100,900', `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
                            defaultViewport: { width: 1100, height: 900, deviceScaleFactor: 1 } });
}

// The canvas's pixels as RGBA, decoded in the page from a PNG (a screenshot or a file's bytes).
async function decodePng(page, png) {
  return Buffer.from(await page.evaluate(async (base64, width, height) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return Array.from(context.getImageData(0, 0, width, height).data);
  }, Buffer.from(png).toString('base64'), WIDTH, HEIGHT));
}

async function canvasPixels(page) {
  const canvas = await page.$('#canvas');
  return decodePng(page, await canvas.screenshot({ type: 'png' }));
}

// Pixels outside the overlay whose largest channel difference exceeds `tolerance`, and the
// mean absolute channel difference there.
function difference(a, b, tolerance = 0) {
  let differing = 0, sum = 0, count = 0;
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      if (x < OVERLAY.width && y < OVERLAY.height) continue;
      const at = (y * WIDTH + x) * 4;
      let largest = 0;
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(a[at + c] - b[at + c]);
        sum += d;
        largest = Math.max(largest, d);
      }
      if (largest > tolerance) ++differing;
      count += 1;
    }
  }
  return { differing, fraction: differing / count, mean: sum / (count * 3) };
}

const drifts = (page) => page.evaluate(() => Module._polyglow_drifts());
const newest = (page) => page.evaluate(() => [Module._polyglow_newest_x(), Module._polyglow_newest_y()]);

async function waitFor(what, condition, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await condition()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const results = [];
async function test(name, body) {
  try {
    const note = await body();
    results.push(true);
    console.log(`ok - ${name}${note ? ` (${note})` : ''}`);
  } catch (error) {
    results.push(false);
    console.log(`not ok - ${name}: ${error.message}`);
  }
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}

const profile = mkdtempSync(join(tmpdir(), 'polyglow-page-'));
const { server, address } = await startServer();
let browser;
try {
  browser = await launch(profile);
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => problems.push(`failed to load ${request.url()}`));
  await page.goto(address, { waitUntil: 'load' });
  const box = await (await page.$('#canvas')).boundingBox();
  const pointerTo = (x, y) => page.mouse.move(box.x + x, box.y + y);

  await test('the page starts and runs the demo without console errors', async () => {
    await waitFor('the first frames', async () => (await page.evaluate(
      () => typeof Module !== 'undefined' && Module.calledRun === true)) && (await drifts(page)) > 10);
    check(problems.length === 0, problems.join('; '));
    check(await page.$eval('canvas', (c) => c.width === 1024 && c.height === 768), 'canvas size');
  });

  await test('frames advance: two pictures a second apart differ', async () => {
    const first = await canvasPixels(page);
    const before = await drifts(page);
    await sleep(1000);
    const second = await canvasPixels(page);
    const after = await drifts(page);
    const d = difference(first, second);
    check(after > before, `no frame drifted in a second (${before} -> ${after})`);
    check(d.differing > 1000, `only ${d.differing} pixels changed`);
    return `${after - before} frames in a second`;
  });

  await test('the frame rate from the window title is shown on the page', async () => {
    // Renewed about once a second: the second reading covers a whole second of the steady loop.
    await waitFor('a frame rate', async () => /polyglow - \d+ fps/.test(
      await page.$eval('#rate', (e) => e.textContent)), 5000);
    await sleep(2100);
    return await page.$eval('#rate', (e) => e.textContent);
  });

  await test('Space pauses the crowd and pressing it again resumes it', async () => {
    await page.keyboard.press('Space');
    await sleep(300);
    const paused = await drifts(page);
    const first = await canvasPixels(page);
    await sleep(1000);
    const second = await canvasPixels(page);
    check(await drifts(page) === paused, 'the crowd drifted while paused');
    const still = difference(first, second);
    check(still.differing === 0, `${still.differing} pixels changed while paused`);
    await page.keyboard.press('Space');
    await sleep(1000);
    check(await drifts(page) > paused, 'the crowd did not drift on');
    const moved = difference(second, await canvasPixels(page));
    check(moved.differing > 1000, `only ${moved.differing} pixels changed after resuming`);
  });

  await test('the newest square follows the pointer', async () => {
    for (const [x, y] of [[300, 200], [800, 650], [17, 701]]) {
      await pointerTo(x, y);
      await waitFor(`the square at ${x},${y}`, async () => {
        const [nx, ny] = await newest(page);
        return nx === x && ny === y;
      }, 3000);
    }
  });

  if (screenshot) {
    await pointerTo(512, 384);
    await sleep(1500);
    const main = await (await page.$('main')).boundingBox();
    await page.screenshot({ path: screenshot, clip: { x: main.x, y: main.y, width: main.width,
                                                      height: main.height + 8 } });
  }

  let measured = '';
  await test('a paused frame matches the native trace\'s picture outside the overlay', async () => {
    const [x, y] = [512, 384];
    await pointerTo(x, y);
    await waitFor('the pointer', async () => (await newest(page))[0] === x);
    await page.keyboard.press('Space');
    await sleep(300);
    const frame = await drifts(page);
    const shown = await canvasPixels(page);
    const shot = join(profile, 'native.png');
    execFileSync(nativeTrace, ['--frames', String(frame), '--pointer', `${x},${y}`, '--shot', shot],
                 { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, SDL_VIDEODRIVER: 'offscreen' } });
    const native = await decodePng(page, readFileSync(shot));
    const d = difference(shown, native, 24);
    const any = difference(shown, native, 0);
    measured = `frame ${frame}: ${any.differing} pixels differ at all, ${d.differing} ` +
               `(${(d.fraction * 100).toFixed(3)}%) by more than 24 in a channel, mean channel ` +
               `difference ${d.mean.toFixed(3)}`;
    await page.keyboard.press('Space');
    check(d.fraction < 0.01 && d.mean < 2, measured);
    return measured;
  });

  await test('Escape stops the loop', async () => {
    await page.keyboard.press('Escape');
    await waitFor('the stop', async () => page.evaluate(() => Module._polyglow_running() === 0), 5000);
    const stopped = await drifts(page);
    await sleep(500);
    check(await drifts(page) === stopped, 'frames went on after Escape');
    await waitFor('the page to say so', async () => /stopped/.test(
      await page.$eval('#status', (e) => e.textContent)), 2000);
    check(problems.length === 0, problems.join('; '));
  });
} catch (error) {
  results.push(false);
  console.log(`not ok - the page could not be tested: ${error.message}`);
} finally {
  if (browser) await browser.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
}

const passed = results.filter(Boolean).length;
console.log(`page: ${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
