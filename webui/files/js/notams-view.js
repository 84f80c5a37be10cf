// The NOTAMS tab: the NOTAMs of the airport entered (kept in the "currentNotamIcao" cookie),
// fetched page by page on the update button, in a table sortable by each column; a click on a
// row shows the full NOTAM. Every text from the service is set as text.

import { NOTAM_COLUMNS, NotamPager, notamCellText, notamRow, sortNotamRows } from './notams.js';
import { saveSetting, setting } from './settings.js';

export class NotamsView {
  // element: the tab's pane (filled here).
  constructor(rpc, element) {
    this.pager = new NotamPager(rpc);
    this.element = element;
    this.rows = [];
    this.sortKey = null;
    this.sortOrder = 1;
    this.pollers = [];
    element.classList.add('notams-pane');
    element.innerHTML = `
      <form class="form-inline notam-form">
        <div class="form-group">
          <label for="notam-airport">Airport (ICAO)</label>
          <input type="text" id="notam-airport" class="form-control input-sm" maxlength="4" placeholder="KJFK" autocomplete="off">
        </div>
        <button type="submit" class="btn btn-primary btn-sm notam-update">Update</button>
        <span class="notam-status"></span>
      </form>
      <p class="notam-empty">Enter an airport's four-character ICAO code and press Update: its current NOTAMs (notices of closed runways, obstacles, works and the like) are listed here, and a click on one shows it in full.</p>
      <table class="table table-condensed table-striped table-hover notam-table"><thead><tr></tr></thead><tbody></tbody></table>
      <div class="modal fade notam-modal" tabindex="-1" role="dialog">
        <div class="modal-dialog modal-lg" role="document"><div class="modal-content">
          <div class="modal-header"><button type="button" class="close" data-dismiss="modal" title="Close">×</button><h4 class="modal-title"></h4></div>
          <div class="modal-body"><pre class="notam-full"></pre></div>
        </div></div>
      </div>`;
    this.input = element.querySelector('#notam-airport');
    this.status = element.querySelector('.notam-status');
    this.body = element.querySelector('tbody');
    this.empty = element.querySelector('.notam-empty');
    this.button = element.querySelector('.notam-update');
    this.input.value = setting('currentNotamIcao', '');
    element.querySelector('form').addEventListener('submit', (event) => {
      event.preventDefault();
      this.update();
    });
    const head = element.querySelector('thead tr');
    this.heads = NOTAM_COLUMNS.map(([key, title]) => {
      const th = head.appendChild(document.createElement('th'));
      th.textContent = title;
      th.className = 'sortable';
      th.addEventListener('click', () => this.sortBy(key));
      return th;
    });
    this.body.addEventListener('click', (event) => {
      const row = event.target.closest('tr');
      if (row && row.notam) this.showFull(row.notam);
    });
  }

  shown() {}

  hidden() {}

  update() {
    const airport = this.input.value.trim().toUpperCase();
    this.input.value = airport;
    if (!/^[0-9A-Z]{4}$/.test(airport)) {
      this.status.textContent = 'Enter the four-character ICAO code of an airport.';
      return;
    }
    saveSetting('currentNotamIcao', airport);
    this.rows = [];
    this.draw();
    this.button.disabled = true;
    this.status.textContent = `Asking for the NOTAMs of ${airport}…`;
    this.pager.fetch(
      airport,
      (notams, total) => {
        this.rows.push(...notams.map(notamRow));
        this.status.textContent = `${this.rows.length} of ${total} NOTAMs of ${airport}`;
        this.draw();
      },
      (error) => {
        this.button.disabled = false;
        if (error !== null) this.status.textContent = `${this.rows.length} NOTAMs of ${airport}; ${error}`;
        else if (this.rows.length === 0) this.status.textContent = `No NOTAMs of ${airport}`;
      },
    );
  }

  sortBy(key) {
    this.sortOrder = this.sortKey === key ? -this.sortOrder : 1;
    this.sortKey = key;
    this.draw();
  }

  draw() {
    NOTAM_COLUMNS.forEach(([key], i) => {
      this.heads[i].classList.toggle('sorted-asc', key === this.sortKey && this.sortOrder > 0);
      this.heads[i].classList.toggle('sorted-desc', key === this.sortKey && this.sortOrder < 0);
    });
    const rows = this.sortKey === null ? this.rows : sortNotamRows(this.rows, this.sortKey, this.sortOrder);
    const fragment = document.createDocumentFragment();
    for (const notam of rows) {
      const tr = fragment.appendChild(document.createElement('tr'));
      tr.notam = notam;
      for (const [key] of NOTAM_COLUMNS) {
        const td = tr.appendChild(document.createElement('td'));
        td.textContent = notamCellText(notam, key);
        td.className = `notam-${key}`;
      }
    }
    this.body.replaceChildren(fragment);
    this.empty.hidden = this.rows.length > 0;
  }

  showFull(notam) {
    const modal = this.element.querySelector('.notam-modal');
    modal.querySelector('.modal-title').textContent = [notam.location, notam.number].filter((v) => v !== '').join(' ');
    modal.querySelector('.notam-full').textContent = notam.full || notam.condition;
    globalThis.jQuery(modal).modal('show');
  }
}
