// Texts, colours and checks that the page computes from what it receives.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  altitudeColour,
  derivedRegistration,
  durationText,
  firstPositioned,
  flightLevelText,
  httpsUrl,
  isDrawn,
  labelRows,
  labelText,
  localPath,
  metarDisplay,
  metarReport,
  pointDistanceText,
  polarPolygon,
  rangeRings,
  receiverView,
  registrationOf,
  selectedAltitudeText,
  squawkText,
  tafPageSource,
  tafReports,
  verticalState,
} from '../../webui/files/js/format.js';

test('altitude colour ramp', () => {
  const cases = [
    [-20000, '#000000'],
    [-10000, '#000000'],
    [-9999, '#ffff00'],
    [299, '#ffff00'],
    [300, '#ffff00'],
    [4770, '#7fff00'], // half way to green: 127.5 rounds to 128, and red is 255 less that
    [9239, '#00ff00'],
    [9240, '#00ff00'],
    [18180, '#00ffff'],
    [27120, '#0000ff'],
    [36060, '#ff00ff'],
    [44999, '#ff0000'],
    [40530, '#ff007f'],
    [45000, '#ff0000'],
    [60000, '#ff0000'],
  ];
  for (const [altitude, colour] of cases) assert.equal(altitudeColour(altitude), colour, `altitude ${altitude}`);
});

test('flight level text', () => {
  const cases = [
    [{ altitude: -999 }, '-999'],
    [{ altitude: -1000 }, 'FL-10'],
    [{ altitude: 4999 }, '4999'],
    [{ altitude: 5000 }, 'FL50'],
    [{ altitude: 35049 }, 'FL350'],
    [{ altitude: 35050 }, 'FL351'],
    [{ altitude: 3000, onGround: true }, 'GND'],
    [{ onGround: true }, 'GND'],
    [{}, ''],
  ];
  for (const [record, expected] of cases) assert.equal(flightLevelText(record), expected, JSON.stringify(record));
});

test('registration derived from the address block', () => {
  const cases = [
    ['140123', 'RA-00291'],
    ['140000', 'RA-00000'],
    ['15FFFF', 'RA-131071'],
    ['13FFFF', ''],
    ['160000', ''],
    ['3C0000', ''],
    ['', ''],
  ];
  for (const [icao, expected] of cases) assert.equal(derivedRegistration(icao), expected, icao);
  assert.equal(registrationOf({ icao: '140123', registration: 'RA-89001' }), 'RA-89001');
  assert.equal(registrationOf({ icao: '140123' }), 'RA-00291');
});

test('small texts', () => {
  const cases = [
    [squawkText(1200), '1200'],
    [squawkText(40), '0040'],
    [squawkText('0040'), '0040'],
    [squawkText(undefined), ''],
    [durationText(0), '00:00:00'],
    [durationText(3661), '01:01:01'],
    [durationText(360000), '100:00:00'],
    [verticalState(129), 'up'],
    [verticalState(128), 'level'],
    [verticalState(-129), 'down'],
    [verticalState(undefined), 'unknown'],
    [metarDisplay('2026/12/14 15:50\\nEGLL 141550Z 24012KT'), '2026/12/14 15:50 EGLL 141550Z 24012KT'],
    [metarReport('2026/12/14 15:50\\nEGLL 141550Z 24012KT\\n'), 'EGLL 141550Z 24012KT'],
    [metarReport('EGLL 141550Z'), 'EGLL 141550Z'],
    [metarDisplay('2026/12/14 15:50\\r\\nEGLL 141550Z 24012KT\\r\\n'), '2026/12/14 15:50 EGLL 141550Z 24012KT'],
    [metarReport('2026/12/14 15:50\r\nEGLL 141550Z 24012KT'), 'EGLL 141550Z 24012KT'],
  ];
  for (const [actual, expected] of cases) assert.equal(actual, expected);
});

test('the TAF page: its line breaks and <br> tags end lines, and a report\'s lines are joined by one blank', () => {
  const sources = [
    ['<td>BKN030<br>TEMPO</td>', '<td>BKN030\nTEMPO</td>'],
    ['<td>BKN030<BR/>TEMPO 1512/1518<br />4000</td>', '<td>BKN030\nTEMPO 1512/1518\n4000</td>'],
    ['<td>BKN030\\nTEMPO</td>', '<td>BKN030\nTEMPO</td>'],
    ['<td>BKN030\\r\\n  TEMPO</td>', '<td>BKN030\n  TEMPO</td>'],
    ['<table\\nclass="t">', '<table\nclass="t">'],
  ];
  for (const [html, expected] of sources) assert.equal(tafPageSource(html), expected, html);

  // The rows as the page reads them: the texts of their cells.
  const taf = 'TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030 TEMPO 1512/1518 4000 SHRA';
  const reports = [
    { name: 'groups over lines', rows: [['Text:', 'TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030\n  TEMPO 1512/1518 4000 SHRA\n']], texts: [taf] },
    { name: 'groups over lines set apart by no-break spaces', rows: [['Text:', 'TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030\n\u00a0\u00a0TEMPO 1512/1518\u00a0 4000 SHRA']], texts: [taf] },
    {
      name: 'the TAF rows only, when there are any',
      rows: [['Text:', 'EGLL 151120Z 24015KT 9999 FEW030 12/08 Q1012'], ['Other', 'x'], ['Text:', 'TAF EGLL 151100Z 1512/1618 24015KT 9999 BKN030\nTEMPO 1512/1518 4000 SHRA']],
      texts: [taf],
    },
    { name: 'else every text row', rows: [['Text:', 'EGLL 151120Z 24015KT 9999 FEW030'], ['Text:', '  '], ['Text:']], texts: ['EGLL 151120Z 24015KT 9999 FEW030'] },
    { name: 'no rows', rows: [], texts: [] },
  ];
  for (const c of reports) assert.deepEqual(tafReports(c.rows), c.texts, c.name);
});

test('local paths of the records', () => {
  const cases = [
    ['/img/flags/Germany.bmp', '/img/flags/Germany.bmp'],
    ['/img/aircrafts/3C6DD4.jpg', '/img/aircrafts/3C6DD4.jpg'],
    ['//elsewhere.example/a.jpg', null],
    ['/\\elsewhere.example/a.jpg', null],
    ['https://elsewhere.example/a.jpg', null],
    ['javascript:alert(1)', null],
    [undefined, null],
  ];
  for (const [value, expected] of cases) assert.equal(localPath(value), expected, String(value));
});

test('only https addresses from outside are used', () => {
  const cases = [
    ['https://images.example/a.jpg', 'https://images.example/a.jpg'],
    ['http://images.example/a.jpg', null],
    ['javascript:alert(1)', null],
    ['data:image/png;base64,AAAA', null],
    ['//images.example/a.jpg', null],
    ['/img/aircraft.jpg', null],
    [42, null],
  ];
  for (const [value, expected] of cases) assert.equal(httpsUrl(value), expected, String(value));
});

test('range rings in both units', () => {
  assert.deepEqual(
    rangeRings(false).map((r) => [r.label, Math.round(r.metres), r.colour]),
    [
      ['50 nmi', 92600, '#FFA500'],
      ['100 nmi', 185200, '#FF4F00'],
      ['150 nmi', 277800, '#FFA500'],
      ['200 nmi', 370400, '#FF4F00'],
      ['250 nmi', 463000, '#FFA500'],
    ],
  );
  assert.deepEqual(
    rangeRings(true).map((r) => r.label),
    ['100 km', '200 km', '300 km', '400 km', '500 km'],
  );
});

test('which records the map draws', () => {
  const cases = [
    [{ lat: 1, lon: 2, altitude: 1000 }, true],
    [{ lat: 1, lon: 2, onGround: true }, true],
    [{ lat: 1, lon: 2, cf: 1 }, true],
    [{ lat: 1, lon: 2, cf: 0 }, true],
    [{ lat: 1, lon: 2, cf: 2 }, false],
    [{ lat: 1, lon: 2 }, false],
    [{ lat: 1, altitude: 1000 }, false],
    [{ lat: 1, lon: 2, altitude: 1000, isHide: true }, false],
  ];
  for (const [record, expected] of cases) assert.equal(isDrawn(record), expected, JSON.stringify(record));
});

test('label rows of the setting', () => {
  const record = { icao: '140123', callsign: 'AFL123', altitude: 12000, squawk: '0040', speed: 250.4, sourceLabel: 'north' };
  const cases = [
    ['CS,REG,FL', ['AFL123', 'RA-00291', 'FL120']],
    ['ICAO,SQUAWK,SPEED,SOL,TYPE', ['140123', '0040', '250 kt', 'north', '']],
    ['CS,NONE,FL', ['AFL123', 'FL120']],
    ['CS,CS,CS,CS,CS,CS', ['AFL123', 'AFL123', 'AFL123', 'AFL123', 'AFL123']],
    ['BOGUS,,FL', ['FL120']],
    ['', []],
  ];
  for (const [setting, expected] of cases) {
    assert.deepEqual(labelRows(setting).map((choice) => labelText(record, choice)), expected, setting);
  }
});

test('distance of an additional point to the selected aircraft', () => {
  const point = { lat: 51.0, lon: 0.0 };
  const aircraft = { adsb: true, lat: 52.0, lon: 0.0 };
  const cases = [
    [aircraft, false, '60.1 nmi'],
    [aircraft, true, '111.2 km'],
    [{ ...aircraft, adsb: false }, false, ''],
    [{ ...aircraft, isHide: true }, false, ''],
    [{ adsb: true }, false, ''],
    [null, false, ''],
  ];
  for (const [record, metric, expected] of cases) assert.equal(pointDistanceText(point, record, metric), expected);
});

test('the selected altitude, kept in hundreds of feet, in feet and as a flight level', () => {
  const cases = [
    [{ mcpAltitude: 131 }, 'FL131 · 13100 ft'],
    [{ fmsAltitude: 350 }, 'FL350 · 35000 ft'],
    [{ mcpAltitude: 40, fmsAltitude: 350 }, '4000 ft'],
    [{ mcpAltitude: 50 }, 'FL50 · 5000 ft'],
    [{ mcpAltitude: 0 }, '0 ft'],
    [{}, ''],
  ];
  for (const [record, text] of cases) assert.equal(selectedAltitudeText(record), text, JSON.stringify(record));
});

test('a map without a view of its own opens over the receiver\'s first two rings, else over the first aircraft', () => {
  const receiver = { lat: 51.47, lon: -0.45 };
  for (const [metric, metres] of [
    [false, 185200],
    [true, 200000],
  ]) {
    const [[south, west], [north, east]] = receiverView(receiver, metric);
    assert.ok(Math.abs((north - south) / 2 - metres / 111195) < 0.01, `${metric}: ${north - south}`);
    assert.ok(Math.abs((north + south) / 2 - receiver.lat) < 1e-9 && Math.abs((east + west) / 2 - receiver.lon) < 1e-9);
    // The ring is as wide east-west as north-south on the ground: more degrees of longitude.
    assert.ok(Math.abs((east - west) * Math.cos((receiver.lat * Math.PI) / 180) - (north - south)) < 1e-9);
  }
  const flights = new Map([
    ['AAAAAA', { icao: 'AAAAAA' }],
    ['BBBBBB', { icao: 'BBBBBB', lat: 50, lon: 8, isHide: true }],
    ['CCCCCC', { icao: 'CCCCCC', lat: 50.1, lon: 8.2 }],
  ]);
  assert.equal(firstPositioned(flights).icao, 'CCCCCC');
  assert.equal(firstPositioned(new Map([['AAAAAA', { icao: 'AAAAAA' }]])), null);
});

test('the polar range is a polygon in which a degree not heard is the receiver\'s position', () => {
  const receiver = { lat: 51.47, lon: -0.45 };
  const at = (lat, lon) => [lat, lon];
  const R = at(receiver.lat, receiver.lon);
  // 360 entries, those given heard and every other one the empty text.
  const degrees = (heard) => Array.from({ length: 360 }, (_, d) => heard[d] ?? '');
  const cases = [
    {
      name: 'degrees 0 and 90 heard: between them, and after 90 all the way round, the receiver',
      entries: degrees({ 0: ['53.000000', '-0.450000'], 90: ['51.470000', '2.500000'] }),
      points: Array.from({ length: 360 }, (_, d) => (d === 0 ? at(53, -0.45) : d === 90 ? at(51.47, 2.5) : R)),
    },
    {
      name: 'every degree heard: the farthest positions only',
      entries: Array.from({ length: 360 }, (_, d) => [String(51 + d / 1000), '0.5']),
      points: Array.from({ length: 360 }, (_, d) => at(51 + d / 1000, 0.5)),
    },
    {
      name: 'an entry that is not a pair of numbers is a degree not heard',
      entries: [['52', '0'], ['x', '1'], ['52'], ['52', '1', '2'], ['', '1'], ['Infinity', '0'], null, [51, -1]],
      points: [at(52, 0), R, R, R, R, R, R, at(51, -1)],
    },
    { name: 'nothing heard: no polygon', entries: degrees({}), points: [] },
    { name: 'the reply empty: no polygon', entries: '', points: [] },
  ];
  for (const c of cases) assert.deepEqual(polarPolygon(c.entries, receiver), c.points, c.name);
});
