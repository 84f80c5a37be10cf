// The NOTAM search as the NOTAMS tab uses it: the service's answer (JSON text that reaches the
// browser with its line breaks as a backslash and a letter) cleaned and read, the dates shown as
// day.month.year, the table's rows and their order, and the paging through the result list.
// Plain module without the DOM.

import { asArray } from './format.js';

// The answer's line breaks between tokens arrive as a backslash and "n" (or "r", "b", "f"),
// which JSON allows only inside strings: outside strings they become blanks, inside they stay
// escapes.
export function cleanNotamJson(text) {
  const s = String(text);
  let out = '';
  let inString = false;
  for (let i = 0; i < s.length; ++i) {
    const c = s[i];
    if (inString) {
      out += c;
      if (c === '\\' && i + 1 < s.length) out += s[++i];
      else if (c === '"') inString = false;
    } else if (c === '\\' && 'nrbft'.includes(s[i + 1] ?? '')) {
      out += ' ';
      ++i;
    } else {
      if (c === '"') inString = true;
      out += c;
    }
  }
  return out;
}

// The answer read: {total, end, notams}, or null when it is not a NOTAM answer.
export function parseNotamAnswer(text) {
  let answer;
  try {
    answer = JSON.parse(cleanNotamJson(text));
  } catch {
    return null;
  }
  if (answer === null || typeof answer !== 'object') return null;
  const total = Number(answer.totalNotamCount);
  const end = Number(answer.endRecordCount);
  if (Number.isNaN(total) || Number.isNaN(end)) return null;
  return { total, end, notams: asArray(answer.notamList).filter((n) => n !== null && typeof n === 'object') };
}

const SERVICE_DATE = /^(\d{1,2})\/(\d{1,2})\/(\d{4}) (\d{2})(\d{2})(.*)$/;

// A date of the service: month/day/year hhmm (perhaps followed by a mark such as EST) as
// day.month.year hh:mm, "PERM" as it comes, nothing as "No date".
export function notamDateText(value) {
  const text = value === undefined || value === null ? '' : String(value).trim();
  if (text === '') return 'No date';
  const m = SERVICE_DATE.exec(text);
  if (m === null) return text;
  const two = (n) => n.padStart(2, '0');
  const mark = m[6].trim();
  return `${two(m[2])}.${two(m[1])}.${m[3]} ${m[4]}:${m[5]}${mark === '' ? '' : ' ' + mark}`;
}

// The order of a date: no date first, then by time, PERM last.
export function notamDateKey(value) {
  const text = value === undefined || value === null ? '' : String(value).trim();
  if (text === '') return -Infinity;
  if (text === 'PERM') return Infinity;
  const m = SERVICE_DATE.exec(text);
  return m === null ? Number.MAX_SAFE_INTEGER : Date.UTC(+m[3], +m[1] - 1, +m[2], +m[4], +m[5]);
}

function field(notam, ...names) {
  for (const name of names) {
    const value = notam[name];
    if (value !== undefined && value !== null && String(value).trim() !== '') return String(value).trim();
  }
  return '';
}

// The table's columns: [key, title]; start and end are dates.
export const NOTAM_COLUMNS = [
  ['location', 'Location'],
  ['number', 'Number'],
  ['class', 'Class'],
  ['start', 'Start'],
  ['end', 'End'],
  ['condition', 'Condition'],
];
const DATE_COLUMNS = ['start', 'end'];

// One row of the table from a NOTAM of the answer, with the full text shown on a click.
export function notamRow(notam) {
  return {
    location: field(notam, 'icaoId', 'facilityDesignator'),
    number: field(notam, 'notamNumber'),
    class: field(notam, 'featureName', 'keyword'),
    start: field(notam, 'startDate'),
    end: field(notam, 'endDate'),
    condition: field(notam, 'traditionalMessageFrom4thWord', 'traditionalMessage', 'icaoMessage'),
    full: field(notam, 'icaoMessage', 'traditionalMessage', 'plainLanguageMessage', 'traditionalMessageFrom4thWord').replace(/\\n/g, '\n'),
  };
}

// The text a cell shows.
export function notamCellText(row, key) {
  return DATE_COLUMNS.includes(key) ? notamDateText(row[key]) : row[key];
}

// The rows sorted by a column, ascending (order 1) or descending (-1); dates by their time.
export function sortNotamRows(rows, key, order = 1) {
  const value = DATE_COLUMNS.includes(key) ? (row) => notamDateKey(row[key]) : (row) => row[key];
  return rows
    .map((row, i) => [row, i])
    .sort(([a, i], [b, j]) => {
      const x = value(a);
      const y = value(b);
      const c = typeof x === 'number' ? (x === y ? 0 : x < y ? -1 : 1) : String(x).localeCompare(String(y), undefined, { numeric: true });
      return c === 0 ? i - j : c * order;
    })
    .map(([row]) => row);
}

// At most this many pages are asked for one airport.
export const MAX_NOTAM_PAGES = 50;

// Asks the "notam" api from offset 0, then from each answer's "endRecordCount", until
// "totalNotamCount" NOTAMs are held (or an answer brings nothing new). onPage(notams, total)
// gets each page's NOTAMs; onDone(error or null) ends it. A newer fetch makes an older one stop.
export class NotamPager {
  constructor(rpc) {
    this.rpc = rpc;
    this.generation = 0;
  }

  fetch(airport, onPage, onDone) {
    const generation = ++this.generation;
    let held = 0;
    let pages = 0;
    const ask = (offset) => {
      this.rpc(
        'api',
        { api: 'notam', q: airport, offset: String(offset) },
        (reply) => {
          if (generation !== this.generation) return;
          const answer = parseNotamAnswer(reply.data);
          if (answer === null) {
            onDone('The NOTAM service gave an answer that cannot be read.');
            return;
          }
          held += answer.notams.length;
          ++pages;
          onPage(answer.notams, answer.total);
          if (held >= answer.total || answer.end <= offset || answer.notams.length === 0 || pages >= MAX_NOTAM_PAGES) onDone(null);
          else ask(answer.end);
        },
        (error) => {
          if (generation === this.generation) onDone(error);
        },
      );
    };
    ask(0);
  }
}
