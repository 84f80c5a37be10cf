// The NOTAM answer as it reaches the browser, its dates, its table order and the paging.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  NotamPager,
  cleanNotamJson,
  notamCellText,
  notamDateText,
  notamRow,
  parseNotamAnswer,
  sortNotamRows,
} from '../../webui/files/js/notams.js';

test('NOTAM dates', () => {
  const cases = [
    ['12/14/2026 1830', '14.12.2026 18:30'],
    ['1/2/2027 0005', '02.01.2027 00:05'],
    ['03/01/2024 2359EST', '01.03.2024 23:59 EST'],
    ['PERM', 'PERM'],
    ['', 'No date'],
    ['   ', 'No date'],
    [undefined, 'No date'],
    [null, 'No date'],
    ['2026-12-14T18:30Z', '2026-12-14T18:30Z'], // any other form as it comes
    ['12/14/2026 183', '12/14/2026 183'],
  ];
  for (const [value, text] of cases) assert.equal(notamDateText(value), text, String(value));
});

// The answer's text as the browser holds it after reading the reply: its line breaks between
// tokens came through as a backslash and "n".
const ANSWER_AS_RECEIVED =
  '{\\n  "totalNotamCount": 3,\\r\\n  "endRecordCount": 2,\\n  "notamList": [\\n' +
  '    {"icaoId": "KJFK", "notamNumber": "12/345", "featureName": "Aerodrome", "startDate": "12/01/2026 1200",' +
  ' "endDate": "PERM", "traditionalMessageFrom4thWord": "RWY 4L/22R CLSD",' +
  ' "icaoMessage": "A1234/26 NOTAMN\\nQ) KZNY/QMRLC\\nE) RWY 4L/22R CLSD \\"AS SAID\\""},\\n' +
  '    {"icaoId": "KJFK", "notamNumber": "12/346", "featureName": "Obstruction", "startDate": "", "endDate": "01/05/2027 0800"}\\n' +
  '  ]\\n}';

test('raw answer cleaned between tokens, escapes inside strings kept', () => {
  const parsed = JSON.parse(cleanNotamJson(ANSWER_AS_RECEIVED));
  assert.equal(parsed.totalNotamCount, 3);
  assert.equal(parsed.notamList[0].icaoMessage, 'A1234/26 NOTAMN\nQ) KZNY/QMRLC\nE) RWY 4L/22R CLSD "AS SAID"');
  assert.throws(() => JSON.parse(ANSWER_AS_RECEIVED));
  assert.equal(cleanNotamJson('{"a":"x\\\\n"}\\n'), '{"a":"x\\\\n"} ');
  const answer = parseNotamAnswer(ANSWER_AS_RECEIVED);
  assert.equal(answer.total, 3);
  assert.equal(answer.end, 2);
  assert.equal(answer.notams.length, 2);
  for (const bad of ['', 'not json', '{"notamList": []}', '[1,2]', 'null']) assert.equal(parseNotamAnswer(bad), null, bad);
});

test('rows show the answer\'s fields; dates sort by time, PERM last, no date first', () => {
  const rows = parseNotamAnswer(ANSWER_AS_RECEIVED).notams.map(notamRow);
  assert.deepEqual(
    rows.map((row) => ['location', 'number', 'class', 'start', 'end', 'condition'].map((key) => notamCellText(row, key))),
    [
      ['KJFK', '12/345', 'Aerodrome', '01.12.2026 12:00', 'PERM', 'RWY 4L/22R CLSD'],
      ['KJFK', '12/346', 'Obstruction', 'No date', '05.01.2027 08:00', ''],
    ],
  );
  assert.match(rows[0].full, /^A1234\/26 NOTAMN\nQ\) KZNY/);
  const dated = ['12/01/2026 1200', 'PERM', '', '11/30/2026 2300', '01/05/2027 0800'].map((end, i) => ({ number: String(i), end }));
  assert.deepEqual(sortNotamRows(dated, 'end', 1).map((r) => r.number), ['2', '3', '0', '4', '1']);
  assert.deepEqual(sortNotamRows(dated, 'end', -1).map((r) => r.number), ['1', '4', '0', '3', '2']);
  const numbered = ['12/10', '12/9', '01/100'].map((number) => ({ number }));
  assert.deepEqual(sortNotamRows(numbered, 'number', 1).map((r) => r.number), ['01/100', '12/9', '12/10']);
});

// An rpc that answers each "notam" call from a table of offsets.
function serviceRpc(pages, calls) {
  return (name, data, onSuccess, onError) => {
    calls.push([name, data]);
    const page = pages[data.offset];
    if (page === undefined) onError('Error: HTTP response code: 500');
    else onSuccess({ status: 'OK', data: JSON.stringify(page).replace(/,/g, ',\\n') });
    return Promise.resolve();
  };
}

function page(total, end, numbers) {
  return { totalNotamCount: total, endRecordCount: end, notamList: numbers.map((n) => ({ notamNumber: n })) };
}

test('paging: from offset 0, then each answer\'s end, until the total is held', () => {
  const cases = [
    // [pages by offset, offsets asked, NOTAMs held, error]
    [{ 0: page(3, 2, ['a', 'b']), 2: page(3, 3, ['c']) }, ['0', '2'], ['a', 'b', 'c'], null],
    [{ 0: page(2, 2, ['a', 'b']) }, ['0'], ['a', 'b'], null],
    [{ 0: page(0, 0, []) }, ['0'], [], null],
    // an answer that does not move on ends the paging instead of asking again
    [{ 0: page(5, 2, ['a', 'b']), 2: page(5, 2, ['x']) }, ['0', '2'], ['a', 'b', 'x'], null],
    [{ 0: page(5, 2, ['a', 'b']) }, ['0', '2'], ['a', 'b'], 'Error: HTTP response code: 500'],
  ];
  for (const [pages, offsets, numbers, error] of cases) {
    const calls = [];
    const held = [];
    let done;
    new NotamPager(serviceRpc(pages, calls)).fetch('KJFK', (notams) => held.push(...notams.map((n) => n.notamNumber)), (e) => (done = e));
    assert.deepEqual(calls.map(([name, data]) => [name, data.api, data.q, data.offset]), offsets.map((o) => ['api', 'notam', 'KJFK', o]));
    assert.deepEqual(held, numbers);
    assert.equal(done, error);
  }
});

test('a newer fetch makes the answers of an older one count for nothing', () => {
  const waiting = [];
  const rpc = (name, data, onSuccess) => waiting.push(() => onSuccess({ status: 'OK', data: JSON.stringify(page(1, 1, [data.q])) }));
  const pager = new NotamPager(rpc);
  const held = [];
  pager.fetch('EGLL', (notams) => held.push(...notams.map((n) => n.notamNumber)), () => {});
  pager.fetch('LFPG', (notams) => held.push(...notams.map((n) => n.notamNumber)), () => {});
  waiting.forEach((answer) => answer());
  assert.deepEqual(held, ['LFPG']);
});
