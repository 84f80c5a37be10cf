// Takes the CHARTS screenshot of the README (docs/charts.png) and, with --extra DIR, STATS and the
// flight graph too: the program (VANTREL_BINARY, else the test build's) on loopback with the
// receiver's position, fed 40 aircraft for half a minute, one consumer on its Beast port, shot in
// headless Chromium while the feed goes on.
//   node tests/browser/charts-screenshot.mjs [--out docs/charts.png] [--extra DIR]
import { mkdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Feeder, VantrelServer, freePort, makeAircraft, openBrowser } from './harness.mjs';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const output = path.resolve(option('--out', path.join(TOP, 'docs/charts.png')));
const extra = option('--extra', null);
const FEED_SECONDS = 30;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const outputPort = await freePort();
const server = await VantrelServer.start({ args: ['--outServer', `beast:${outputPort}`] });
// A consumer of the Beast port, so that the output gauge has bytes to show.
const consumer = net.connect(outputPort, '127.0.0.1');
consumer.on('data', () => {});
consumer.on('error', () => {});
const aircraft = makeAircraft(40, 3);
const feeder = new Feeder(server.feedPort, aircraft);
const { browser, page } = await openBrowser({ width: 1280, height: 900 });
try {
  await page.goto(server.url);
  await page.waitForFunction(() => window.vantrel !== undefined);
  await sleep(FEED_SECONDS * 1000);
  await page.evaluate(() => window.vantrel.showTab('CHARTS'));
  await page.waitForFunction(() => document.querySelector('[data-month="msgs"] tbody tr') !== null);
  await page.locator('.charts-located').waitFor({ state: 'visible' });
  // The feeder sends once a second: shoot when the gauges show a reading taken across a send.
  const rate = (name) => `window.echarts.getInstanceByDom(document.querySelector('[data-chart="${name}"]')).getOption().series[0].data[0].value > 0`;
  await page.waitForFunction(`${rate('messages')} && ${rate('bytes')}`);
  await sleep(300);
  mkdirSync(path.dirname(output), { recursive: true });
  await page.screenshot({ path: output });
  console.log(`wrote ${output}`);
  if (extra !== null) {
    mkdirSync(extra, { recursive: true });
    await page.evaluate(() => document.querySelector('.charts-pane').scrollTo(0, 10000));
    await sleep(500);
    await page.screenshot({ path: path.join(extra, 'charts-bottom.png') });
    await page.evaluate(() => window.vantrel.showTab('STATS'));
    await page.waitForSelector('#stats-df tbody tr');
    await page.screenshot({ path: path.join(extra, 'stats.png') });
    await page.evaluate(() => window.vantrel.showTab('MAP'));
    await page.waitForFunction((icao) => window.vantrel.fstate.flights.has(icao), aircraft[0].icao);
    await page.evaluate((icao) => window.vantrel.map.select(icao, true), aircraft[0].icao);
    await page.click('#map-info .flight-graph-open');
    await page.waitForFunction(
      () => window.echarts.getInstanceByDom(document.querySelector('.flight-graph-chart'))?.getOption().series[0].data.length > 0,
    );
    await sleep(800);
    await page.screenshot({ path: path.join(extra, 'flight-graph.png') });
    console.log(`wrote stats.png, charts-bottom.png and flight-graph.png into ${extra}`);
  }
} finally {
  await browser.close();
  feeder.stop();
  consumer.destroy();
  await server.stop();
}
