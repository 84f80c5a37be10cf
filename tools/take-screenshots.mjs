// Takes the README's pictures of the page: MAP with one aircraft selected (its panel open) and
// the polar range of a coverage file made here, FLIGHTS and CHARTS, then MAP and NOTAMS in a
// window of 800 by 600, with 50 aircraft fed to the real program on loopback (one consumer on its
// Beast port, so that the output gauge has bytes to show), in headless Chromium. The map tiles
// are not fetched (every request that leaves loopback is aborted), so the pictures show what the
// page draws itself. Run by tools/take-screenshots.sh.
//   node tools/take-screenshots.mjs BINARY OUTPUT_FOLDER

import { execFileSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { Feeder, RECEIVER, VantrelServer, clickAircraft, freePort, makeAircraft, mapAircraft, openBrowser, openPage, showTab, waitFor } from '../tests/browser/harness.mjs';

const [binary, folder] = process.argv.slice(2);
if (!binary || !folder) {
  console.error('usage: node tools/take-screenshots.mjs BINARY OUTPUT_FOLDER');
  process.exit(1);
}

// The coverage of a receiver that has run for a while: the farthest position of each degree,
// from 70 to 230 nautical miles, and a few degrees to the west-south-west never heard (a
// building in the way), where the polar range narrows to the receiver.
function coverageFile() {
  const radians = Math.PI / 180;
  const entries = [];
  for (let degree = 0; degree < 360; ++degree) {
    if (degree >= 245 && degree < 258) {
      entries.push(['0.000000', '0.000000', '0.000000']);
      continue;
    }
    const nmi = 150 + 45 * Math.sin((2 * degree + 30) * radians) + 25 * Math.sin(5 * degree * radians) + 10 * Math.sin(13 * degree * radians);
    const arc = nmi / 3440.065;
    const lat1 = RECEIVER.lat * radians;
    const bearing = degree * radians;
    const lat = Math.asin(Math.sin(lat1) * Math.cos(arc) + Math.cos(lat1) * Math.sin(arc) * Math.cos(bearing));
    const lon = RECEIVER.lon * radians + Math.atan2(Math.sin(bearing) * Math.sin(arc) * Math.cos(lat1), Math.cos(arc) - Math.sin(lat1) * Math.sin(lat));
    entries.push([lat / radians, lon / radians, nmi].map((v) => v.toFixed(6)));
  }
  return `${JSON.stringify({ polarDistances: entries }, null, 4)}\n`;
}

const aircraft = makeAircraft(50);
const outputPort = await freePort();
const server = await VantrelServer.start({
  binary,
  args: ['--add-reference-point=51.15:-0.19:Gatwick', '--outServer', `beast:${outputPort}`],
  files: { 'distances.json': coverageFile() },
});
const consumer = net.connect(outputPort, '127.0.0.1');
consumer.on('data', () => {});
consumer.on('error', () => {});
const feeder = new Feeder(server.feedPort, aircraft);
const { browser, page } = await openBrowser({ width: 1280, height: 800 });
try {
  await openPage(page, server.url);
  await showTab(page, 'MAP');
  await waitFor(async () => (await mapAircraft(page)).length === 50, '50 aircraft on the map');
  // Let a few seconds of track gather, then select an aircraft near the receiver.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const chosen = aircraft[4];
  await clickAircraft(page, chosen.callsign);
  await page.locator('#map-info').waitFor({ state: 'visible' });
  await waitFor(async () => (await page.innerText('#map-info')).includes(chosen.icao), 'the information panel');
  await page.waitForSelector('path.polar-range');
  await page.mouse.move(400, 600);
  await page.waitForTimeout(1500);
  const map = path.join(folder, 'map.png');
  await page.screenshot({ path: map });

  await showTab(page, 'FLIGHTS');
  await page.waitForFunction(() => window.vantrel.list.order.length === 50 && document.querySelector('#flights-table tbody tr') !== null);
  await page.waitForTimeout(1500);
  const flights = path.join(folder, 'flights.png');
  await page.screenshot({ path: flights });

  // CHARTS after half a minute of feed in all.
  await page.waitForTimeout(15000);
  await showTab(page, 'CHARTS');
  await page.waitForSelector('[data-month="msgs"] tbody tr');
  await page.locator('.charts-located').waitFor({ state: 'visible' });
  // The feeder sends once a second: shoot when the gauges show a reading taken across a send.
  const rate = (name) => `window.echarts.getInstanceByDom(document.querySelector('[data-chart="${name}"]')).getOption().series[0].data[0].value > 0`;
  await page.waitForFunction(`${rate('messages')} && ${rate('bytes')}`);
  await page.waitForTimeout(300);
  const charts = path.join(folder, 'charts.png');
  await page.screenshot({ path: charts });

  // A smaller window: the menu bar keeps to one row above the panes.
  await page.setViewportSize({ width: 800, height: 600 });
  await showTab(page, 'MAP');
  await page.mouse.move(300, 450);
  await page.waitForTimeout(1500);
  const narrowMap = path.join(folder, 'map-800.png');
  await page.screenshot({ path: narrowMap });
  await showTab(page, 'NOTAMS');
  await page.fill('#notam-airport', 'EGLL');
  const narrowNotams = path.join(folder, 'notams-800.png');
  await page.screenshot({ path: narrowNotams });

  // Fewer colours keep the files small; the page's own drawing needs no more.
  const files = [map, flights, charts, narrowMap, narrowNotams];
  for (const file of files) execFileSync('convert', [file, '-strip', '-colors', '256', `PNG8:${file}`]);
  console.log(`wrote ${files.join(', ')}`);
} finally {
  await browser.close();
  consumer.destroy();
  feeder.stop();
  await server.stop();
}
