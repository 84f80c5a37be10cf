// STATS, CHARTS, NOTAMS and the flight graph in headless Chromium against the real program on
// loopback: the downlink formats and type codes of the frames sent, the charts drawn only once the
// receiver's position is known, the NOTAMs of an outside service (a TLS stub on loopback) fetched
// page by page, the flight graph of the selected aircraft, and a flight list longer than the window.

import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { Feeder, VantrelServer, boxesOverlap, chartTexts, clickAircraft, makeAircraft, openBrowser, openPage, showTab, uncovered, waitFor } from './harness.mjs';
import { ServiceStub } from './service-stub.mjs';

// A text that would run a script if the page ever set outside text as markup.
const HOSTILE = '<img src=x onerror=window.injected=1>';

// Mode S frames with their parity, as AVR lines.
function crc24(bytes) {
  let crc = 0;
  for (const byte of bytes) {
    crc ^= byte << 16;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 0x800000 ? ((crc << 1) ^ 0xfff409) & 0xffffff : (crc << 1) & 0xffffff;
  }
  return crc;
}

function avrLine(bytes, parity) {
  const all = [...bytes, (parity >> 16) & 0xff, (parity >> 8) & 0xff, parity & 0xff];
  return `*${all.map((b) => b.toString(16).padStart(2, '0')).join('').toUpperCase()};\r\n`;
}

// An extended squitter (DF 17) with the 56 bits of its message given as 7 bytes.
function squitter(address, me) {
  const bytes = [0x8d, address >> 16, (address >> 8) & 0xff, address & 0xff, ...me];
  return avrLine(bytes, crc24(bytes));
}

// A reply that carries the address in its parity field (DF 4, 5, 20, 21), or an all-call (DF 11).
function reply(df, address, fields, mb = []) {
  const bytes = [(df << 3) | (df === 11 ? 5 : 0), ...fields, ...mb];
  return avrLine(bytes, df === 11 ? crc24(bytes) : crc24(bytes) ^ address);
}

const ADDRESS = 0x3c4a21; // in the German block
// Identification (type code 4, callsign "VTL123  ") and airborne velocity (type code 19).
const CHARSET = '#ABCDEFGHIJKLMNOPQRSTUVWXYZ##### ###############0123456789######';
function identification(callsign) {
  let bits = (4n << 3n) | 0n;
  for (const c of callsign.padEnd(8, ' ')) bits = (bits << 6n) | BigInt(CHARSET.indexOf(c));
  return Array.from({ length: 7 }, (_, i) => Number((bits >> BigInt(8 * (6 - i))) & 0xffn));
}
const VELOCITY = [0x99, 0x00, 0x65, 0x00, 0x20, 0x04, 0x00]; // subtype 1: 100 kt east, level
const ALTITUDE_10000_FT = [0x06, 0xb8]; // with DR and UM 0: the 13-bit altitude code of 10000 ft, Q set
const frames = () =>
  squitter(ADDRESS, identification('VTL123')) +
  squitter(ADDRESS, VELOCITY) +
  reply(11, ADDRESS, [ADDRESS >> 16, (ADDRESS >> 8) & 0xff, ADDRESS & 0xff]) +
  reply(4, ADDRESS, [0x00, ...ALTITUDE_10000_FT]) +
  reply(5, ADDRESS, [0x00, 0x0a, 0x80]) +
  reply(20, ADDRESS, [0x00, ...ALTITUDE_10000_FT], [0x20, 0x59, 0x54, 0xcc, 0x71, 0xcb, 0x20]) +
  reply(21, ADDRESS, [0x00, 0x0a, 0x80], [0x20, 0x59, 0x54, 0xcc, 0x71, 0xcb, 0x20]);
const SENT_DFS = ['4', '5', '11', '17', '20', '21'];

// The NOTAM service's answers by offset: three NOTAMs on two pages, written over several lines
// as the service does.
const NOTAMS = [
  { icaoId: 'KJFK', notamNumber: '12/301', featureName: 'Runway', startDate: '12/01/2026 1200', endDate: 'PERM', traditionalMessageFrom4thWord: 'RWY 4L/22R CLSD', icaoMessage: `A1/26 NOTAMN\nE) RWY 4L/22R CLSD ${HOSTILE}` },
  { icaoId: 'KJFK', notamNumber: '12/302', featureName: 'Obstruction', startDate: '', endDate: '01/05/2027 0800', traditionalMessageFrom4thWord: 'OBST CRANE', icaoMessage: 'A2/26 NOTAMN\nE) OBST CRANE' },
  { icaoId: 'KJFK', notamNumber: '12/303', featureName: 'Aerodrome', startDate: '11/30/2026 0630', endDate: '12/31/2026 2359EST', traditionalMessageFrom4thWord: 'AD AP BIRD ACT', icaoMessage: 'A3/26 NOTAMN\nE) AD AP BIRD ACT' },
];
function notamAnswer(body) {
  const form = new URLSearchParams(body);
  const offset = Number(form.get('offset'));
  const list = offset === 0 ? NOTAMS.slice(0, 2) : NOTAMS.slice(2);
  return { body: JSON.stringify({ totalNotamCount: 3, endRecordCount: offset + list.length, notamList: list }, null, 2) };
}

describe('STATS and NOTAMS', () => {
  let stub;
  let server;
  let browser;
  let page;
  let socket;
  let timer;

  before(async () => {
    stub = await ServiceStub.start((request, body) => notamAnswer(body));
    server = await VantrelServer.start({ env: stub.environment() });
    socket = net.connect(server.feedPort, '127.0.0.1');
    socket.on('error', () => {});
    timer = setInterval(() => socket.write(frames()), 300);
    ({ browser, page } = await openBrowser());
    await openPage(page, server.url);
  });

  after(async () => {
    clearInterval(timer);
    socket?.destroy();
    await browser?.close();
    await server?.stopCleanly();
    await stub?.close();
  });

  test('the STATS tables list the downlink formats and type codes sent, with their names', async () => {
    await showTab(page, 'STATS');
    const column = (table, i) => page.$$eval(`#${table} tbody tr`, (rows, k) => rows.map((row) => row.cells[k].textContent), i);
    await waitFor(async () => JSON.stringify(await column('stats-df', 0)) === JSON.stringify(SENT_DFS), 'the formats sent', 30000);
    assert.deepEqual(await column('stats-df', 1), [
      'SURVEILLANCE ALTITUDE REPLY',
      'SURVEILLANCE IDENTITY REPLY',
      'ALL-CALL REPLY',
      'EXTENDED SQUITTER (ADS-B)',
      'COMM-B ALTITUDE REPLY',
      'COMM-B IDENTITY REPLY',
    ]);
    for (const count of await column('stats-df', 2)) assert.ok(Number(count.replace(/\D/g, '')) > 0, count);
    await waitFor(async () => JSON.stringify(await column('stats-adsb', 0)) === '["4","19"]', 'the type codes sent');
    assert.deepEqual(await column('stats-adsb', 1), ['Aircraft Identification (Category Set A)', 'Airborne Velocity Message']);
    const counters = await page.locator('#stats-counters').innerText();
    assert.match(counters, /TOTAL_MSG\s+Messages decoded\s+[1-9]/);
    assert.match(await page.locator('.stats-times').innerText(), /Uptime: 0 days, 0 hours, \d+ minutes?/);
  });

  test('NOTAMS pages through the service\'s answers and shows the full NOTAM as text', async () => {
    await showTab(page, 'NOTAMS');
    await page.fill('#notam-airport', 'kjfk');
    await page.click('.notam-update');
    await page.waitForFunction(() => document.querySelector('.notam-status').textContent === '3 of 3 NOTAMs of KJFK');
    const search = stub.requests.filter((r) => r.url === '/notamSearch/search').map((r) => new URLSearchParams(r.body));
    assert.deepEqual(search.map((form) => [form.get('designatorsForLocation'), form.get('offset')]), [['KJFK', '0'], ['KJFK', '2']]);
    const rows = () => page.$$eval('.notam-table tbody tr', (all) => all.map((row) => [...row.cells].map((c) => c.textContent)));
    assert.deepEqual(await rows(), [
      ['KJFK', '12/301', 'Runway', '01.12.2026 12:00', 'PERM', 'RWY 4L/22R CLSD'],
      ['KJFK', '12/302', 'Obstruction', 'No date', '05.01.2027 08:00', 'OBST CRANE'],
      ['KJFK', '12/303', 'Aerodrome', '30.11.2026 06:30', '31.12.2026 23:59 EST', 'AD AP BIRD ACT'],
    ]);
    await page.click('.notam-table th:has-text("Start")');
    assert.deepEqual((await rows()).map((row) => row[1]), ['12/302', '12/303', '12/301']);
    await page.click('.notam-table th:has-text("Start")');
    assert.deepEqual((await rows()).map((row) => row[1]), ['12/301', '12/303', '12/302']);

    await page.click('.notam-table tbody tr:has-text("12/301")');
    const full = page.locator('.notam-modal .notam-full');
    await full.waitFor({ state: 'visible' });
    assert.equal(await full.textContent(), `A1/26 NOTAMN\nE) RWY 4L/22R CLSD ${HOSTILE}`);
    assert.equal(await page.locator('.notam-modal img').count(), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    // The airport is kept for the next visit.
    const cookies = await page.context().cookies();
    assert.equal(cookies.find((c) => c.name === 'currentNotamIcao')?.value, 'KJFK');
  });
});

// The outside services' answers in this program's place, so that nothing leaves loopback: a
// METAR and a TAF of three lines each, and no photograph.
const METAR = '2026/12/15 12:20\\nEGLL 151220Z 24015G28KT 210V270 9999 -RA FEW012 BKN025 M02/M05 Q1012 NOSIG\\n';
const TAF_PAGE =
  '<table><tr><td>Text:</td><td>TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030<br>TEMPO 1512/1518 4000 SHRA<br>BECMG 1520/1522 30010KT</td></tr></table>';
function serviceAnswer(api) {
  if (api === 'metar') return { status: 'OK', data: METAR };
  if (api === 'taf') return { status: 'OK', data: TAF_PAGE };
  return { status: 'OK', data: { status: 404, count: 0 } };
}

describe('CHARTS and the flight graph', () => {
  const aircraft = makeAircraft(3, 11);
  let server;
  let feeder;
  let browser;
  let page;
  let hideLocation = true;
  // While set, the answer to the flight graph's requests in the program's place.
  let trackReply = null;

  before(async () => {
    server = await VantrelServer.start();
    feeder = new Feeder(server.feedPort, aircraft);
    ({ browser, page } = await openBrowser());
    // The receiver's position is taken out of the counters until the test lets it through.
    await page.route('**/json', async (route) => {
      const request = JSON.parse(route.request().postData() || '{}');
      if (request.req === 'api') return route.fulfill({ json: serviceAnswer(request.data?.api) });
      if (trackReply !== null && request.req === 'getStats' && request.data?.statsType === 'track') return route.fulfill({ json: trackReply });
      if (!hideLocation || request.req !== 'getStats' || request.data?.statsType !== 'counters') return route.continue();
      const response = await route.fetch();
      const json = await response.json();
      delete json.stats.counters.RECEIVER_LAT;
      delete json.stats.counters.RECEIVER_LON;
      return route.fulfill({ response, json });
    });
    await openPage(page, server.url);
  });

  after(async () => {
    await browser?.close();
    feeder?.stop();
    await server?.stopCleanly();
  });

  // What the charts of the pane hold: chart name -> {id, lengths of the series' data}.
  const charts = () =>
    page.evaluate(() => {
      const result = {};
      for (const div of document.querySelectorAll('.charts-pane [data-chart]')) {
        const chart = window.echarts.getInstanceByDom(div);
        if (chart) result[div.dataset.chart] = { id: chart.id, data: chart.getOption().series.map((s) => s.data.length), visible: div.offsetParent !== null };
      }
      return result;
    });

  test('CHARTS draws the range, hourly and coverage charts once the receiver\'s position is known, and not before', async () => {
    await page.waitForFunction(() => /^Vantrel \([1-9]/.test(document.title));
    await showTab(page, 'CHARTS');
    // The month tables come with the chart reply: the reply has been drawn.
    await page.waitForFunction(() => document.querySelector('[data-month="msgs"] tbody tr') !== null);
    await page.waitForFunction(() => window.echarts.getInstanceByDom(document.querySelector('[data-chart="messages"]')).getOption().series[0].data[0].value > 0);
    const before = await charts();
    assert.equal(await page.locator('.charts-located').isVisible(), false);
    assert.equal(await page.locator('.charts-no-location').isVisible(), true);
    for (const name of ['distance', 'hours', 'polar']) assert.ok(before[name].data.every((n) => n === 0), `${name}: ${JSON.stringify(before[name])}`);
    // The heat maps and month tables do not need the position.
    assert.equal(before.heatPositions.data[0], 168);

    hideLocation = false;
    await page.locator('.charts-located').waitFor({ state: 'visible' });
    await waitFor(async () => (await charts()).distance.data[0] > 0, 'the range histogram');
    const after = await charts();
    assert.deepEqual(after.hours.data, [24, 24]);
    assert.deepEqual(after.polar.data, [36, 36, 36, 36, 36, 36, 36]);
    assert.equal(await page.locator('.charts-no-location').isVisible(), false);
    // The same charts, their data changed in place.
    for (const name of Object.keys(before)) assert.equal(after[name].id, before[name].id, name);
    const today = await page.$$eval('[data-month="msgs"] tbody tr', (rows) => rows[0].cells[4].textContent);
    assert.ok(Number(today.replace(/\D/g, '')) > 0, today);
  });

  test('the coverage chart\'s range labels stand upright, one a ring, clear of each other and of the bearings, at every range and width', async () => {
    hideLocation = false;
    await showTab(page, 'CHARTS');
    await page.locator('.charts-located').waitFor({ state: 'visible' });
    // The chart is given each farthest range in turn; its own reply (every 60 s) must not come between.
    await page.evaluate(() => window.vantrel.charts.pollers.forEach((poller) => poller.stop()));
    await page.waitForTimeout(1000);
    // Out to the farthest sector ranges the statistics keep: below 350 nmi, or 600 km.
    const cases = [
      ...[20, 60, 120, 170, 220, 280, 349].map((range) => ({ metric: false, range, top: Math.ceil(range / 50) * 50 })),
      ...[50, 150, 250, 350, 450, 599].map((range) => ({ metric: true, range, top: Math.ceil(range / 100) * 100 })),
    ];
    // A wide window, and one of a telephone where the chart is at its smallest.
    for (const c of [1280, 330].flatMap((windowWidth) => cases.map((range) => ({ ...range, windowWidth })))) {
      await page.setViewportSize({ width: c.windowWidth, height: 800 });
      await page.waitForFunction(() => {
        const div = document.querySelector('[data-chart="polar"]');
        return window.echarts.getInstanceByDom(div).getWidth() === div.clientWidth;
      });
      // Draws the range and answers, once the chart has settled, its rings; then its texts.
      const radius = await page.evaluate(
        ({ metric, range }) =>
          new Promise((resolve) => {
            const chart = window.echarts.getInstanceByDom(document.querySelector('[data-chart="polar"]'));
            const finished = () => {
              chart.off('finished', finished);
              resolve(chart.getOption().radiusAxis.map((axis) => ({ max: axis.max, interval: axis.interval })));
            };
            chart.on('finished', finished);
            window.vantrel.charts.drawLocated({ M: metric, polar: { distance: { 4: range } } });
          }),
        c,
      );
      const drawn = await chartTexts(page, '[data-chart="polar"]');
      const name = `${c.range} ${c.metric ? 'km' : 'nmi'}, window ${c.windowWidth} px wide`;
      const width = c.metric ? 100 : 50;
      assert.deepEqual(radius, [{ max: c.top, interval: width }, { max: c.top, interval: width }], name);
      // The range labels, one a ring, stand one above the other on a line up from the centre.
      const ranges = drawn.texts.filter((t) => /^\d+( nmi| km)?$/.test(t.text)).sort((a, b) => b.y - a.y);
      const expected = Array.from({ length: c.top / width + 1 }, (_, i) => String(i * width));
      expected[expected.length - 1] += c.metric ? ' km' : ' nmi';
      assert.deepEqual(ranges.map((t) => t.text), expected, name);
      const right = (t) => t.x + t.width;
      assert.ok(ranges.every((t) => Math.abs(right(t) - right(ranges[0])) < 1), `${name}: ${JSON.stringify(ranges)}`);
      // Every text lies inside the chart.
      for (const t of drawn.texts) {
        const inside = t.x >= 0 && t.y >= 0 && t.x + t.width <= drawn.size.width && t.y + t.height <= drawn.size.height;
        assert.ok(inside, `${name}: "${t.text}" at ${JSON.stringify(t)} outside the chart of ${JSON.stringify(drawn.size)}`);
      }
      // No two texts of the chart overlap.
      for (const [i, a] of drawn.texts.entries()) {
        for (const b of drawn.texts.slice(i + 1)) assert.ok(!boxesOverlap(a, b), `${name}: "${a.text}" and "${b.text}" overlap`);
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test('the coverage chart draws and names the outer ring out to 350 nmi, and names each sector by the bearings it covers', async () => {
    hideLocation = false;
    await showTab(page, 'CHARTS');
    await page.locator('.charts-located').waitFor({ state: 'visible' });
    // Drawn and read at once, so that no reply of the chart's own comes between.
    const drawn = await page.evaluate(() => {
      const chart = window.echarts.getInstanceByDom(document.querySelector('[data-chart="polar"]'));
      // 40 positions in the outer ring of sector 9, the farthest at 340 nmi.
      window.vantrel.charts.drawLocated({ M: false, polar: { msgs: { 5: { 9: 40 } }, distance: { 9: 340 } } });
      const axis = chart.getModel().getComponent('polar', 0).coordinateSystem.getRadiusAxis();
      const rings = chart.getOption().series.slice(0, 6);
      const bar = chart.getModel().getSeriesByIndex(5).getData().getItemLayout(9);
      const dot = chart.getModel().getSeriesByIndex(6).getData().getItemLayout(9);
      return {
        top: axis.scale.getExtent()[1],
        bar: { from: bar.r0, to: bar.r },
        at: Object.fromEntries([250, 340, 350].map((range) => [range, axis.dataToRadius(range)])),
        dot: Math.hypot(dot[0] - bar.cx, dot[1] - bar.cy),
        names: Object.fromEntries([0, 9, 35].map((sector) => [sector, rings.map((ring) => ring.data[sector].name)])),
        farthest: chart.getOption().series[6].data[9].name,
      };
    });
    assert.equal(drawn.top, 350);
    assert.ok(Math.abs(drawn.bar.from - drawn.at[250]) < 0.5 && Math.abs(drawn.bar.to - drawn.at[350]) < 0.5, JSON.stringify(drawn));
    // The farthest position lies inside its ring.
    assert.ok(Math.abs(drawn.dot - drawn.at[340]) < 0.5 && drawn.dot < drawn.bar.to, JSON.stringify(drawn));
    assert.equal(drawn.names[9][5], '85°–95°, 250–350 nmi: 40 positions');
    assert.equal(drawn.names[9][0], '85°–95°, 0–50 nmi: 0 positions');
    assert.equal(drawn.names[0][5], '355°–5°, 250–350 nmi: 0 positions');
    assert.equal(drawn.names[35][4], '345°–355°, 200–250 nmi: 0 positions');
    assert.equal(drawn.farthest, '85°–95°: farthest 340.0 nmi');
  });

  test('a page too busy to handle the counters replies at once does not see a burst on the gauges', async () => {
    await showTab(page, 'CHARTS');
    const gauge = () =>
      page.evaluate(() => {
        const series = window.echarts.getInstanceByDom(document.querySelector('[data-chart="messages"]')).getOption().series[0];
        return { max: series.max, value: series.data[0].value };
      });
    await waitFor(async () => (await gauge()).value > 0, 'a message rate');
    // The feeder sends 3 aircraft x 4 lines a second: well under one step of the scale. The page
    // is kept busy for 1.5 s at a time, so that two counters replies are handled back to back.
    for (let i = 0; i < 4; ++i) {
      await page.evaluate(() => {
        const end = performance.now() + 1500;
        while (performance.now() < end);
      });
      await page.waitForTimeout(300);
    }
    assert.deepEqual((await gauge()).max, 100);
  });

  test('the flight graph opens for the selected aircraft and follows the selection', async () => {
    const tracks = [];
    page.on('request', (request) => {
      const body = request.postData();
      if (request.url().endsWith('/json') && body?.includes('"track"')) tracks.push(JSON.parse(body).data);
    });
    await showTab(page, 'MAP');
    // The first two fly close together (their icons overlap): the third is clicked.
    const [second, , first] = aircraft;
    await clickAircraft(page, first.callsign);
    await page.locator('#map-info').waitFor({ state: 'visible' });
    await page.click('#map-info .flight-graph-open');
    const panel = page.locator('#flight-graph');
    await panel.waitFor({ state: 'visible' });
    assert.match(await panel.locator('h4').innerText(), new RegExp(`${first.icao}.*${first.callsign}`));
    const points = () =>
      page.evaluate(() => window.echarts.getInstanceByDom(document.querySelector('.flight-graph-chart')).getOption().series.map((s) => s.data.length));
    await waitFor(async () => (await points()).every((n) => n > 0), 'altitude and speed points');
    assert.deepEqual(tracks[0], { statsType: 'track', icao: first.icao, tid: 0 });
    // Every 5 s it asks again from the last epoch received.
    await waitFor(() => tracks.length >= 2, 'the next track request', 15000);
    assert.equal(tracks[1].icao, first.icao);
    assert.ok(tracks[1].tid > 0, JSON.stringify(tracks[1]));

    // The other aircraft may lie under the graph's panel: selected as the map's click does.
    await page.evaluate((icao) => window.vantrel.map.select(icao), second.icao);
    await waitFor(async () => (await panel.locator('h4').innerText()).includes(second.icao), 'the graph of the other aircraft');
    await waitFor(() => tracks.some((t) => t.icao === second.icao && t.tid === 0), 'its whole track asked for');
    await page.click('#flight-graph button.close');
    await panel.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => window.vantrel.graph.poller.running), false);
  });

  test('in windows of every shape the map\'s panels and controls stand apart and each can be used', async () => {
    // A track of 12 minutes, a point every 5 s, as the program would answer it.
    const end = Date.now();
    const times = Array.from({ length: 145 }, (_, i) => end - (144 - i) * 5000);
    trackReply = {
      status: 'OK',
      M: false,
      stats: { epoch: 1, altPoints: times.map((t, i) => [t, 9000 + 50 * i]), speedPoints: times.map((t, i) => [t, 250 + (i % 10)]) },
    };
    await showTab(page, 'MAP');
    await page.evaluate((icao) => window.vantrel.map.select(icao), aircraft[2].icao);
    await page.locator('#map-info').waitFor({ state: 'visible' });
    const settings = page.locator('#map-settings');
    const cog = page.locator('.map-settings-toggle > button');
    const airport = settings.locator('input.metar-airport');
    const weather = page.locator('#map-weather');
    const graph = page.locator('#flight-graph');
    const windows = [
      // A desktop's and a small laptop's.
      { width: 1280, height: 800 },
      { width: 800, height: 600 },
      // Short ones: a browser window of few lines, a telephone held sideways.
      { width: 740, height: 420 },
      { width: 667, height: 375 },
      // Telephones.
      { width: 375, height: 667 },
      { width: 320, height: 568 },
    ];
    try {
      for (const size of windows) {
        await page.setViewportSize(size);
        const name = `${size.width}x${size.height}`;
        // The METAR airport is typed into the map's settings, which scroll with the wheel where the
        // window is too short for them.
        await cog.click();
        await settings.waitFor({ state: 'visible' });
        await waitFor(
          async () => {
            const field = await uncovered(page, '#map-settings input.metar-airport');
            const box = await airport.boundingBox();
            if (field.reached && box.y >= 0 && box.y + box.height <= size.height) return true;
            const form = await settings.boundingBox();
            await page.mouse.move(form.x + form.width / 2, Math.min(form.y + form.height, size.height) - 20);
            await page.mouse.wheel(0, 60);
            return false;
          },
          async () => `the METAR airport field in sight at ${name}: ${JSON.stringify(await uncovered(page, '#map-settings input.metar-airport'))}`,
          10000,
        );
        await airport.click();
        await page.keyboard.press('Control+A');
        await page.keyboard.type('EGLL');
        await page.keyboard.press('Tab');
        assert.equal(await airport.inputValue(), 'EGLL', name);
        await cog.click();
        await settings.waitFor({ state: 'hidden' });
        await waitFor(async () => (await weather.innerText()).includes('BECMG'), `the METAR and TAF at ${name}`);

        for (const graphOpen of [false, true]) {
          const state = `${name}, the flight graph ${graphOpen ? 'open' : 'closed'}`;
          if (graphOpen) {
            await page.click('#map-info .flight-graph-open');
            await graph.waitFor({ state: 'visible' });
            await page.waitForFunction(
              (length) => window.echarts.getInstanceByDom(document.querySelector('.flight-graph-chart')).getOption().series[0].data.length === length,
              Math.round(times.length * 0.6),
            );
          }
          const boxes = await page.evaluate(() => {
            const box = (selector) => {
              const element = document.querySelector(selector);
              return element === null || element.offsetParent === null ? null : element.getBoundingClientRect().toJSON();
            };
            return {
              pane: box('.tab-pane[data-pane="MAP"]'),
              panels: { 'the aircraft panel': box('#map-info'), 'METAR and TAF': box('#map-weather'), 'the flight graph': box('#flight-graph') },
              controls: { 'the zoom control': box('.leaflet-control-zoom'), 'the settings button': box('.map-settings-toggle > button') },
              metar: box('#map-weather .metar'),
            };
          });
          const panels = Object.entries(boxes.panels).filter(([, box]) => box !== null);
          assert.equal(panels.length, graphOpen ? 3 : 2, `${state}: ${JSON.stringify(boxes)}`);
          // No two panels overlap, nor does one cover a control of the map.
          for (const [i, [one, a]] of panels.entries()) {
            for (const [other, b] of panels.slice(i + 1)) assert.ok(!boxesOverlap(a, b), `${state}: ${one} and ${other} overlap: ${JSON.stringify(boxes)}`);
            for (const [control, b] of Object.entries(boxes.controls)) assert.ok(!boxesOverlap(a, b), `${state}: ${one} covers ${control}: ${JSON.stringify(boxes)}`);
          }
          for (const control of ['.leaflet-control-zoom-in', '.leaflet-control-zoom-out', '.map-settings-toggle > button']) {
            const seen = await uncovered(page, control);
            assert.ok(seen.reached, `${state}: ${control} covered by ${seen.hits}`);
          }
          // METAR and TAF lie inside the map, wide enough to read (some 25 characters a line), also
          // with the METAR's words open, which a click at its first line opens.
          const { pane, metar } = boxes;
          const corner = boxes.panels['METAR and TAF'];
          assert.ok(corner.width >= 200, `${state}: METAR and TAF ${corner.width} px wide`);
          const firstLine = await uncovered(page, '#map-weather .metar', [6]);
          assert.ok(firstLine.reached, `${state}: the METAR covered by ${firstLine.hits}`);
          await page.mouse.click(metar.x + metar.width / 2, metar.y + 6);
          await page.locator('#map-weather .metar-detail').waitFor({ state: 'visible', timeout: 5000 });
          const opened = await weather.boundingBox();
          const inside = (top, bottom) => top >= pane.top && bottom <= pane.bottom;
          assert.ok(inside(corner.top, corner.bottom), `${state}: METAR and TAF outside the map: ${JSON.stringify(boxes)}`);
          assert.ok(inside(opened.y, opened.y + opened.height), `${state}: METAR and TAF with the words open outside the map: ${JSON.stringify(opened)} in ${JSON.stringify(pane)}`);
          await page.click('#map-weather .metar');
          await page.locator('#map-weather .metar-detail').waitFor({ state: 'hidden' });
          if (!graphOpen) continue;

          // The chart is 300 px wide, or as wide as the map's room allows; its time labels stand
          // apart, inside it.
          const drawn = await chartTexts(page, '.flight-graph-chart');
          assert.ok(drawn.size.width >= Math.min(300, pane.width - 32), `${state}: the chart ${JSON.stringify(drawn.size)} in the map ${JSON.stringify(pane)}`);
          const labels = drawn.texts.filter((t) => /^\d\d:\d\d(:\d\d)?$/.test(t.text));
          assert.ok(labels.length >= 3, `${state}: ${JSON.stringify(drawn.texts)}`);
          for (const [i, a] of labels.entries()) {
            assert.ok(a.x >= 0 && a.x + a.width <= drawn.size.width, `${state}: "${a.text}" outside the chart ${JSON.stringify(drawn.size)}`);
            for (const b of labels.slice(i + 1)) assert.ok(!boxesOverlap(a, b), `${state}: "${a.text}" and "${b.text}" overlap`);
          }
          await page.click('#flight-graph button.close');
          await graph.waitFor({ state: 'hidden' });
        }
      }
    } finally {
      trackReply = null;
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.click('#map-info button.close');
  });

  test('the flight graph closes with the panel when its aircraft leaves', async () => {
    await showTab(page, 'MAP');
    const leaving = aircraft[2];
    await page.evaluate((icao) => window.vantrel.map.select(icao), leaving.icao);
    await page.click('#map-info .flight-graph-open');
    await page.locator('#flight-graph').waitFor({ state: 'visible' });
    feeder.drop(leaving.icao);
    // Silent for 20 s, the aircraft is no longer shown: its panel closes, and the graph with it.
    const graphHidden = await page.waitForFunction(
      () => (document.getElementById('map-info').hidden ? { graph: document.getElementById('flight-graph').hidden } : null),
      null,
      { timeout: 90000 },
    );
    assert.deepEqual(await graphHidden.jsonValue(), { graph: true });
    assert.equal(await page.evaluate(() => window.vantrel.graph.poller.running), false);
  });
});

describe('a flight list longer than the window', () => {
  const aircraft = makeAircraft(80, 5);
  let server;
  let feeder;
  let browser;
  let page;

  before(async () => {
    server = await VantrelServer.start();
    feeder = new Feeder(server.feedPort, aircraft);
    ({ browser, page } = await openBrowser());
    await openPage(page, server.url);
  });

  after(async () => {
    await browser?.close();
    feeder?.stop();
    await server?.stopCleanly();
  });

  // The rows on the page: [number, ICAO address].
  const rows = () => page.$$eval('#flights-table tbody tr', (all) => all.map((row) => [row.querySelector('.col-NUM').textContent, row.querySelector('.col-ICAO').textContent]));

  test('scrolled to its end, it shows the last aircraft, and their map buttons open them', async () => {
    await page.waitForFunction(() => document.title === 'Vantrel (80)', null, { timeout: 60000 });
    await showTab(page, 'FLIGHTS');
    // By address: the order does not change while they fly.
    await page.click('#flights-table th.col-ICAO');
    const addresses = aircraft.map((a) => a.icao).sort();
    await waitFor(async () => (await rows())[0]?.join() === ['1', addresses[0]].join(), 'the list by address');
    await page.locator('.flights-scroll').evaluate((scroller) => (scroller.scrollTop = scroller.scrollHeight));
    const end = await waitFor(async () => {
      const shown = await rows();
      return shown[shown.length - 1]?.[0] === '80' ? shown : null;
    }, 'the last row in sight');
    // Every row shows the aircraft of its place in the order.
    for (const [number, icao] of end) assert.equal(icao, addresses[Number(number) - 1], `row ${number}`);
    const last = page.locator('#flights-table tbody tr').last();
    await last.scrollIntoViewIfNeeded();
    await last.locator('.show-on-map').click();
    await page.waitForSelector('.tab-pane[data-pane="MAP"].active');
    await waitFor(async () => (await page.locator('#map-info').innerText()).includes(addresses[79]), 'the last aircraft selected on the map');
  });
});
