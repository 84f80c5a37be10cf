// What the CHARTS tab draws: gauge scales and rates, the heat map from an "hourly" reply, the month
// tables from a "month" reply, the range histogram and the coverage pattern.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  BYTE_RATE_STEP,
  MESSAGE_RATE_STEP,
  RateMeter,
  distancePoints,
  gaugeMax,
  heatmapCells,
  hourSeries,
  monthRows,
  polarPattern,
  receiverPosition,
  ringBounds,
  sectorText,
} from '../../webui/files/js/chart-data.js';

test('gauge scale: 1.25 times the peak, rounded up to whole steps, at least one step', () => {
  const cases = [
    // [peak, step, top of the scale]
    [0, MESSAGE_RATE_STEP, 100],
    [1, MESSAGE_RATE_STEP, 100],
    [80, MESSAGE_RATE_STEP, 100], // 100 exactly
    [81, MESSAGE_RATE_STEP, 200],
    [800, MESSAGE_RATE_STEP, 1000],
    [801, MESSAGE_RATE_STEP, 1100],
    [0, BYTE_RATE_STEP, 50000],
    [40000, BYTE_RATE_STEP, 50000],
    [40001, BYTE_RATE_STEP, 100000],
    [123456, BYTE_RATE_STEP, 200000],
  ];
  for (const [peak, step, top] of cases) assert.equal(gaugeMax(peak, step), top, `peak ${peak} step ${step}`);
});

test('rate meter: change over time between readings, the peak kept, a restart starts over', () => {
  const meter = new RateMeter();
  meter.add(1000, 10000);
  assert.equal(meter.rate, 0);
  meter.add(1500, 11000);
  assert.equal(meter.rate, 500);
  meter.add(1800, 13000); // 300 in 2 s
  assert.equal(meter.rate, 150);
  assert.equal(meter.peak, 500);
  meter.add(20, 14000); // the server restarted: its counter went back
  assert.equal(meter.rate, 0);
  meter.add(420, 15000);
  assert.equal(meter.rate, 400);
  meter.add(420, 15000); // no time passed: no new rate
  assert.equal(meter.rate, 400);
  assert.equal(meter.peak, 500);
  // Two polls close together after the page was busy, a burst of the feed between them: the
  // reading too soon after the last is left out, and the next rate spans both.
  meter.add(435, 16000);
  assert.equal(meter.rate, 15);
  meter.add(450, 16140);
  assert.equal(meter.rate, 15);
  meter.add(465, 17000);
  assert.equal(meter.rate, 30);
  assert.equal(meter.peak, 500);
});

// An "hourly" reply as the server writes it: seven local midnights and 168 slots.
function hourlyReply(value) {
  const start = Date.UTC(2026, 11, 8) / 1000; // Tuesday 8 December, local seconds
  const stats = [];
  for (let y = 0; y < 7; ++y) for (let x = 0; x < 24; ++x) stats.push({ x, y, value: value(x, y), aircrafts: y * 100 + x });
  return { timestamps: Array.from({ length: 7 }, (_, i) => start + i * 86400), stats };
}

test('heat map: 168 cells from an "hourly" reply, days labelled oldest first', () => {
  const { days, positions, aircraft } = heatmapCells(hourlyReply((x, y) => (y === 6 && x === 13 ? 4242 : x + y)));
  assert.deepEqual(days, ['Tue 8.12.', 'Wed 9.12.', 'Thu 10.12.', 'Fri 11.12.', 'Sat 12.12.', 'Sun 13.12.', 'Mon 14.12.']);
  assert.equal(positions.length, 7 * 24);
  assert.equal(aircraft.length, 7 * 24);
  assert.deepEqual(positions[0], [0, 0, 0]);
  assert.deepEqual(positions[6 * 24 + 13], [13, 6, 4242]);
  assert.deepEqual(positions[167], [23, 6, 29]);
  assert.deepEqual(aircraft[2 * 24 + 5], [5, 2, 205]);
  const seen = new Set(positions.map(([x, y]) => `${x},${y}`));
  assert.equal(seen.size, 168);
});

test('heat map of a short or broken reply still has 168 cells, missing ones 0', () => {
  const reply = hourlyReply(() => 1);
  reply.stats = reply.stats.filter((cell) => cell.y !== 3).concat([{ x: 24, y: 0, value: 9 }, { x: -1, y: 2, value: 9 }, null]);
  const { positions } = heatmapCells(reply);
  assert.equal(positions.length, 168);
  assert.equal(positions.filter(([, y, v]) => y === 3 && v === 0).length, 24);
  assert.equal(positions.filter(([, , v]) => v === 9).length, 0);
  const empty = heatmapCells('');
  assert.equal(empty.positions.length, 168);
  assert.deepEqual(empty.days, ['', '', '', '', '', '', '']);
});

test('month table from a "month" reply: one row per day up to today, totals and month sums', () => {
  const first = Date.UTC(2026, 11, 1) / 1000; // 1 December, local seconds
  const day = (i, adsb, mlat, modes) => ({ ts: first + i * 86400, adsb, modes, mlat });
  const month = {
    msgs: Array.from({ length: 31 }, (_, i) => day(i, i < 3 ? 100 * (i + 1) : 0, i < 3 ? i : 0, i < 3 ? 7 : 0)),
    aircrafts: Array.from({ length: 31 }, (_, i) => day(i, 2, 1, 3)),
  };
  const today = first + 2 * 86400 + 3600; // 3 December, 01:00
  const messages = monthRows(month.msgs, today);
  assert.deepEqual(messages.rows, [
    { date: '01.12.2026', adsb: 100, mlat: 0, modes: 7, total: 107 },
    { date: '02.12.2026', adsb: 200, mlat: 1, modes: 7, total: 208 },
    { date: '03.12.2026', adsb: 300, mlat: 2, modes: 7, total: 309 },
  ]);
  assert.deepEqual(messages.sums, { adsb: 600, mlat: 3, modes: 21, total: 624 });
  const aircraft = monthRows(month.aircrafts);
  assert.equal(aircraft.rows.length, 31);
  assert.equal(aircraft.rows[30].date, '31.12.2026');
  assert.deepEqual(aircraft.sums, { adsb: 62, mlat: 31, modes: 93, total: 186 });
  assert.deepEqual(monthRows(''), { rows: [], sums: { adsb: 0, mlat: 0, modes: 0, total: 0 } });
});

test('range histogram, hours and coverage pattern read from the "chart" reply', () => {
  assert.deepEqual(distancePoints({ 120: 4, 3: 10, 45: 2 }), [[3, 10], [45, 2], [120, 4]]);
  assert.deepEqual(distancePoints(''), []);
  const hours = hourSeries({ msgs: { 0: 5, 23: 7 }, positions: { 12: 3 } });
  assert.equal(hours.msgs[0], 5);
  assert.equal(hours.msgs[23], 7);
  assert.equal(hours.positions[12], 3);
  assert.equal(hours.msgs.length + hours.positions.length, 48);
  const msgs = {};
  for (let r = 0; r < 6; ++r) {
    msgs[r] = {};
    for (let s = 0; s < 36; ++s) msgs[r][s] = r * 1000 + s;
  }
  const distance = {};
  for (let s = 0; s < 36; ++s) distance[s] = s === 9 ? 123.456001 : 0;
  const { counts, ranges } = polarPattern({ msgs, distance });
  assert.equal(counts[2][35], 2035);
  assert.equal(counts[5][0], 5000);
  assert.equal(ranges[9], 123.456001);
  assert.equal(polarPattern('').counts[5][35], 0);
});

test('coverage rings: 50 nmi wide but the outermost, 250 up to 350 nmi; 100 km wide in metric mode', () => {
  assert.deepEqual(ringBounds(false), [[0, 50], [50, 100], [100, 150], [150, 200], [200, 250], [250, 350]]);
  assert.deepEqual(ringBounds(true), [[0, 100], [100, 200], [200, 300], [300, 400], [400, 500], [500, 600]]);
});

test('coverage sectors are named by the bearings they cover, centred on multiples of 10°', () => {
  const cases = [
    [0, '355°–5°'],
    [1, '5°–15°'],
    [9, '85°–95°'],
    [18, '175°–185°'],
    [35, '345°–355°'],
  ];
  for (const [sector, text] of cases) assert.equal(sectorText(sector), text, String(sector));
});

test('receiver position only when both coordinates are numbers', () => {
  const cases = [
    [{ RECEIVER_LAT: 51.5, RECEIVER_LON: -0.25 }, { lat: 51.5, lon: -0.25 }],
    [{ RECEIVER_LAT: '51.5', RECEIVER_LON: '0' }, { lat: 51.5, lon: 0 }],
    [{ RECEIVER_LAT: 51.5 }, null],
    [{ RECEIVER_LAT: 'x', RECEIVER_LON: 1 }, null],
    [{ TOTAL_MSG: 4 }, null],
    ['', null],
  ];
  for (const [counters, expected] of cases) assert.deepEqual(receiverPosition(counters), expected, JSON.stringify(counters));
});
