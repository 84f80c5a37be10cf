// The application: the menu bar (version, aircraft counts, UTC and local time, page title), the
// tabs with their pollers (a tab's pollers run while it is shown; the aircraft table while
// FLIGHTS or MAP is), and the counters poller that always runs.

import { ChartsView } from './charts-view.js';
import { FlightGraph } from './flight-graph.js';
import { FlightList } from './flight-list.js';
import { FState } from './flight-state.js';
import { LogView } from './log-view.js';
import { MapView } from './map-view.js';
import { NotamsView } from './notams-view.js';
import { Poller } from './poller.js';
import { saveSetting, setting } from './settings.js';
import { StatsView } from './stats-view.js';

const DEFAULT_TAB = 'MAP';

function two(n) {
  return String(n).padStart(2, '0');
}

function clockText(date, utc) {
  const [h, m, s] = utc
    ? [date.getUTCHours(), date.getUTCMinutes(), date.getUTCSeconds()]
    : [date.getHours(), date.getMinutes(), date.getSeconds()];
  return `${two(h)}:${two(m)}:${two(s)}`;
}

export class Application {
  constructor(rpc, page = document) {
    this.rpc = rpc;
    this.page = page;
    const element = (id) => page.getElementById(id);
    this.fstate = new FState(rpc);
    this.flightPoller = new Poller(1000, () => this.fstate.poll());
    this.map = new MapView(rpc, this.fstate, {
      map: element('map'),
      pointer: element('map-pointer'),
      info: element('map-info'),
      weather: element('map-weather'),
      settings: element('map-settings'),
    });
    this.list = new FlightList(element('flights-table'), (icao) => {
      this.showTab('MAP');
      this.map.select(icao, true);
    });
    this.fstate.onUpdate((flights, metric) => {
      if (this.current === 'FLIGHTS') this.list.update(flights, metric);
    });
    this.log = new LogView(rpc, element('log-lines'));
    this.graph = new FlightGraph(rpc, this.fstate, page.querySelector('[data-pane="MAP"]'), element('map-info'));
    this.stats = new StatsView(rpc, element('stats'));
    this.charts = new ChartsView(rpc, element('charts'));
    this.notams = new NotamsView(rpc, element('notams'));
    const view = (v) => ({ pollers: v.pollers, shown: () => v.shown(), hidden: () => v.hidden() });
    // Tab name -> {pollers, shown(), hidden()}.
    const nothing = () => {};
    this.tabs = {
      FLIGHTS: {
        pollers: [this.flightPoller],
        shown: () => this.list.update(this.fstate.flights, this.map.metric),
        hidden: nothing,
      },
      MAP: {
        pollers: [this.flightPoller, ...this.map.pollers],
        shown: () => {
          this.map.shown();
          this.graph.shown();
        },
        hidden: () => {
          this.map.hidden();
          this.graph.hidden();
        },
      },
      LOG: { pollers: this.log.pollers, shown: nothing, hidden: nothing },
      CHARTS: view(this.charts),
      STATS: view(this.stats),
      NOTAMS: view(this.notams),
    };
    this.current = null;
    this.counters = new Poller(1000, () => this.askCounters());
    this.clock = new Poller(1000, () => this.showTime());
  }

  start() {
    for (const link of this.page.querySelectorAll('[data-tab]')) {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        this.showTab(link.dataset.tab);
        // On a narrow window the menu folds away again once a tab is chosen.
        const menu = link.closest('.navbar-collapse.in');
        if (menu !== null) globalThis.jQuery(menu).collapse('hide');
      });
    }
    this.counters.start();
    this.clock.start();
    const last = setting('prevActiveTab', DEFAULT_TAB);
    this.showTab(Object.hasOwn(this.tabs, last) ? last : DEFAULT_TAB);
    this.rpc('getStats', { statsType: 'ver' }, (reply) => {
      this.page.getElementById('version').textContent = String(reply.stats?.version ?? '');
    });
  }

  showTab(name) {
    if (name === this.current || !Object.hasOwn(this.tabs, name)) return;
    const previous = this.current === null ? null : this.tabs[this.current];
    const next = this.tabs[name];
    if (previous) {
      previous.pollers.filter((p) => !next.pollers.includes(p)).forEach((p) => p.stop());
      previous.hidden();
    }
    this.current = name;
    saveSetting('prevActiveTab', name);
    for (const pane of this.page.querySelectorAll('.tab-pane')) pane.classList.toggle('active', pane.dataset.pane === name);
    for (const link of this.page.querySelectorAll('[data-tab]')) {
      link.closest('li').classList.toggle('active', link.dataset.tab === name);
    }
    const menu = this.page.querySelector('[data-tab="' + name + '"]')?.closest('.dropdown');
    for (const dropdown of this.page.querySelectorAll('.navbar .dropdown')) dropdown.classList.toggle('active', dropdown === menu);
    next.shown();
    next.pollers.forEach((p) => p.start());
  }

  askCounters() {
    const asked = performance.now();
    this.rpc('getStats', { statsType: 'counters' }, (reply) => {
      const counters = reply.stats?.counters;
      if (counters === null || typeof counters !== 'object') return;
      const count = (name) => Number(counters[name]) || 0;
      const adsb = count('FLIGHTS_ADSB');
      const modes = count('FLIGHTS_MODES');
      const mlat = count('FLIGHTS_MLAT');
      this.page.getElementById('count-adsb').textContent = String(adsb);
      this.page.getElementById('count-modes').textContent = String(modes);
      this.page.getElementById('count-mlat').textContent = String(mlat);
      this.page.getElementById('count-mlat-item').hidden = mlat <= 0;
      this.page.title = `Vantrel (${adsb + modes + mlat})`;
      this.map.setPlaces(counters, reply.stats.additionalPoints);
      this.stats.setCounters(counters);
      this.charts.setCounters(counters, asked);
    });
  }

  showTime() {
    const now = new Date();
    this.page.getElementById('time-utc').textContent = clockText(now, true);
    this.page.getElementById('time-local').textContent = clockText(now, false);
  }
}
