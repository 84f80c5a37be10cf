// The flight list's sorting and its optional column.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { columns, showsSourceId, sortedFlights } from '../../webui/files/js/flight-columns.js';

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
