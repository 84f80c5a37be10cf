// METAR and TAF of the airport chosen in the map settings, in the map's corner: the METAR asked
// for at once and every 180 s, the TAF every 3600 s; a click on the METAR opens its report line
// decoded into plain words (or the line as it came, with a note, when it cannot be read), which
// an open one keeps following as newer reports come. The TAF page's HTML is read with DOMParser
// into an inert document (no script runs, nothing is fetched) and only the text of its rows whose
// first cell says "Text:" is kept. Everything is shown as text.

import { metarDisplay, metarReport, tafPageSource, tafReports } from './format.js';
import { metarDecoded } from './metar-text.js';
import { Poller } from './poller.js';

// The report texts of the TAF page: the second cell of each row whose first cell holds "Text:".
export function tafTexts(html, parser = new DOMParser()) {
  const page = parser.parseFromString(tafPageSource(html), 'text/html');
  const rows = [...page.querySelectorAll('tr')].map((row) => [...row.querySelectorAll('td, th')].map((cell) => cell.textContent));
  return tafReports(rows);
}

export class WeatherCorner {
  constructor(rpc, element) {
    this.rpc = rpc;
    this.element = element;
    this.airport = '';
    this.showMetar = true;
    this.showTaf = true;
    this.metar = element.appendChild(document.createElement('div'));
    this.metar.className = 'metar';
    this.metar.title = 'Click for the report in words';
    this.metarDetail = element.appendChild(document.createElement('div'));
    this.metarDetail.className = 'metar-detail';
    this.metarDetail.hidden = true;
    this.taf = element.appendChild(document.createElement('div'));
    this.taf.className = 'taf';
    this.metar.addEventListener('click', () => {
      this.metarDetail.hidden = !this.metarDetail.hidden;
    });
    this.pollers = [new Poller(180000, () => this.askMetar()), new Poller(3600000, () => this.askTaf())];
  }

  configure(airport, showMetar, showTaf) {
    this.airport = String(airport || '').trim().toUpperCase();
    this.showMetar = showMetar;
    this.showTaf = showTaf;
    this.metar.textContent = '';
    this.metarDetail.textContent = '';
    this.taf.textContent = '';
    this.metarDetail.hidden = true;
    this.element.hidden = this.airport === '';
  }

  valid() {
    return /^[0-9A-Z]{4}$/.test(this.airport);
  }

  askMetar() {
    if (!this.valid() || !this.showMetar) return;
    const airport = this.airport;
    this.rpc('api', { api: 'metar', q: airport }, (reply) => {
      if (airport !== this.airport) return;
      // The words follow every report, so that an open one shows the newest.
      const text = String(reply.data ?? '');
      this.metar.textContent = metarDisplay(text);
      this.metarDetail.textContent = metarDecoded(metarReport(text)).lines.join('\n');
    });
  }

  askTaf() {
    if (!this.valid() || !this.showTaf) return;
    const airport = this.airport;
    this.rpc('api', { api: 'taf', q: airport }, (reply) => {
      if (airport !== this.airport) return;
      this.taf.textContent = tafTexts(reply.data ?? '').join('\n');
    });
  }
}
