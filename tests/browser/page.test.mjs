// The page in headless Chromium against the real program, fed aircraft as BaseStation text lines
// on loopback: what a user sees on MAP, FLIGHTS and LOG, the information panel, an error of the
// JSON API in the alert area, and outside text shown as text. Nothing leaves loopback: every other
// request (the map tiles) is aborted, and the outside services point at a closed loopback port.

import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { Feeder, VantrelServer, clickAircraft, freePort, makeAircraft, mapAircraft, openBrowser, openPage, showTab, uncovered, waitFor } from './harness.mjs';

// A login field that would run a script if the page ever set log text as markup.
const HOSTILE = '<img src=x onerror=window.injected=1>';
const aircraft = makeAircraft(3);
aircraft.forEach((a, i) => (a.altitude = [31000, 4000, 17000][i]));

let server;
let feeder;
let browser;
let page;
let left;

before(async () => {
  const closedPort = await freePort();
  server = await VantrelServer.start({
    args: ['--metric', '--outConnectId', `127.0.0.1:${closedPort}:${HOSTILE}`],
    env: {
      VANTREL_TEST_AIRPORT_DATA_HOST: '127.0.0.1',
      VANTREL_TEST_METAR_HOST: '127.0.0.1',
      VANTREL_TEST_TAF_HOST: '127.0.0.1',
      VANTREL_TEST_NOTAM_HOST: '127.0.0.1',
      VANTREL_TEST_SERVICE_PORT: String(closedPort),
    },
  });
  feeder = new Feeder(server.feedPort, aircraft);
  ({ browser, page, left } = await openBrowser());
  // Every text the alert area shows, however briefly (the next success clears it).
  await page.addInitScript(() => {
    window.alertTexts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const area = document.getElementById('alert');
      new MutationObserver(() => {
        if (!area.hidden && area.textContent) window.alertTexts.push(area.textContent);
      }).observe(area, { attributes: true, childList: true, characterData: true, subtree: true });
    });
  });
  await openPage(page, server.url);
});

after(async () => {
  await browser?.close();
  feeder?.stop();
  await server?.stopCleanly();
});

// The icons' colours (red, green, blue, alpha): a plane, the selected one, and nothing drawn.
const YELLOW = [0xff, 0xd2, 0x1f, 0xff];
const RED = [0xe8, 0x32, 0x2b, 0xff];
const NOTHING = [0, 0, 0, 0];

// Whether the colour is nearer to the one expected than to the others (the icon's edges blend in).
function sameColour(colour, expected) {
  const distance = (other) => other.reduce((sum, v, i) => sum + (v - colour[i]) ** 2, 0);
  return [YELLOW, RED, NOTHING].every((other) => other === expected || distance(expected) < distance(other));
}

async function callsignsOfRows() {
  return page.$$eval('#flights-table tbody tr', (rows) => rows.map((row) => row.querySelector('.col-CALLSIGN').textContent));
}

test('the map and the flight list show the aircraft sent, sorted by the column clicked', async () => {
  await showTab(page, 'MAP');
  await page.waitForFunction(() => document.title === 'Vantrel (3)', null, { timeout: 60000 });
  // Waits for the icons' pixels too: an icon image still loading is drawn once it has loaded.
  const drawn = await waitFor(async () => {
    const all = await mapAircraft(page);
    const complete = (a) => a.labels.some((t) => /^(FL\d+|\d+)$/.test(t)) && a.colour[3] > 0;
    return all.length === 3 && all.every(complete) ? all : null;
  }, 'three labelled aircraft painted on the map');
  for (const a of aircraft) {
    const shown = drawn.find((d) => d.labels[0] === a.callsign);
    assert.ok(shown, `${a.callsign} in ${JSON.stringify(drawn)}`);
    // The icon is painted where the aircraft is: the plane's yellow body at its centre.
    assert.equal(shown.icon, '/img/airplane.png');
    assert.ok(sameColour(shown.colour, YELLOW), `${a.callsign}: ${shown.colour}`);
  }
  // Metric mode: five rings of 100 to 500 km around the receiver.
  assert.equal(await page.locator('path.range-ring').count(), 5);
  // The polar range: one translucent polygon without an outline, through the farthest position
  // of each degree heard, and through the receiver's position at the degrees not heard.
  let polar = null;
  await waitFor(
    async () => {
      polar = await page.evaluate(() => {
        const path = document.querySelector('path.polar-range');
        if (path === null) return null;
        const view = window.vantrel.map;
        const receiver = view.map.latLngToLayerPoint([view.receiver.lat, view.receiver.lon]);
        const numbers = path.getAttribute('d').match(/-?\d+(\.\d+)?/g).map(Number);
        const corners = [];
        for (let i = 0; i + 1 < numbers.length; i += 2) corners.push({ x: numbers[i], y: numbers[i + 1] });
        const atReceiver = (p) => Math.hypot(p.x - receiver.x, p.y - receiver.y) <= 1;
        return {
          count: document.querySelectorAll('path.polar-range').length,
          stroke: path.getAttribute('stroke'),
          fillOpacity: Number(path.getAttribute('fill-opacity')),
          throughReceiver: corners.some(atReceiver),
          heard: corners.filter((p) => !atReceiver(p)).length,
        };
      });
      // Every aircraft sent has been heard at a degree of its own.
      return polar !== null && polar.heard >= aircraft.length;
    },
    () => `the polar range through every aircraft: ${JSON.stringify(polar)}`,
  );
  assert.equal(polar.count, 1);
  assert.equal(polar.stroke, 'none');
  assert.ok(polar.fillOpacity > 0 && polar.fillOpacity < 0.5, JSON.stringify(polar));
  assert.ok(polar.throughReceiver, JSON.stringify(polar));

  await showTab(page, 'FLIGHTS');
  await page.waitForFunction(() => document.querySelectorAll('#flights-table tbody tr').length === 3);
  assert.ok(await page.locator('#flights-table th', { hasText: 'DIST, km' }).isVisible());
  const byAltitude = [...aircraft].sort((x, y) => x.altitude - y.altitude).map((a) => a.callsign);
  await page.click('#flights-table th.col-ALT');
  await waitFor(async () => JSON.stringify(await callsignsOfRows()) === JSON.stringify(byAltitude), 'rows by altitude');
  await page.click('#flights-table th.col-ALT');
  await waitFor(
    async () => JSON.stringify(await callsignsOfRows()) === JSON.stringify([...byAltitude].reverse()),
    'rows by altitude, highest first',
  );
  // The choice lives in cookies: a reload opens FLIGHTS again, sorted the same way.
  await page.reload();
  await page.waitForSelector('.tab-pane[data-pane="FLIGHTS"].active');
  await waitFor(
    async () => JSON.stringify(await callsignsOfRows()) === JSON.stringify([...byAltitude].reverse()),
    'the same order after a reload',
  );
  assert.equal(left.filter((url) => !url.includes('tile.openstreetmap.org')).length, 0, left.join('\n'));
});

test('selecting an aircraft opens its panel; a failed outside service shows its error', async () => {
  await showTab(page, 'MAP');
  const chosen = aircraft[1];
  // The pointer over an icon shows that it can be clicked.
  const before = (await mapAircraft(page)).find((a) => a.labels[0] === chosen.callsign);
  await page.mouse.move(before.x, before.y);
  await page.waitForSelector('#map.pointing-at-aircraft');
  await clickAircraft(page, chosen.callsign);
  const panel = page.locator('#map-info');
  await panel.waitFor({ state: 'visible' });
  await waitFor(async () => (await panel.innerText()).includes(chosen.icao), 'the address in the panel');
  const text = await panel.innerText();
  assert.ok(text.includes(chosen.callsign), text);
  assert.match(text, /Squawk\s+\d{4}/);
  assert.match(text, /Distance\s+\d+\.\d km/);
  assert.equal(await page.getAttribute('#map-info img.aircraft-photo', 'src'), '/img/aircraft.jpg');
  // Drawn as the selected aircraft: its red icon.
  await waitFor(async () => {
    const shown = (await mapAircraft(page)).find((a) => a.labels[0] === chosen.callsign);
    return shown.icon === '/img/airplane-selected.png' && sameColour(shown.colour, RED);
  }, 'the selected aircraft drawn red');
  // The photograph service is asked and fails on the closed port: its error reaches the alert.
  const alerts = await waitFor(
    () => page.evaluate(() => (window.alertTexts.length ? window.alertTexts : null)),
    'an error in the alert area',
  );
  assert.match(alerts[0], /^Error: .*127\.0\.0\.1/);
  await page.click('#map-info button.close');
  await panel.waitFor({ state: 'hidden' });
});

test('the log view shows the program\'s lines as they come, as text', async () => {
  await showTab(page, 'LOG');
  const log = page.locator('#log-lines');
  await waitFor(async () => (await log.innerText()).includes(`inServer(${server.feedPort}) started`), 'the start lines');
  // A new feeder's connection appears while the view is open.
  const socket = net.connect(server.feedPort, '127.0.0.1');
  await new Promise((resolve) => socket.once('connect', resolve));
  const peer = `127.0.0.1:${socket.localPort} connected`;
  await waitFor(async () => (await log.innerText()).includes(peer), 'the new connection in the log view');
  socket.destroy();
  // The login text in the output's name is shown as it is, and runs nothing.
  await waitFor(
    async () => (await log.innerText()).includes(HOSTILE),
    async () => `the output connection with its login text among the lines shown:\n${await log.innerText()}\nof\n${server.output()}`,
  );
  assert.equal(await log.locator('img').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
});

test('on narrow windows the menu bar covers no tab\'s first line, nor the NOTAMS airport field or the map\'s zoom button', async () => {
  // Each tab's first line, which must be in sight below the bar.
  const firstLines = [
    ['MAP', '.leaflet-control-zoom-in'],
    ['FLIGHTS', '#flights-table thead th'],
    ['CHARTS', '.charts-pane h4'],
    ['STATS', '.stats-pane .stats-card'],
    ['LOG', '#log-lines'],
    ['NOTAMS', '#notam-airport'],
    ['NOTAMS', '.notam-update'],
  ];
  for (const size of [{ width: 800, height: 600 }, { width: 700, height: 600 }, { width: 375, height: 667 }]) {
    await page.setViewportSize(size);
    for (const [tab, selector] of firstLines) {
      await showTab(page, tab);
      let seen = null;
      await waitFor(
        // Just below its top edge and at its centre.
        async () => (seen = await uncovered(page, selector, [2, null])).reached,
        () => `${selector} of ${tab} in sight at ${size.width}x${size.height}; found ${JSON.stringify(seen?.hits)}`,
        10000,
      );
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('an aircraft that falls silent leaves the map and the list', async () => {
  await showTab(page, 'FLIGHTS');
  const gone = aircraft[0];
  feeder.drop(gone.icao);
  // Hidden after 20 seconds without a frame.
  await waitFor(
    async () => {
      const rows = await callsignsOfRows();
      return rows.length === 2 && !rows.includes(gone.callsign);
    },
    'the silent aircraft gone from the list',
    90000,
  );
  await showTab(page, 'MAP');
  const left = await waitFor(async () => {
    const drawn = await mapAircraft(page);
    return drawn.length === 2 ? drawn : null;
  }, 'two aircraft left on the map');
  assert.ok(!left.some((a) => a.labels.includes(gone.callsign)), JSON.stringify(left));
});
