// The STATS tab's tables: which downlink formats and type codes get a row, with which name, and
// the counters with their descriptions.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { counterRows, dfRows, typeCodeRows, uptimeText } from '../../webui/files/js/statistics.js';

// A "df" or "adsb" member as the server writes it: 32 counts under decimal keys.
function counts(nonZero) {
  const c = {};
  for (let i = 0; i < 32; ++i) c[String(i)] = nonZero[i] ?? 0;
  return c;
}

test('downlink-format rows: only counts above 0, in order, named, with their share', () => {
  const rows = dfRows(counts({ 0: 10, 4: 20, 11: 30, 17: 100, 18: 5, 20: 15, 21: 10, 22: 5, 24: 5, 3: 0 }));
  assert.deepEqual(
    rows.map(([df, name, count]) => [df, name, count]),
    [
      [0, 'SHORT AIR-AIR SURVEILLANCE (ACAS)', 10],
      [4, 'SURVEILLANCE ALTITUDE REPLY', 20],
      [11, 'ALL-CALL REPLY', 30],
      [17, 'EXTENDED SQUITTER (ADS-B)', 100],
      [18, 'EXTENDED SQUITTER/SUPPLEMENTARY', 5],
      [20, 'COMM-B ALTITUDE REPLY', 15],
      [21, 'COMM-B IDENTITY REPLY', 10],
      [22, 'EXTENDED SQUITTER MILITARY APPLICATION', 5],
      [24, 'COMM-D ELM', 5],
    ],
  );
  assert.equal(rows[3][3], 50);
  assert.equal(rows.reduce((sum, row) => sum + row[3], 0), 100);
});

test('downlink-format rows of other formats and of odd replies', () => {
  const cases = [
    // [reply member, expected rows [df, name, count]]
    [counts({ 2: 3, 19: 4, 5: 1, 16: 2 }), [[2, 'UNKNOWN', 3], [5, 'SURVEILLANCE IDENTITY REPLY', 1], [16, 'LONG AIR-AIR SURVEILLANCE (ACAS)', 2], [19, 'EXTENDED SQUITTER MILITARY APPLICATION', 4]]],
    [counts({}), []],
    ['', []], // an empty object is written as the empty text
    [{ 17: '12', 11: 'x' }, [[17, 'EXTENDED SQUITTER (ADS-B)', 12]]],
  ];
  for (const [member, expected] of cases) {
    assert.deepEqual(dfRows(member).map((row) => row.slice(0, 3)), expected, JSON.stringify(member));
  }
});

test('type-code rows carry the standard names', () => {
  const rows = typeCodeRows(counts({ 0: 1, 1: 1, 4: 2, 5: 1, 11: 7, 19: 9, 20: 1, 23: 1, 28: 3, 29: 4, 31: 5 }));
  assert.deepEqual(
    rows.map(([tc, name, count]) => [tc, name, count]),
    [
      [0, 'No Position Information', 1],
      [1, 'Aircraft Identification (Category Set D)', 1],
      [4, 'Aircraft Identification (Category Set A)', 2],
      [5, 'Surface Position Message', 1],
      [11, 'Airborne Position Message (Barometric Altitude)', 7],
      [19, 'Airborne Velocity Message', 9],
      [20, 'Airborne Position Message (GNSS Height)', 1],
      [23, 'Test Message', 1],
      [28, 'Extended Squitter Aircraft Status', 3],
      [29, 'Target State and Status', 4],
      [31, 'Aircraft Operational Status', 5],
    ],
  );
});

test('counter rows: known counters in their order with descriptions, unknown ones after, places left out', () => {
  const rows = counterRows({
    FLIGHTS_MODES: 2,
    NEW_COUNTER: 9,
    ADSB_MSG: 40,
    TOTAL_MSG: 100,
    STARTUP_TIME: 1797000000,
    RECEIVER_LAT: 51.5,
    REFPOINT_LABEL: 'Home',
  });
  assert.deepEqual(rows, [
    ['TOTAL_MSG', 'Messages decoded', 100],
    ['ADSB_MSG', 'ADS-B messages', 40],
    ['FLIGHTS_MODES', 'Aircraft heard now: Mode S', 2],
    ['NEW_COUNTER', 'NEW_COUNTER', 9],
  ]);
  assert.deepEqual(counterRows(''), []);
});

test('uptime in days, hours and minutes', () => {
  const start = 1797000000;
  const cases = [
    [0, '0 days, 0 hours, 0 minutes'],
    [59, '0 days, 0 hours, 0 minutes'],
    [61, '0 days, 0 hours, 1 minute'],
    [86400 + 3600 * 2 + 60 * 5 + 7, '1 day, 2 hours, 5 minutes'],
    [-30, '0 days, 0 hours, 0 minutes'], // a browser clock behind the server's
  ];
  for (const [seconds, text] of cases) assert.equal(uptimeText(start, (start + seconds) * 1000), text);
});
