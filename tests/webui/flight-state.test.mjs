// The browser's aircraft table: how reply records merge, and which replies FState accepts.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { FState, parseFlightRecord } from '../../webui/files/js/flight-state.js';
import { TrackPoints } from '../../webui/files/js/track-layer.js';

test('records merge into the table', () => {
  const cases = [
    {
      name: 'a new record starts without ADS-B',
      before: null,
      incoming: { I: '3C6DD4', CS: 'DLH1AB', A: 35000 },
      expected: { icao: '3C6DD4', adsb: false, callsign: 'DLH1AB', altitude: 35000, fsync: false },
    },
    {
      name: 'an empty text deletes the field',
      before: { icao: '3C6DD4', adsb: true, callsign: 'DLH1AB', altitude: 35000, fsync: false },
      incoming: { I: '3C6DD4', CS: '' },
      expected: { icao: '3C6DD4', adsb: true, altitude: 35000, fsync: false },
    },
    {
      name: 'FSYNC absent is false, present is true',
      before: { icao: '3C6DD4', adsb: true, fsync: true },
      incoming: { I: '3C6DD4', C: 12 },
      expected: { icao: '3C6DD4', adsb: true, count: 12, fsync: false },
    },
    {
      name: 'all-digit texts arrive as numbers and become texts again',
      before: null,
      incoming: { I: 400123, SQ: 1200, CS: 1234, RG: '0040', G: 'true', AB: true, MLAT: false },
      expected: {
        icao: '400123',
        adsb: true,
        squawk: '1200',
        callsign: '1234',
        registration: '0040',
        onGround: true,
        isMlat: false,
        fsync: false,
      },
    },
    {
      name: 'TRACK replaces the track and skips short points',
      before: { icao: '3C6DD4', adsb: true, fsync: false, TRACK: [{ lat: 1, lon: 1, alt: 1, gap: false }], wholeTrack: true },
      incoming: { I: '3C6DD4', TRACK: [[51.5, -0.1, 3000], [51.6, -0.2, 3100, 'U'], [51.7], 'x'] },
      wholeTrack: false,
      expected: {
        icao: '3C6DD4',
        adsb: true,
        fsync: false,
        TRACK: [
          { lat: 51.5, lon: -0.1, alt: 3000, gap: false },
          { lat: 51.6, lon: -0.2, alt: 3100, gap: true },
        ],
        wholeTrack: false,
      },
    },
    {
      name: 'TRACK absent removes the track',
      before: { icao: '3C6DD4', adsb: true, fsync: false, TRACK: [], wholeTrack: true },
      incoming: { I: '3C6DD4', Z: 100 },
      expected: { icao: '3C6DD4', adsb: true, fsync: false, lastSeen: 100 },
    },
    {
      name: 'unknown keys are left out',
      before: null,
      incoming: { I: 'ABCDEF', VNAV: true, XYZ: 1 },
      expected: { icao: 'ABCDEF', adsb: false, fsync: false },
    },
  ];
  for (const c of cases) {
    const table = new Map();
    if (c.before) table.set(c.before.icao, structuredClone(c.before));
    const record = parseFlightRecord(table, c.incoming, c.wholeTrack ?? true);
    assert.deepEqual(record, c.expected, c.name);
    assert.equal(table.get(c.expected.icao), record, c.name);
  }
  for (const incoming of [{ CS: 'NOICAO' }, { I: '' }, null]) {
    const table = new Map();
    assert.equal(parseFlightRecord(table, incoming, true), null);
    assert.equal(table.size, 0);
  }
});

// A transport whose replies the test hands out one by one.
function fakeServer() {
  const server = { requests: [], pending: [] };
  server.rpc = (name, data, onSuccess, onError) =>
    new Promise((resolve) => {
      server.requests.push({ name, data });
      server.pending.push({
        reply: (stats) => {
          onSuccess({ status: 'OK', stats });
          resolve();
        },
        fail: () => {
          onError('Error ajax request');
          resolve();
        },
      });
    });
  server.answer = (stats) => server.pending.shift().reply(stats);
  server.fail = () => server.pending.shift().fail();
  return server;
}

function setUp() {
  const server = fakeServer();
  const clock = { ms: 1000000 };
  const state = new FState(server.rpc, () => clock.ms);
  const updates = [];
  state.onUpdate((flights, metric) => updates.push({ icaos: [...flights.keys()].sort(), metric }));
  return { server, clock, state, updates };
}

const aircraft = (icao, extra = {}) => ({ I: icao, A: 1000, LA: 1, LO: 2, ...extra });

test('FState accepts a reply for the serial it asked from and asks from the new one', async () => {
  const { server, state, updates } = setUp();
  state.poll();
  assert.deepEqual(server.requests[0].data, { statsType: 'flights', id: 0 });
  server.answer({ M: true, flights: [aircraft('AAAAAA'), aircraft('BBBBBB')], epoch: 7, s: 111 });
  assert.deepEqual(updates, [{ icaos: ['AAAAAA', 'BBBBBB'], metric: true }]);
  state.poll();
  assert.deepEqual(server.requests[1].data, { statsType: 'flights', id: 7 });
  server.answer({ M: false, flights: [{ I: 'AAAAAA', R: true }], epoch: 9, s: 111 });
  assert.deepEqual(updates[1], { icaos: ['BBBBBB'], metric: false });
  state.poll();
  assert.equal(server.requests[2].data.id, 9);
  server.answer({ M: false, flights: '', epoch: 9, s: 111 });
  assert.deepEqual(updates[2].icaos, ['BBBBBB']);
});

test('FState drops replies it must not merge', async (t) => {
  const cases = [
    {
      name: 'a new start time after a restart clears the table and drops the reply',
      reply: { flights: [aircraft('CCCCCC')], epoch: 20, s: 222 },
      icaos: [],
      nextId: 0,
    },
    {
      name: 'an epoch below ours clears the table and drops the reply',
      reply: { flights: [aircraft('CCCCCC')], epoch: 3, s: 111 },
      icaos: [],
      nextId: 0,
    },
    { name: 'a reply without flights is dropped', reply: { epoch: 9, s: 111 }, icaos: ['AAAAAA'], nextId: 5 },
    { name: 'a reply without epoch is dropped', reply: { flights: [], s: 111 }, icaos: ['AAAAAA'], nextId: 5 },
    { name: 'a reply without s is dropped', reply: { flights: [], epoch: 9 }, icaos: ['AAAAAA'], nextId: 5 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { server, state } = setUp();
      state.poll();
      server.answer({ flights: [aircraft('AAAAAA')], epoch: 5, s: 111 });
      state.poll();
      server.answer(c.reply);
      assert.deepEqual([...state.flights.keys()], c.icaos);
      state.poll();
      assert.equal(server.requests[2].data.id, c.nextId);
    });
  }
});

test('FState after a restart takes the full reply that follows', () => {
  const { server, state, updates } = setUp();
  state.poll();
  server.answer({ flights: [aircraft('AAAAAA')], epoch: 50, s: 111 });
  state.poll();
  server.answer({ flights: [aircraft('BBBBBB')], epoch: 4, s: 222 });
  state.poll();
  assert.equal(server.requests[2].data.id, 0);
  server.answer({ flights: [aircraft('BBBBBB')], epoch: 4, s: 222 });
  assert.deepEqual(updates.at(-1).icaos, ['BBBBBB']);
  assert.equal(state.epoch, 4);
});

test('FState sends one request at a time and starts over after a pause', async () => {
  const { server, clock, state } = setUp();
  state.poll();
  state.poll(); // still open: skipped
  assert.equal(server.requests.length, 1);
  server.answer({ flights: [aircraft('AAAAAA')], epoch: 5, s: 111 });
  clock.ms += 2000;
  state.poll();
  assert.equal(server.requests[1].data.id, 5);
  server.fail();
  assert.equal(state.flights.size, 1, 'a failed request keeps the table');
  clock.ms += 1;
  state.poll(); // the last accepted reply is more than 2 s old
  assert.equal(server.requests[2].data.id, 0);
  assert.equal(state.flights.size, 0);
});

test('FState drops a reply for a serial it no longer holds', () => {
  const { server, state } = setUp();
  state.poll();
  server.answer({ flights: [aircraft('AAAAAA')], epoch: 5, s: 111 });
  state.poll();
  state.clear(); // the table was cleared while the request was open
  server.answer({ flights: [aircraft('BBBBBB')], epoch: 6, s: 111 });
  assert.equal(state.flights.size, 0);
  assert.equal(state.epoch, 0);
});

test('FState follows the selected aircraft\'s track', () => {
  const { server, state } = setUp();
  state.poll();
  server.answer({ flights: [aircraft('AAAAAA')], epoch: 5, s: 111 });
  state.select('AAAAAA');
  state.poll();
  assert.deepEqual(server.requests[1].data, { statsType: 'flights', id: 5, icao: 'AAAAAA', tid: 0 });
  server.answer({ flights: [{ I: 'AAAAAA', TRACK: [[1, 2, 3000]] }], epoch: 8, s: 111 });
  assert.equal(state.flights.get('AAAAAA').wholeTrack, true);
  state.poll();
  assert.deepEqual(server.requests[2].data, { statsType: 'flights', id: 8, icao: 'AAAAAA', tid: 8 });
  server.answer({ flights: [{ I: 'AAAAAA', TRACK: [[1, 2.1, 3000]] }], epoch: 9, s: 111 });
  assert.equal(state.flights.get('AAAAAA').wholeTrack, false);
  state.poll();
  server.answer({ flights: [{ I: 'AAAAAA', FSYNC: true }], epoch: 12, s: 111 });
  state.poll();
  assert.deepEqual(server.requests[4].data, { statsType: 'flights', id: 12, icao: 'AAAAAA', tid: 0 }, 'FSYNC asks for the whole track');
  server.answer({ flights: [], epoch: 12, s: 111 });
  state.select(null);
  state.poll();
  assert.deepEqual(server.requests[5].data, { statsType: 'flights', id: 12 });
});

test('a track piece is merged once, in the reply that brought it', () => {
  const { server, state } = setUp();
  const track = new TrackPoints();
  const points = () => track.points.map((p) => p.lon);
  const poll = (flights, epoch) => {
    state.poll();
    server.answer({ flights, epoch, s: 111 });
    track.merge(state.flights.get('AAAAAA') ?? null);
  };
  poll([aircraft('AAAAAA', { AB: true }), aircraft('BBBBBB')], 5);
  state.select('AAAAAA');
  poll([{ I: 'AAAAAA', TRACK: [[1, 0, 3000], [1, 1, 3000]] }], 6);
  poll([{ I: 'AAAAAA', TRACK: [[1, 1, 3000], [1, 2, 3000], [1, 3, 3000]] }], 7);
  assert.deepEqual(points(), [0, 1, 2, 3]);
  // Replies that leave the aircraft out, or bring it without a track, add nothing.
  poll([{ I: 'BBBBBB', A: 1200 }], 8);
  poll([], 9);
  poll([{ I: 'AAAAAA', A: 3100 }], 10);
  assert.deepEqual(points(), [0, 1, 2, 3]);
  assert.equal(state.flights.get('AAAAAA').TRACK, undefined);
  poll([{ I: 'AAAAAA', TRACK: [[1, 4, 3000]] }], 11);
  assert.deepEqual(points(), [0, 1, 2, 3, 4]);
  // Hidden, the aircraft has no track; the whole track replaces what was held.
  track.merge({ ...state.flights.get('AAAAAA'), isHide: true });
  assert.deepEqual(points(), []);
  state.select('AAAAAA');
  poll([{ I: 'AAAAAA', TRACK: [[1, 0, 3000], [1, 4, 3000], [1, 5, 3000]] }], 12);
  assert.deepEqual(points(), [0, 4, 5]);
});

test('a whole track asked for while a flights request is open is asked for next', () => {
  const { server, state } = setUp();
  state.poll();
  server.answer({ flights: [aircraft('AAAAAA')], epoch: 5, s: 111 });
  state.select('AAAAAA');
  state.poll();
  server.answer({ flights: [{ I: 'AAAAAA', TRACK: [[1, 2, 3000]] }], epoch: 6, s: 111 });
  state.poll();
  assert.equal(server.requests[2].data.tid, 6);
  // FLIGHTS back to MAP asks for the whole track while that request is still out.
  state.select('AAAAAA');
  server.answer({ flights: [{ I: 'AAAAAA', TRACK: [[1, 2.1, 3000]] }], epoch: 7, s: 111 });
  state.poll();
  assert.deepEqual(server.requests[3].data, { statsType: 'flights', id: 7, icao: 'AAAAAA', tid: 0 });
});
