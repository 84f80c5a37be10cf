// The flight graph's points gathered from successive "track" replies, their thinning, and the
// altitude's text.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { ALTITUDE_SHARE, FlightGraphData, SPEED_SHARE, altitudeText, downSample } from '../../webui/files/js/flight-graph-data.js';

test('altitude in feet below 5000, flight levels from 5000', () => {
  const cases = [
    [0, '0 ft'],
    [-300, '-300 ft'],
    [4999, '4999 ft'],
    [5000, 'FL050'],
    [35040, 'FL350'],
    [41000, 'FL410'],
    [undefined, ''],
    [Number.NaN, ''],
  ];
  for (const [feet, text] of cases) assert.equal(altitudeText(feet), text, String(feet));
});

test('track replies merge: new points appended, a repeated boundary point replaced, the epoch kept', () => {
  const graph = new FlightGraphData('4CA1F2');
  assert.equal(graph.merge({ M: false, altPoints: [[1000, 0], [2000, 1200]], speedPoints: [[1000, 150]], epoch: 40 }), true);
  assert.equal(graph.epoch, 40);
  assert.equal(graph.merge({ M: false, altPoints: [[2000, 1300], [3000, 2500], ['x', 1]], speedPoints: [[3000, 160], [500, 1]], epoch: 55, takeOff: { timestamp: 2000, speed: 135 } }), true);
  assert.deepEqual(graph.altitude, [[1000, 0], [2000, 1300], [3000, 2500]]);
  assert.deepEqual(graph.speed, [[1000, 150], [3000, 160]]);
  assert.equal(graph.epoch, 55);
  assert.deepEqual(graph.takeOff, { ms: 2000, speed: 135 });
  // Nothing new: the epoch still moves on.
  assert.equal(graph.merge({ M: false, epoch: 60 }), true);
  assert.equal(graph.epoch, 60);
  // The aircraft left the table: the reply holds only "M".
  assert.equal(graph.merge({ M: false }), false);
  assert.equal(graph.merge(''), false);
  assert.equal(graph.altitude.length, 3);
});

test('largest-triangle thinning keeps the ends and the peak, and exactly the share of the points', () => {
  // A climb, a short spike at the top, a level cruise and a descent: 101 points a second apart.
  const series = Array.from({ length: 101 }, (_, i) => {
    const feet = i < 30 ? i * 1000 : i < 70 ? 30000 : (100 - i) * 1000;
    return [1000 * i, i === 47 ? 41000 : feet];
  });
  for (const [share, count] of [
    [ALTITUDE_SHARE, 61],
    [SPEED_SHARE, 81],
    [0.1, 10],
  ]) {
    const thinned = downSample(series, share);
    assert.equal(thinned.length, count, `share ${share}`);
    assert.deepEqual(thinned[0], series[0]);
    assert.deepEqual(thinned[thinned.length - 1], series[100]);
    assert.ok(thinned.some(([, feet]) => feet === 41000), `the peak at share ${share}`);
    // Points of the series, in their order.
    for (let i = 1; i < thinned.length; ++i) assert.ok(thinned[i][0] > thinned[i - 1][0]);
    assert.ok(thinned.every((point) => series.includes(point)));
  }
  // By hand: the middle bucket keeps the point farthest from the line of its neighbours.
  assert.deepEqual(downSample([[0, 0], [1, 1], [2, 5], [3, 1], [4, 0]], 0.6), [[0, 0], [2, 5], [4, 0]]);
  // Too few to thin: the series as it is.
  for (const short of [[], [[0, 1]], [[0, 1], [1, 2], [2, 3], [3, 4]]]) assert.deepEqual(downSample(short, 0.6), short);
});
