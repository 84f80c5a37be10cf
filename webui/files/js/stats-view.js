// The STATS tab: the counters as large numbers and as a table, the start time and uptime (from
// the counters poller of the application), and the tables of the downlink formats and ADS-B type
// codes heard, asked for every 5 s while the tab is shown. Every text is set as text.

import { Poller } from './poller.js';
import {
  COUNTER_NAMES,
  HEADLINE_COUNTERS,
  asObject,
  countText,
  counterRows,
  dfRows,
  localDateTimeText,
  typeCodeRows,
  uptimeText,
} from './statistics.js';

function cell(row, tag, text, className = '') {
  const element = row.appendChild(document.createElement(tag));
  element.textContent = text;
  if (className) element.className = className;
  return element;
}

// Fills a table body with rows of texts; the last columns (numbers) are aligned right.
function fillTable(body, rows, numberColumns) {
  const fragment = document.createDocumentFragment();
  for (const texts of rows) {
    const row = fragment.appendChild(document.createElement('tr'));
    texts.forEach((text, i) => cell(row, 'td', text, i >= texts.length - numberColumns ? 'number' : ''));
  }
  body.replaceChildren(fragment);
}

function percentText(share) {
  return `${share.toFixed(share < 10 ? 2 : 1)} %`;
}

export class StatsView {
  // element: the tab's pane (filled here).
  constructor(rpc, element) {
    this.rpc = rpc;
    this.element = element;
    this.active = false;
    this.counters = {};
    element.classList.add('stats-pane');
    const top = element.appendChild(document.createElement('div'));
    top.className = 'stats-headline';
    this.headline = new Map();
    const descriptions = new Map(COUNTER_NAMES);
    for (const name of HEADLINE_COUNTERS) {
      const card = top.appendChild(document.createElement('div'));
      card.className = 'stats-card';
      const value = cell(card, 'div', '0', 'stats-card-value');
      cell(card, 'div', descriptions.get(name), 'stats-card-title');
      this.headline.set(name, value);
    }
    const times = element.appendChild(document.createElement('p'));
    times.className = 'stats-times';
    cell(times, 'span', 'Started: ');
    this.started = cell(times, 'strong', '');
    cell(times, 'span', ' · Uptime: ');
    this.uptime = cell(times, 'strong', '');

    const columns = element.appendChild(document.createElement('div'));
    columns.className = 'stats-columns';
    // A table whose last numberColumns columns hold numbers.
    const table = (title, heads, id, numberColumns) => {
      const box = columns.appendChild(document.createElement('div'));
      box.className = 'stats-box';
      cell(box, 'h4', title);
      const t = box.appendChild(document.createElement('table'));
      t.className = 'table table-condensed table-striped stats-table';
      t.id = id;
      const head = t.appendChild(document.createElement('thead')).appendChild(document.createElement('tr'));
      heads.forEach((text, i) => cell(head, 'th', text, i >= heads.length - numberColumns ? 'number' : ''));
      return t.appendChild(document.createElement('tbody'));
    };
    this.counterBody = table('Counters', ['Counter', 'Name', 'Count'], 'stats-counters', 1);
    this.dfBody = table('Downlink formats', ['DF', 'Name', 'Messages', 'Share'], 'stats-df', 2);
    this.typeCodeBody = table('ADS-B type codes', ['TC', 'Name', 'Messages', 'Share'], 'stats-adsb', 2);
    this.pollers = [new Poller(5000, () => this.askDf())];
  }

  shown() {
    this.active = true;
    this.showCounters();
  }

  hidden() {
    this.active = false;
  }

  // Every counters reply of the application's poller.
  setCounters(counters) {
    this.counters = asObject(counters);
    if (this.active) this.showCounters();
  }

  showCounters() {
    const c = this.counters;
    for (const [name, element] of this.headline) element.textContent = countText(Number(c[name]) || 0);
    const start = Number(c.STARTUP_TIME);
    this.started.textContent = Number.isNaN(start) || c.STARTUP_TIME === undefined ? '' : localDateTimeText(start);
    this.uptime.textContent = Number.isNaN(start) || c.STARTUP_TIME === undefined ? '' : uptimeText(start, Date.now());
    fillTable(
      this.counterBody,
      counterRows(c).map(([name, description, count]) => [name, description, countText(count)]),
      1,
    );
  }

  askDf() {
    this.rpc('getStats', { statsType: 'df' }, (reply) => {
      const stats = asObject(reply.stats);
      const texts = (rows) => rows.map(([n, name, count, share]) => [String(n), name, countText(count), percentText(share)]);
      fillTable(this.dfBody, texts(dfRows(stats.df)), 2);
      fillTable(this.typeCodeBody, texts(typeCodeRows(stats.adsb)), 2);
    });
  }
}
