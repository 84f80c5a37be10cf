// The flight list's sorting and its optional column.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { columns, rowsInSight, showsSourceId, sortedFlights } from '../../webui/files/js/flight-columns.js';

const table = new Map(
  [
    { icao: 'AAAAAA', callsign: 'BAW1', altitude: 30000, firstSeen: 100, lastSeen: 400 },
    { icao: 'BBBBBB', callsign: 'AFR2', firstSeen: 100, lastSeen: 200 },
    { icao: 'CCCCCC', altitude: 1000, firstSeen: 300, lastSeen: 310 },
    { icao: 'DDDDDD', callsign: 'HID3', altitude: 500, isHide: true },
    { icao: 'EEEEEE', callsign: 'DLH4', altitude: 30000, firstSeen: 0, lastSeen: 350 },
  ].map((r) => [r.icao, r]),
);

test('sorting by a column, either way, values missing last, hidden aircraft left out', () => {
  const cases = [
    ['DURATION', 'asc', ['CCCCCC', 'BBBBBB', 'AAAAAA', 'EEEEEE']],
    ['DURATION', 'desc', ['EEEEEE', 'AAAAAA', 'BBBBBB', 'CCCCCC']],
    ['CALLSIGN', 'asc', ['BBBBBB', 'AAAAAA', 'EEEEEE', 'CCCCCC']],
    ['CALLSIGN', 'desc', ['EEEEEE', 'AAAAAA', 'BBBBBB', 'CCCCCC']],
    ['ALT', 'asc', ['CCCCCC', 'AAAAAA', 'EEEEEE', 'BBBBBB']],
    ['ALT', 'desc', ['AAAAAA', 'EEEEEE', 'CCCCCC', 'BBBBBB']],
    ['NO_SUCH_COLUMN', 'asc', ['CCCCCC', 'BBBBBB', 'AAAAAA', 'EEEEEE']],
  ];
  for (const [field, order, expected] of cases) {
    assert.deepEqual(
      sortedFlights(table, field, order).map((r) => r.icao),
      expected,
      `${field} ${order}`,
    );
  }
});

test('the distance column names its unit and SOURCE ID shows only when an aircraft has one', () => {
  const distance = columns.find((c) => c.id === 'DIST');
  assert.equal(distance.title(false), 'DIST, nmi');
  assert.equal(distance.title(true), 'DIST, km');
  assert.equal(showsSourceId([...table.values()]), false);
  assert.equal(showsSourceId([{ sourceLabel: 'north' }, {}]), true);
  assert.equal(showsSourceId([{ sourceLabel: '' }]), false);
});

test('the rows in sight of the scrolled window, with spare rows on each side', () => {
  const cases = [
    { name: 'at the top', args: [0, 270, 27, 1000, 5], expected: { first: 0, last: 15 } },
    { name: 'scrolled to a whole row', args: [270, 270, 27, 1000, 5], expected: { first: 5, last: 25 } },
    { name: 'scrolled into a row', args: [280, 270, 27, 1000, 5], expected: { first: 5, last: 26 } },
    { name: 'at the end', args: [26730, 270, 27, 1000, 5], expected: { first: 985, last: 1000 } },
    { name: 'fewer rows than the window holds', args: [0, 800, 27, 3, 5], expected: { first: 0, last: 3 } },
    { name: 'scrolled past a list that shrank', args: [5000, 270, 27, 10, 5], expected: { first: 10, last: 10 } },
    { name: 'no rows', args: [0, 270, 27, 0, 5], expected: { first: 0, last: 0 } },
  ];
  for (const c of cases) assert.deepEqual(rowsInSight(...c.args), c.expected, c.name);
});
