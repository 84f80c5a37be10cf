// The FLIGHTS tab: one row per visible aircraft, sorted by the column whose header was clicked
// last (the choice kept in cookies). Rows are kept per aircraft and changed in place; every text
// is set as text. Only the rows in sight (and a few around them) are filled at an update; the
// others are filled when they are scrolled into sight, so a thousand aircraft cost what a screen
// of them does.

import { DEFAULT_SORT, columns, showsSourceId, sortedFlights, transponderKind } from './flight-columns.js';
import { localPath, verticalState } from './format.js';
import { saveSetting, setting } from './settings.js';

const ARROWS = {
  up: '/img/arrow-up.png',
  down: '/img/arrow-down.png',
  level: '/img/arrow-left.png',
  unknown: '/img/question-mark.png',
};
const TRANSPONDERS = { adsb: '/img/adsb.png', mlat: '/img/mlat.png', modes: '/img/modes.png' };
const TRANSPONDER_TITLES = { adsb: 'ADS-B', mlat: 'MLAT', modes: 'Mode S' };
// Rows filled above and below those in sight.
const SPARE_ROWS = 10;
// The height of a row until one has been laid out.
const ROW_HEIGHT = 27;

export class FlightList {
  // table: the <table> element; showOnMap(icao): the map button's action.
  constructor(table, showOnMap) {
    this.table = table;
    this.showOnMap = showOnMap;
    this.head = table.createTHead();
    this.body = table.tBodies[0] || table.createTBody();
    this.rows = new Map();
    this.sortField = setting('sortField', DEFAULT_SORT.field);
    this.sortOrder = setting('sortOrder', DEFAULT_SORT.order) === 'desc' ? 'desc' : 'asc';
    this.metric = null;
    this.flights = new Map();
    this.order = []; // the row states in table order
    this.rowHeight = ROW_HEIGHT;
    this.rowMeasured = false;
    this.scroller = table.parentElement;
    this.scroller.addEventListener('scroll', () => this.fillInSight(), { passive: true });
    this.head.addEventListener('click', (event) => {
      const cell = event.target.closest('th');
      if (cell && cell.dataset.sort) this.sortBy(cell.dataset.sort);
    });
  }

  sortBy(field) {
    if (field === this.sortField) this.sortOrder = this.sortOrder === 'asc' ? 'desc' : 'asc';
    else {
      this.sortField = field;
      this.sortOrder = 'asc';
    }
    saveSetting('sortField', this.sortField);
    saveSetting('sortOrder', this.sortOrder);
    this.drawHead();
    this.update(this.flights, this.metric);
  }

  drawHead() {
    const row = document.createElement('tr');
    for (const column of columns) {
      const cell = document.createElement('th');
      cell.className = `col-${column.id}`;
      cell.textContent = column.title(this.metric);
      if (column.sort !== undefined) {
        cell.dataset.sort = column.id;
        cell.classList.add('sortable');
        if (column.id === this.sortField) cell.classList.add(this.sortOrder === 'asc' ? 'sorted-asc' : 'sorted-desc');
      }
      row.appendChild(cell);
    }
    this.head.replaceChildren(row);
  }

  newRow(icao) {
    const row = document.createElement('tr');
    row.dataset.icao = icao;
    const cells = columns.map((column) => {
      const cell = document.createElement('td');
      cell.className = `col-${column.id}`;
      row.appendChild(cell);
      return cell;
    });
    const image = (cell) => cell.appendChild(document.createElement('img'));
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-default btn-xs show-on-map';
    button.title = 'Show on the map';
    button.innerHTML = '<span class="glyphicon glyphicon-globe"></span>';
    button.addEventListener('click', () => this.showOnMap(icao));
    cells[columns.findIndex((c) => c.id === 'MAP')].appendChild(button);
    const state = {
      row,
      cells,
      texts: columns.map(() => null),
      arrow: image(cells[columns.findIndex((c) => c.id === 'VS_ARROW')]),
      silhouette: image(cells[columns.findIndex((c) => c.id === 'SILHOUETTE')]),
      transponder: image(cells[columns.findIndex((c) => c.id === 'XPNDR')]),
    };
    this.rows.set(icao, state);
    return state;
  }

  static setImage(img, src, title) {
    if (src === null) {
      if (img.hasAttribute('src')) img.removeAttribute('src');
      img.hidden = true;
      return;
    }
    if (img.getAttribute('src') !== src) img.setAttribute('src', src);
    img.hidden = false;
    img.title = title;
  }

  fill(state, record, number) {
    // Image and button columns have no text: their cells are never written as text.
    columns.forEach((column, i) => {
      const text = column.id === 'NUM' ? String(number) : column.cell(record);
      if (text === state.texts[i] || (text === '' && state.texts[i] === null)) return;
      state.cells[i].textContent = text;
      state.texts[i] = text;
    });
    const vertical = verticalState(record.vspeed);
    FlightList.setImage(state.arrow, ARROWS[vertical], vertical);
    FlightList.setImage(state.silhouette, localPath(record.surl), record.icaoTypeCode || '');
    const kind = transponderKind(record);
    FlightList.setImage(state.transponder, TRANSPONDERS[kind], TRANSPONDER_TITLES[kind]);
  }

  update(flights, metric) {
    this.flights = flights;
    if (metric !== this.metric) {
      this.metric = metric;
      this.drawHead();
    }
    const records = sortedFlights(flights, this.sortField, this.sortOrder);
    this.table.classList.toggle('without-source-id', !showsSourceId(records));
    const shown = new Set();
    let next = this.body.firstChild;
    this.order = records.map((record, i) => {
      const state = this.rows.get(record.icao) || this.newRow(record.icao);
      state.record = record;
      state.number = i + 1;
      state.filled = false;
      shown.add(record.icao);
      if (state.row === next) next = next.nextSibling;
      else this.body.insertBefore(state.row, next);
      return state;
    });
    for (const [icao, state] of this.rows) {
      if (shown.has(icao)) continue;
      state.row.remove();
      this.rows.delete(icao);
    }
    this.fillInSight();
  }

  // Fills the rows in sight that the last update has not filled yet.
  fillInSight() {
    if (this.order.length === 0) return;
    const top = this.scroller.scrollTop;
    const height = this.scroller.clientHeight || window.innerHeight;
    const first = Math.max(0, Math.floor(top / this.rowHeight) - SPARE_ROWS);
    const last = Math.min(this.order.length, Math.ceil((top + height) / this.rowHeight) + SPARE_ROWS);
    for (let i = first; i < last; ++i) {
      const state = this.order[i];
      if (state.filled) continue;
      this.fill(state, state.record, state.number);
      state.filled = true;
    }
    // The real height of a row, measured once a filled row has been laid out.
    if (!this.rowMeasured && first < last) {
      const measured = this.order[first].row.offsetHeight;
      if (measured > 0) {
        this.rowHeight = measured;
        this.rowMeasured = true;
      }
    }
  }
}
