// What the page tests, the screenshots and the frame-time benchmark share: the real program run
// on free loopback ports, a feeder that sends it aircraft as BaseStation text lines every second,
// and headless Chromium (Debian's) with every request that does not go to loopback aborted.

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../../webui/node_modules/playwright-core/index.mjs';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const CHROMIUM = process.env.VANTREL_CHROMIUM || '/usr/bin/chromium';
// The receiver of every run: London Heathrow.
export const RECEIVER = { lat: 51.47, lon: -0.45 };

// The program under test: VANTREL_BINARY, else the test build's.
export function vantrelBinary() {
  return process.env.VANTREL_BINARY || path.join(TOP, 'build/debug/app/vantrel');
}

// Ports for the program under test come from 5000-9999: below the C++ tests' range and the
// kernel's ephemeral one, so neither a C++ test nor an outgoing connection takes them. Each port
// given out is leased to this process by a file holding its pid, created exclusively, so the test
// files that node runs side by side never get the same port; a lease whose process is gone is
// taken over, and this process's leases are removed when it exits.
const FIRST_PORT = 5000;
const PORT_COUNT = 5000;
const LEASES = path.join(os.tmpdir(), `vantrel-test-ports-${os.userInfo().uid}`);
const myLeases = [];
process.on('exit', () => myLeases.forEach((file) => rmSync(file, { force: true })));

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

function lease(port) {
  const file = path.join(LEASES, `node-${port}`);
  for (let attempt = 0; attempt < 2; ++attempt) {
    try {
      writeFileSync(file, String(process.pid), { flag: 'wx' });
      myLeases.push(file);
      return true;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
    let holder = NaN;
    try {
      holder = Number(readFileSync(file, 'utf8'));
    } catch {
      // Removed meanwhile: try again.
    }
    if (holder === process.pid || processAlive(holder)) return false;
    rmSync(file, { force: true });
  }
  return false;
}

function canListen(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function freePort() {
  mkdirSync(LEASES, { recursive: true, mode: 0o700 });
  const start = Math.floor(Math.random() * PORT_COUNT);
  for (let i = 0; i < PORT_COUNT; ++i) {
    const port = FIRST_PORT + ((start + i) % PORT_COUNT);
    if ((await canListen(port)) && lease(port)) return port;
  }
  throw new Error('no free port for the program under test');
}

// Waits until check() gives a true value (which it returns), trying every 100 ms. what: the
// text of the error, or a function that makes it when the time is up.
export async function waitFor(check, what, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? await what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The program with its web server and one feed port, run in a folder of its own (it may write
// distances.json there). options: {args: more options, env: more environment, files: {name:
// text} put in the folder before the start}.
export class VantrelServer {
  static async start(options = {}) {
    const server = new VantrelServer();
    server.webPort = await freePort();
    server.feedPort = await freePort();
    server.folder = mkdtempSync(path.join(os.tmpdir(), 'vantrel-browser-'));
    for (const [name, text] of Object.entries(options.files || {})) writeFileSync(path.join(server.folder, name), text);
    const args = [
      '--web', String(server.webPort),
      '--inServer', String(server.feedPort),
      `--location=${RECEIVER.lat}:${RECEIVER.lon}`,
      ...(options.args || []),
    ];
    server.lines = [];
    server.process = spawn(path.resolve(options.binary || vantrelBinary()), args, {
      cwd: server.folder,
      env: { ...process.env, ...(options.env || {}) },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    server.process.on('error', (error) => server.lines.push(`cannot start the program: ${error.message}`));
    server.exited = new Promise((resolve) => server.process.on('exit', (code, signal) => resolve({ code, signal })));
    let pending = '';
    const collect = (chunk) => {
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop();
      server.lines.push(...lines);
    };
    server.process.stdout.setEncoding('utf8').on('data', collect);
    server.process.stderr.setEncoding('utf8').on('data', collect);
    try {
      await server.waitForLine(new RegExp(`inServer\\(${server.feedPort}\\) started$`));
      // The web server listens on a thread of its own, which may come a moment later.
      await waitFor(
        () => fetch(server.url, { signal: AbortSignal.timeout(5000) }).then((reply) => reply.ok, () => false),
        `the page on ${server.url}`,
      );
    } catch (error) {
      server.process.kill('SIGKILL');
      rmSync(server.folder, { recursive: true, force: true });
      throw new Error(`${error.message}\n${server.output()}`);
    }
    return server;
  }

  get url() {
    return `http://127.0.0.1:${this.webPort}/`;
  }

  output() {
    return this.lines.join('\n');
  }

  async waitForLine(pattern, timeoutMs = 60000) {
    return waitFor(() => this.lines.find((line) => pattern.test(line)), `a log line ${pattern}`, timeoutMs);
  }

  // SIGTERM; answers the exit status and the last line.
  async stop() {
    this.process.kill('SIGTERM');
    const { code } = await this.exited;
    rmSync(this.folder, { recursive: true, force: true });
    return { code, lastLine: this.lines[this.lines.length - 1] || '' };
  }

  // SIGTERM; throws unless the program ended with status 0 and "Closed successfully" last.
  async stopCleanly() {
    const { code, lastLine } = await this.stop();
    if (code !== 0 || !/INFO {5}Closed successfully$/.test(lastLine)) {
      throw new Error(`the program ended with status ${code}, last line "${lastLine}":\n${this.output()}`);
    }
  }
}

// Aircraft for the feeder, the same every run: addresses in the German and British blocks,
// callsigns, altitudes, tracks and speeds spread over about 300 by 300 km around the receiver.
export function makeAircraft(count, seed = 7) {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const airlines = ['DLH', 'BAW', 'EZY', 'RYR', 'KLM', 'AFR', 'EIN', 'SAS', 'VIR', 'UAE'];
  const rates = [-1600, -700, 0, 0, 0, 900, 2100];
  const aircraft = [];
  for (let i = 0; i < count; ++i) {
    const block = i % 2 === 0 ? 0x3c4000 : 0x400800;
    aircraft.push({
      icao: (block + i * 13).toString(16).toUpperCase().padStart(6, '0'),
      callsign: `${airlines[i % airlines.length]}${100 + Math.floor(random() * 8900)}`,
      squawk: String(1000 + Math.floor(random() * 6000)).replace(/[89]/g, '7'),
      lat: RECEIVER.lat + (random() - 0.5) * 2.6,
      lon: RECEIVER.lon + (random() - 0.5) * 4.4,
      altitude: 1000 + Math.round(random() * 390) * 100,
      track: Math.floor(random() * 360),
      speed: 160 + Math.floor(random() * 320),
      rate: rates[Math.floor(random() * rates.length)],
    });
  }
  return aircraft;
}

function two(n) {
  return String(n).padStart(2, '0');
}

// The BaseStation lines that tell one aircraft's identity, position, velocity and squawk.
export function baseStationLines(a, now = new Date()) {
  const date = `${now.getUTCFullYear()}/${two(now.getUTCMonth() + 1)}/${two(now.getUTCDate())}`;
  const time = `${two(now.getUTCHours())}:${two(now.getUTCMinutes())}:${two(now.getUTCSeconds())}.000`;
  const line = (type, fields) => {
    const f = { callsign: '', altitude: '', speed: '', track: '', lat: '', lon: '', rate: '', squawk: '', ...fields };
    return `MSG,${type},0,0,${a.icao},0,${date},${time},${date},${time},${f.callsign},${f.altitude},${f.speed},${f.track},${f.lat},${f.lon},${f.rate},${f.squawk},0,0,0,0\r\n`;
  };
  return (
    line(1, { callsign: a.callsign }) +
    line(3, { altitude: a.altitude, lat: a.lat.toFixed(5), lon: a.lon.toFixed(5) }) +
    line(4, { speed: a.speed, track: a.track, rate: a.rate }) +
    line(6, { squawk: a.squawk })
  );
}

// Sends every aircraft's lines to the feed port once a second, moving each along its track, until
// stopped. drop(icao) stops sending one aircraft.
export class Feeder {
  constructor(port, aircraft) {
    this.aircraft = aircraft;
    this.socket = net.connect(port, '127.0.0.1');
    this.socket.on('error', () => {});
    this.connected = new Promise((resolve) => this.socket.once('connect', resolve));
    this.timer = setInterval(() => this.send(), 1000);
    this.send();
  }

  send() {
    const metresPerDegree = 111320;
    let text = '';
    for (const a of this.aircraft) {
      const metres = a.speed * 0.514444;
      a.lat += (metres * Math.cos((a.track * Math.PI) / 180)) / metresPerDegree;
      a.lon += (metres * Math.sin((a.track * Math.PI) / 180)) / (metresPerDegree * Math.cos((a.lat * Math.PI) / 180));
      text += baseStationLines(a);
    }
    this.socket.write(text);
  }

  drop(icao) {
    this.aircraft = this.aircraft.filter((a) => a.icao !== icao);
  }

  stop() {
    clearInterval(this.timer);
    this.socket.destroy();
  }
}

// The aircraft the map has drawn on its canvas: [{icao, x, y (the icon's centre in the page's
// pixels), icon, labels, colour ([red, green, blue, alpha] of the canvas at the icon's centre)}];
// none before the application has started.
export async function mapAircraft(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('canvas.aircraft-canvas');
    if (canvas === null) return []; // the application has not started yet
    const box = canvas.getBoundingClientRect();
    const context = canvas.getContext('2d');
    const pixel = (x, y) =>
      [...context.getImageData(Math.floor(((x - box.left) * canvas.width) / box.width), Math.floor(((y - box.top) * canvas.height) / box.height), 1, 1).data];
    return window.vantrel.map.aircraft.drawn().map((a) => ({ ...a, colour: pixel(a.x, a.y) }));
  });
}

// Clicks the icon of the aircraft with the callsign on the map, as a user does.
export async function clickAircraft(page, callsign) {
  const drawn = await waitFor(
    async () => (await mapAircraft(page)).find((a) => a.labels.includes(callsign)),
    `${callsign} on the map`,
  );
  await page.mouse.click(drawn.x, drawn.y);
}

function isLoopback(url) {
  const { protocol, hostname } = new URL(url);
  if (protocol === 'data:' || protocol === 'blob:') return true;
  return ['127.0.0.1', 'localhost', '[::1]'].includes(hostname);
}

// Chromium's switches for a test browser: headless, quiet (no background traffic, no first-run
// screens, no updates) and never slowed down for being in the background.
const CHROMIUM_SWITCHES = [
  '--headless',
  '--no-sandbox',
  '--hide-scrollbars',
  '--mute-audio',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-default-apps',
  '--disable-extensions',
  '--disable-breakpad',
  '--disable-dev-shm-usage',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding',
  '--disable-hang-monitor',
  '--force-color-profile=srgb',
  '--password-store=basic',
];

// Starts Chromium as a child of this process, debugged through a port on loopback: resolves to
// {endpoint, stop} once it listens. It is started here rather than by the driver, which would
// start it in a session of its own: on a busy machine the kernel shares processor time out
// between sessions first, and a browser alone in a new session then gets so little that it
// takes minutes to start and the page's requests time out. As a child it shares the test's
// session. stop() ends it and removes its profile.
async function startChromium() {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'vantrel-chromium-'));
  const child = spawn(CHROMIUM, [...CHROMIUM_SWITCHES, `--user-data-dir=${profile}`, '--remote-debugging-port=0', 'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const killOnExit = () => child.kill('SIGKILL');
  process.on('exit', killOnExit);
  const stop = async () => {
    child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 10000);
    await exited;
    clearTimeout(killer);
    process.off('exit', killOnExit);
    // Its helper processes may still write their last files into the profile for a moment.
    for (let attempt = 1; ; ++attempt) {
      try {
        rmSync(profile, { recursive: true, force: true });
        return;
      } catch (error) {
        if (attempt === 50) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  };
  // Its error output is read to its end, so that Chromium never waits on a full pipe.
  let log = '';
  child.stderr.setEncoding('utf8');
  const listening = new Promise((resolve) => {
    child.stderr.on('data', (text) => {
      log = (log + text).slice(-8192);
      const found = log.match(/DevTools listening on (ws:\/\/\S+)/);
      if (found !== null) resolve(found[1]);
    });
  });
  let timer;
  const timedOut = new Promise((resolve) => {
    timer = setTimeout(resolve, 180000);
  });
  const endpoint = await Promise.race([listening, exited.then(() => null), timedOut.then(() => null)]);
  clearTimeout(timer);
  if (endpoint === null) {
    await stop();
    throw new Error(`Chromium did not start within 180 s: ${log.slice(-2000)}`);
  }
  return { endpoint, stop };
}

// Headless Chromium with one page. Every request that does not go to loopback is aborted and
// remembered in `left` (the map tiles are).
export async function openBrowser(viewport = { width: 1280, height: 800 }) {
  const { endpoint, stop } = await startChromium();
  let browser;
  try {
    browser = await chromium.connectOverCDP(endpoint);
  } catch (error) {
    await stop();
    throw error;
  }
  // A browser connected to rather than launched only disconnects when closed: closing it here
  // also ends Chromium.
  const disconnect = browser.close.bind(browser);
  browser.close = async () => {
    await disconnect();
    await stop();
  };
  const context = await browser.newContext({ viewport });
  const left = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (isLoopback(url)) return route.continue();
    left.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  return { browser, context, page, left };
}

// Opens the program's page and waits until the application has started: it starts once the map
// key's answer has come, which may be well after the page's load event on a busy machine, and
// until then a click on a tab does nothing.
export async function openPage(page, url) {
  await page.goto(url);
  await page.waitForSelector('.tab-pane.active');
}

// Shows a tab as a user does: through the menu bar's dropdown for the tabs it holds, on a narrow
// window after opening the collapsed menu.
export async function showTab(page, name) {
  const toggle = page.locator('.navbar-toggle');
  const folded = (await toggle.count()) > 0 && (await toggle.isVisible());
  if (folded) {
    await toggle.click();
    await page.waitForSelector('.navbar-collapse.in');
  }
  const link = page.locator(`.navbar a[data-tab="${name}"]`);
  if (await link.evaluate((a) => a.closest('.dropdown-menu') !== null)) await page.click('.navbar a.dropdown-toggle');
  await link.click();
  await page.waitForSelector(`.tab-pane[data-pane="${name}"].active`);
  // The menu folds away again.
  if (folded) await page.waitForSelector('.navbar-collapse.in, .navbar-collapse.collapsing', { state: 'detached' });
}

// The texts an ECharts chart shows (not those it leaves out as overlapping), each with its box in
// the chart's pixels, and the chart's size: {texts: [{text, x, y, width, height}], size: {width,
// height}}. selector: the chart's element.
export async function chartTexts(page, selector) {
  return page.evaluate((selector) => {
    const chart = window.echarts.getInstanceByDom(document.querySelector(selector));
    const texts = chart
      .getZr()
      .storage.getDisplayList(true)
      .filter((el) => (el.type === 'text' || el.type === 'tspan') && !el.ignore && !el.invisible && el.style.text)
      .map((el) => {
        const box = el.getBoundingRect().clone();
        box.applyTransform(el.getComputedTransform());
        // The library's box is lower than the glyphs: a line of the font's size instead.
        const size = Number(/(\d+(?:\.\d+)?)px/.exec(el.style.font)?.[1] ?? box.height);
        return { text: String(el.style.text), x: box.x, y: box.y + box.height / 2 - size / 2, width: box.width, height: size };
      });
    return { texts, size: { width: chart.getWidth(), height: chart.getHeight() } };
  }, selector);
}

// Whether two boxes {x, y, width, height} share more than an edge.
export function boxesOverlap(a, b) {
  return Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 0 && Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 0;
}

// Whether nothing covers the element at points of its vertical centre line, each given as its
// distance below the element's top (null: the element's middle): {reached: the page shows the
// element itself (or a part of it) at every point, hits: the beginnings of the elements shown}.
export async function uncovered(page, selector, depths = [null]) {
  return page.evaluate(
    ({ selector, depths }) => {
      const element = document.querySelector(selector);
      const box = element.getBoundingClientRect();
      const hits = depths.map((depth) => document.elementFromPoint(box.left + box.width / 2, box.top + (depth ?? box.height / 2)));
      return { reached: box.height > 0 && hits.every((hit) => hit !== null && element.contains(hit)), hits: hits.map((hit) => hit?.outerHTML.slice(0, 80)) };
    },
    { selector, depths },
  );
}
