// The flight graph's points gathered from successive "track" replies, and the altitude's text.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { FlightGraphData, altitudeText } from '../../webui/files/js/flight-graph-data.js';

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
