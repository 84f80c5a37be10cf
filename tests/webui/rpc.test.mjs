// RpcCall's error texts and the ErrorHub that shows them.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { API_TIMEOUT_MS, ErrorHub, REQUEST_TIMEOUT_MS, makeRpcCall } from '../../webui/files/js/rpc.js';

test('RpcCall sends the envelope and sorts replies into success and error texts', async () => {
  const cases = [
    { reply: { status: 'OK', stats: { version: '1.0' } }, success: true },
    { reply: { stats: {} }, error: 'Unexpected response.' },
    { reply: null, error: 'Unexpected response.' },
    { reply: 'text', error: 'Unexpected response.' },
    { reply: { status: 'ERROR', message: 'Invalid stats type' }, error: 'Error: Invalid stats type' },
    { reply: { status: 'ERROR' }, error: 'Error without message' },
    { reply: { status: 'ERROR', message: '' }, error: 'Error without message' },
    { reply: { status: 'BUSY', message: 'later' }, error: 'Error: later' },
    { transportFails: true, error: 'Error ajax request' },
  ];
  for (const c of cases) {
    const bodies = [];
    const transport = async (body) => {
      bodies.push(body);
      if (c.transportFails) throw new Error('connection refused');
      return c.reply;
    };
    const outcome = {};
    await makeRpcCall(transport)(
      'getStats',
      { statsType: 'ver' },
      (reply) => (outcome.success = reply),
      (text) => (outcome.error = text),
    );
    assert.deepEqual(JSON.parse(bodies[0]), { req: 'getStats', data: { statsType: 'ver' } });
    if (c.success) assert.deepEqual(outcome, { success: c.reply }, JSON.stringify(c));
    else assert.deepEqual(outcome, { error: c.error }, JSON.stringify(c));
  }
});

test('ErrorHub shows the first error until the next success, and that the server cannot be reached', async () => {
  const shown = [];
  const hub = new ErrorHub((text) => shown.push(text));
  const replies = [
    { status: 'ERROR', message: 'first' },
    { status: 'ERROR', message: 'second' },
    { status: 'OK' },
    { status: 'OK' },
    { status: 'ERROR', message: 'third' },
    null, // the server cannot be reached: that outweighs the error shown
    null,
    { status: 'OK' },
  ];
  const rpc = makeRpcCall(async () => {
    const reply = replies.shift();
    if (reply === null) throw new Error('connection refused');
    return reply;
  }, hub);
  for (let i = 0; i < 8; ++i) await rpc('getStats', {});
  assert.deepEqual(shown, ['Error: first', null, 'Error: third', 'Error ajax request', null]);
  assert.equal(hub.text, null);
});

test('an outside service\'s request waits longer than the server gives the service', async () => {
  const timeouts = [];
  const rpc = makeRpcCall(async (body, timeoutMs) => {
    timeouts.push([JSON.parse(body).req, timeoutMs]);
    return { status: 'OK' };
  });
  await rpc('api', { api: 'metar', q: 'EGLL' });
  await rpc('getStats', { statsType: 'counters' });
  assert.deepEqual(timeouts, [
    ['api', API_TIMEOUT_MS],
    ['getStats', REQUEST_TIMEOUT_MS],
  ]);
  // The server's deadline for an outside service is 20 s.
  assert.ok(API_TIMEOUT_MS > 20000);
});
