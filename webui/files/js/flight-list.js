// The FLIGHTS tab: one row per visible aircraft, sorted by the column whose header was clicked
// last (the choice kept in cookies). Only the rows in sight (and a few around them) exist: the
// list's body is padded above and below for the others, and its rows show whichever aircraft
// lies at their place, changed in place when they scroll or the aircraft move, so a thousand
// aircraft cost what a screen of them does. Every text is set as text.

import { DEFAULT_SORT, columns, rowsInSight, showsSourceId, sortedFlights, transponderKind } from './flight-columns.js';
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
// Rows kept above and below those in sight.
const SPARE_ROWS = 3;
// The height of a row until one has been laid out.
const ROW_HEIGHT = 27;

export class FlightList {
  // table: the <table> element; showOnMap(icao): the map button's action.
  constructor(table, showOnMap) {
    this.table = table;
    this.showOnMap = showOnMap;
    this.head = table.createTHead();
    this.body = table.tBodies[0] || table.createTBody();
    this.rows = []; // the row states in table order, from the first row in sight or nearly
    this.sortField = setting('sortField', DEFAULT_SORT.field);
    this.sortOrder = setting('sortOrder', DEFAULT_SORT.order) === 'desc' ? 'desc' : 'asc';
    this.metric = null;
    this.flights = new Map();
    this.order = []; // the records in table order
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

  newRow() {
    const row = document.createElement('tr');
    const cells = columns.map((column) => {
      const cell = document.createElement('td');
      cell.className = `col-${column.id}`;
      row.appendChild(cell);
      return cell;
    });
    const image = (cell) => cell.appendChild(document.createElement('img'));
    const state = {
      row,
      cells,
      icao: null,
      texts: columns.map(() => null),
      arrow: image(cells[columns.findIndex((c) => c.id === 'VS_ARROW')]),
      silhouette: image(cells[columns.findIndex((c) => c.id === 'SILHOUETTE')]),
      transponder: image(cells[columns.findIndex((c) => c.id === 'XPNDR')]),
    };
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'show-on-map';
    button.title = 'Show on the map';
    button.innerHTML = '<span class="glyphicon glyphicon-globe"></span>';
    button.addEventListener('click', () => this.showOnMap(state.icao));
    cells[columns.findIndex((c) => c.id === 'MAP')].appendChild(button);
    return state;
  }

  static setImage(img, src, title) {
    if (src === null) {
      if (img.hasAttribute('src')) img.removeAttribute('src');
      if (!img.hidden) img.hidden = true;
      return;
    }
    if (img.getAttribute('src') !== src) img.setAttribute('src', src);
    if (img.hidden) img.hidden = false;
    if (img.title !== title) img.title = title;
  }

  fill(state, record, number) {
    if (state.icao !== record.icao) {
      state.icao = record.icao;
      state.row.dataset.icao = record.icao;
    }
    // Stripes by the row's number: they stay with the aircraft as the list scrolls.
    if (state.odd !== number % 2 === 1) {
      state.odd = number % 2 === 1;
      state.row.classList.toggle('odd', state.odd);
    }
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
    this.order = sortedFlights(flights, this.sortField, this.sortOrder);
    this.table.classList.toggle('without-source-id', !showsSourceId(this.order));
    this.fillInSight();
  }

  // Shows the rows in sight: as many rows as they are, each filled with the aircraft at its place.
  fillInSight() {
    const height = this.scroller.clientHeight || window.innerHeight;
    const { first, last } = rowsInSight(this.scroller.scrollTop, height, this.rowHeight, this.order.length, SPARE_ROWS);
    while (this.rows.length < last - first) {
      const state = this.newRow();
      this.body.appendChild(state.row);
      this.rows.push(state);
    }
    while (this.rows.length > last - first) this.rows.pop().row.remove();
    const padding = `${first * this.rowHeight}px 0 ${(this.order.length - last) * this.rowHeight}px`;
    if (padding !== this.padding) {
      this.body.style.padding = padding;
      this.padding = padding;
    }
    this.rows.forEach((state, i) => this.fill(state, this.order[first + i], first + i + 1));
    // The real height of a row, measured once a row has been laid out.
    if (!this.rowMeasured && this.rows.length > 0) {
      const measured = this.rows[0].row.offsetHeight;
      if (measured > 0) {
        this.rowHeight = measured;
        this.rowMeasured = true;
        this.fillInSight();
      }
    }
  }
}
