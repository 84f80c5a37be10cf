// Takes the CHARTS screenshot of the README (docs/charts.png), and with --extra DIR also STATS and
// the flight graph: starts the built program on free loopback ports with a receiver position,
// feeds it a generated stream at about the speed it would come from a receiver, and shoots the
// page in headless Chromium (every request that leaves loopback is aborted, so the map has no
// tiles).
//   node tools/screenshot-charts.mjs [--build build/release] [--out docs/charts.png] [--extra DIR]
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(top, 'webui', 'package.json'));
const { chromium } = require('playwright-core');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const build = resolve(option('--build', join(top, 'build', 'release')));
const output = resolve(option('--out', join(top, 'docs', 'charts.png')));
const extra = option('--extra', null);
// About 1300 frames a second for some 40 seconds: the screenshots are taken while it flows.
const FRAMES = 50000;
const BYTES_PER_SECOND = 30000;

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function waitFor(child, pattern, seconds) {
  return new Promise((done, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`no "${pattern}" within ${seconds} s:\n${text}`)), seconds * 1000);
    const look = (chunk) => {
      text += chunk;
      if (pattern.test(text)) {
        clearTimeout(timer);
        done();
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
  });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const work = mkdtempSync(join(tmpdir(), 'vantrel-shots-'));
const webPort = await freePort();
const feedPort = await freePort();
const outputPort = await freePort();
const options = ['--web', String(webPort), '--inServer', String(feedPort), '--outServer', `beast:${outputPort}`, '--location', '50.0:8.0'];
const program = spawn(join(build, 'app', 'vantrel'), options, {
  cwd: work,
  stdio: ['ignore', 'pipe', 'pipe'],
});
let browser = null;
let replayer = null;
let consumer = null;
try {
  await waitFor(program, /inServer\(\d+\) started/, 20);
  // A consumer of the Beast port, so that the output gauge has bytes to show.
  consumer = connect(outputPort, '127.0.0.1');
  consumer.on('data', () => {});
  consumer.on('error', () => {});
  const stream = join(work, 'beast.bin');
  execFileSync(join(build, 'tools', 'streamgen'), ['--frames', String(FRAMES), '--aircraft', '25', '--output', stream]);
  const replay = spawn(join(build, 'tools', 'replay'), ['--port', String(feedPort), '--rate', String(BYTES_PER_SECOND), stream], { stdio: 'ignore' });
  replayer = replay;

  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.route('**/*', (route) => {
    const host = new URL(route.request().url()).hostname;
    return host === '127.0.0.1' ? route.continue() : route.abort();
  });
  const base = `http://127.0.0.1:${webPort}/`;
  await page.goto(base);
  await page.waitForFunction(() => window.vantrel !== undefined);
  // The page starts on the map; the aircraft table and the statistics fill while the stream
  // comes in.
  await sleep(20000);

  await page.evaluate(() => window.vantrel.showTab('CHARTS'));
  await page.waitForFunction(() => {
    const polar = document.querySelector('[data-chart="polar"]');
    const month = document.querySelector('[data-month="msgs"] tbody tr');
    return polar && polar.offsetParent !== null && month !== null;
  });
  await sleep(1500);
  mkdirSync(dirname(output), { recursive: true });
  await page.screenshot({ path: output, fullPage: false });
  console.log(`wrote ${output}`);

  if (extra !== null) {
    mkdirSync(extra, { recursive: true });
    await page.evaluate(() => document.querySelector('.charts-pane').scrollTo(0, 10000));
    await sleep(500);
    await page.screenshot({ path: join(extra, 'charts-bottom.png') });
    await page.evaluate(() => window.vantrel.showTab('STATS'));
    await page.waitForSelector('#stats-df tbody tr');
    await sleep(500);
    await page.screenshot({ path: join(extra, 'stats.png') });
    await page.evaluate(() => window.vantrel.showTab('MAP'));
    // The table is fetched anew after the time on other tabs.
    const icao = await (
      await page.waitForFunction(() => [...window.vantrel.fstate.flights.values()].find((r) => typeof r.lat === 'number')?.icao)
    ).jsonValue();
    await page.evaluate((address) => window.vantrel.map.select(address, true), icao);
    await page.click(".flight-graph-open");
    await page.waitForFunction(() => window.echarts.getInstanceByDom(document.querySelector('.flight-graph-chart'))?.getOption().series[0].data.length > 0);
    await sleep(800);
    await page.screenshot({ path: join(extra, 'flight-graph.png') });
    console.log(`wrote the other screenshots into ${extra}`);
  }
} finally {
  if (browser !== null) await browser.close();
  if (replayer !== null) replayer.kill('SIGTERM');
  if (consumer !== null) consumer.destroy();
  program.kill('SIGTERM');
  await new Promise((done) => program.on('exit', done));
  rmSync(work, { recursive: true, force: true });
}
