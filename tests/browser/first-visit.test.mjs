// What a new user meets, in headless Chromium against the real program on loopback: the map
// opening over the receiver, the empty panes saying what will appear there, a tab cookie that
// names no tab, the METAR of a slow outside service (a TLS stub on loopback) decoded on click and
// followed when a newer one comes, the TAF read from its page, the information panel's late
// answers, and a server that cannot be reached.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Feeder, RECEIVER, VantrelServer, makeAircraft, openBrowser, openPage, showTab, waitFor } from './harness.mjs';
import { ServiceStub } from './service-stub.mjs';

// The METAR service answers after this long: longer than the page once waited for any request,
// shorter than the server gives an outside service.
const METAR_DELAY_MS = 12000;
const METAR = '2026/12/15 12:20\nEGLL 151220Z 24015G28KT 210V270 9999 -RA FEW012 BKN025 M02/M05 Q1012 NOSIG\n';
// The TAF service's page: its lines end in CR LF, and a report's groups stand on lines of their
// own, set apart by <br> tags as well as by line ends.
const TAF_PAGE = [
  '<html><body><table>',
  '<tr><td><strong>Text:</strong></td><td>EGLL 151120Z 24015KT 9999 FEW030 12/08 Q1012</td></tr>',
  '<tr><td><strong>Text:</strong></td><td>TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030<br/>&nbsp;&nbsp;TEMPO 1512/1518 4000 SHRA',
  '  BECMG 1520/1522 30010KT</td></tr>',
  '</table></body></html>',
].join('\r\n');

describe('a new user\'s first visit', () => {
  const aircraft = makeAircraft(4, 3);
  let stub;
  let server;
  let feeder;
  let browser;
  let context;
  let page;
  // What a test answers in the server's place, or null: the page's JSON requests pass through
  // one route kept for the whole visit, as taking a route away while requests pass can leave one
  // of them handled twice.
  let answerJson = null;

  before(async () => {
    stub = await ServiceStub.start(async (request) => {
      if (request.url.includes('/adds/metars/')) return { body: TAF_PAGE, type: 'text/html' };
      if (!request.url.includes('/metar/')) return { status: 404, body: '' };
      await new Promise((resolve) => setTimeout(resolve, METAR_DELAY_MS));
      return { body: METAR, type: 'text/plain' };
    });
    server = await VantrelServer.start({ env: stub.environment() });
    feeder = new Feeder(server.feedPort, aircraft);
    ({ browser, context, page } = await openBrowser());
    await page.route('**/json', (route) => (answerJson ? answerJson(route) : route.fallback()));
    // A tab cookie that names an inherited property of every object, not a tab.
    await context.addCookies([{ name: 'prevActiveTab', value: 'toString', url: server.url }]);
    await openPage(page, server.url);
  });

  after(async () => {
    await browser?.close();
    feeder?.stop();
    await server?.stopCleanly();
    await stub?.close();
  });

  test('the map opens over the receiver with its first rings in view, and the settings name the labels in words', async () => {
    // The cookie names no tab: the page starts on MAP.
    await page.waitForSelector('.tab-pane[data-pane="MAP"].active');
    await page.waitForFunction(() => document.querySelectorAll('path.range-ring').length === 5);
    const view = await waitFor(
      () =>
        page.evaluate((receiver) => {
          const map = window.vantrel.map.map;
          const centre = map.getCenter();
          const near = Math.abs(centre.lat - receiver.lat) < 0.05 && Math.abs(centre.lng - receiver.lon) < 0.05;
          return near && { zoom: map.getZoom(), bounds: map.getBounds().toBBoxString() };
        }, RECEIVER),
      'the map centred on the receiver',
    );
    // 100 nautical miles around the receiver are in view.
    const [west, south, east, north] = view.bounds.split(',').map(Number);
    assert.ok(north - RECEIVER.lat > 1.6 && RECEIVER.lat - south > 1.6, view.bounds);
    assert.ok(east - RECEIVER.lon > 2.6 && RECEIVER.lon - west > 2.6, view.bounds);
    const labels = await page.$$eval('#map-settings select.label-row:first-of-type option', (options) => options.map((o) => o.textContent));
    assert.ok(labels.includes('Callsign') && labels.includes('Registration') && !labels.includes('CS'), labels.join());
  });

  test('the empty LOG and NOTAMS panes say what will appear there', async () => {
    // Before any line has come, the log pane tells what it shows.
    answerJson = async (route) => {
      if (JSON.parse(route.request().postData() || '{}').data?.statsType === 'log') return route.fulfill({ json: { status: 'OK', stats: [] } });
      return route.fallback();
    };
    await showTab(page, 'LOG');
    assert.match(await page.locator('.log-empty').innerText(), /log lines appear here/);
    answerJson = null;
    await page.locator('.log-empty').waitFor({ state: 'hidden' });
    await showTab(page, 'NOTAMS');
    assert.match(await page.locator('.notam-empty').innerText(), /ICAO code and press Update/);
  });

  test('a METAR that comes after 12 s is shown, asked again it comes from the cache, a click decodes it and a newer one replaces the words; the TAF reads group by group', async () => {
    await showTab(page, 'MAP');
    await page.click('.map-settings-toggle button');
    await page.fill('#map-settings input.metar-airport', 'egll');
    await page.press('#map-settings input.metar-airport', 'Enter');
    await page.locator('#map-settings input.metar-airport').dispatchEvent('change');
    const metar = page.locator('#map-weather .metar');
    await waitFor(async () => (await metar.innerText()).includes('EGLL 151220Z'), 'the METAR text', METAR_DELAY_MS + 20000);
    const asked = stub.requests.filter((r) => r.url.includes('/metar/')).length;
    // Asked again (the METAR switched off and on): the server's cache answers at once.
    await page.locator('#map-settings input.show-metar').uncheck();
    await page.locator('#map-settings input.show-metar').check();
    await waitFor(async () => (await metar.innerText()).includes('EGLL 151220Z'), 'the METAR text again', 5000);
    assert.equal(stub.requests.filter((r) => r.url.includes('/metar/')).length, asked);
    await page.click('body', { position: { x: 640, y: 500 } });
    await metar.click();
    const detail = page.locator('#map-weather .metar-detail');
    await detail.waitFor({ state: 'visible' });
    assert.equal(
      await detail.innerText(),
      [
        'EGLL, day 15 at 12:20 UTC',
        'Wind from 240° at 15 kt, gusts 28 kt, varying between 210° and 270°',
        'Visibility 10 km or more',
        'Light rain',
        'Clouds: few at 1200 ft, broken at 2500 ft',
        'Temperature -2 °C, dew point -5 °C',
        'Pressure 1012 hPa',
        'Trend: no significant change',
      ].join('\n'),
    );
    // A newer report (the one the next period asks for) replaces the words that are open.
    answerJson = async (route) => {
      if (JSON.parse(route.request().postData() || '{}').data?.api !== 'metar') return route.fallback();
      return route.fulfill({ json: { status: 'OK', data: '2026/12/15 12:50\\nEGLL 151250Z 25012KT 9999 VCSH SCT020 M01/M04 Q1013\\n' } });
    };
    await page.evaluate(() => window.vantrel.map.weather.askMetar());
    await waitFor(async () => (await metar.innerText()).includes('EGLL 151250Z'), 'the newer METAR', 5000);
    answerJson = null;
    assert.ok(await detail.isVisible());
    assert.equal(
      await detail.innerText(),
      [
        'EGLL, day 15 at 12:50 UTC',
        'Wind from 250° at 12 kt',
        'Visibility 10 km or more',
        'Showers in the vicinity',
        'Clouds: scattered at 2000 ft',
        'Temperature -1 °C, dew point -4 °C',
        'Pressure 1013 hPa',
      ].join('\n'),
    );
    // The TAF of the same airport, its groups apart by one blank each.
    const taf = 'TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030 TEMPO 1512/1518 4000 SHRA BECMG 1520/1522 30010KT';
    const shown = page.locator('#map-weather .taf');
    await waitFor(async () => (await shown.innerText()) === taf, async () => `the TAF "${taf}", not "${await shown.innerText()}"`, 5000);
  });

  test('an airport answer that comes after the pointer has left is not shown; a local picture that comes later is', async () => {
    let releaseAirport;
    const airportHeld = new Promise((resolve) => (releaseAirport = resolve));
    let addPicture = false;
    const chosen = aircraft[0];
    answerJson = async (route) => {
      const request = JSON.parse(route.request().postData() || '{}');
      if (request.data?.api === 'airport') {
        await airportHeld;
        return route.fulfill({ json: { status: 'OK', data: { name: 'Heathrow', country: 'United Kingdom', icao: 'EGLL' } } });
      }
      if (request.data?.statsType !== 'flights') return route.fallback();
      // The aircraft flies a route (from the route database, which the test program has not).
      const response = await route.fetch();
      const json = await response.json();
      for (const record of json.stats?.flights ?? []) {
        if (record.I !== chosen.icao) continue;
        record.FR = 'EGLL-KJFK';
        if (addPicture) record.AURL = '/img/logo.png';
      }
      return route.fulfill({ response, json });
    };
    await page.evaluate((icao) => window.vantrel.map.select(icao), chosen.icao);
    const panel = page.locator('#map-info');
    await panel.waitFor({ state: 'visible' });
    await page.hover('#map-info .route .airport:first-of-type');
    await page.mouse.move(640, 700);
    releaseAirport();
    await page.waitForTimeout(500);
    assert.equal(await page.locator('#map-info .airport-details').innerText(), '');
    // Back over it: the answer kept is shown at once.
    await page.hover('#map-info .route .airport:first-of-type');
    await waitFor(async () => (await page.locator('#map-info .airport-details').innerText()).includes('Heathrow'), 'the airport details');

    // The record's local picture comes with a later reply than the selection.
    assert.equal(await page.getAttribute('#map-info img.aircraft-photo', 'src'), '/img/aircraft.jpg');
    addPicture = true;
    await waitFor(async () => (await page.getAttribute('#map-info img.aircraft-photo', 'src')) === '/img/logo.png', 'the local picture');
    answerJson = null;
    await page.click('#map-info button.close');
  });

  test('a server that cannot be reached is said plainly and the data shown are marked stale until it answers', async () => {
    answerJson = (route) => route.abort();
    const alert = page.locator('#alert');
    await waitFor(async () => (await alert.isVisible()) && (await alert.innerText()).includes('server cannot be reached'), 'the alert');
    assert.equal(await page.evaluate(() => document.body.classList.contains('stale')), true);
    answerJson = null;
    await alert.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.body.classList.contains('stale')), false);
  });
});
