// The flight graph: the selected aircraft's altitude and ground speed over time, in a panel at
// the bottom of the map, opened from the information panel. While it is open (and the map is
// shown) the aircraft's "track" is asked for every 5 s from the last "epoch" received, and the
// chart's data are changed in place, the altitude thinned to 60 and the ground speed to 80 per
// cent of their points. Uses the global echarts of the chart library the page loads.

import { ALTITUDE_SHARE, FlightGraphData, SPEED_SHARE, altitudeText, downSample } from './flight-graph-data.js';
import { Poller } from './poller.js';

function timeText(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// The time axis's labels by the unit their tick falls on: the hour and minute, with the seconds
// for a tick between whole minutes.
const TIME_LABELS = {
  year: '{HH}:{mm}',
  month: '{HH}:{mm}',
  day: '{HH}:{mm}',
  hour: '{HH}:{mm}',
  minute: '{HH}:{mm}',
  second: '{HH}:{mm}:{ss}',
};

export class FlightGraph {
  // container: the element the panel is added to; info: the information panel that gets the
  // button; fstate: the aircraft table with the selection.
  constructor(rpc, fstate, container, info) {
    this.rpc = rpc;
    this.fstate = fstate;
    this.data = null;
    this.chart = null;
    this.mapShown = false;
    this.open = false;
    this.pending = false;
    const panel = container.appendChild(document.createElement('div'));
    panel.className = 'map-panel flight-graph';
    panel.id = 'flight-graph';
    panel.hidden = true;
    const close = panel.appendChild(document.createElement('button'));
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.title = 'Close';
    close.addEventListener('click', () => this.close());
    this.title = panel.appendChild(document.createElement('h4'));
    this.note = panel.appendChild(document.createElement('span'));
    this.note.className = 'flight-graph-note';
    this.plot = panel.appendChild(document.createElement('div'));
    this.plot.className = 'flight-graph-chart';
    this.panel = panel;

    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-default btn-xs flight-graph-open';
    button.textContent = 'Flight graph';
    button.title = 'Altitude and speed over time';
    button.addEventListener('click', () => this.openFor(this.fstate.selected));
    info.insertBefore(button, info.children[1] ?? null);

    this.poller = new Poller(5000, () => this.ask());
    fstate.onUpdate(() => this.follow());
    window.addEventListener('resize', () => this.chart?.resize());
  }

  openFor(icao) {
    if (icao === null) return;
    if (this.chart === null) this.makeChart();
    this.data = new FlightGraphData(icao);
    this.open = true;
    this.panel.hidden = false;
    this.note.textContent = '';
    this.showTitle();
    this.draw();
    this.chart.resize();
    this.poller.stop();
    if (this.mapShown) this.poller.start();
  }

  close() {
    this.open = false;
    this.panel.hidden = true;
    this.poller.stop();
    this.data = null;
  }

  // The map tab's showing and hiding.
  shown() {
    this.mapShown = true;
    if (this.open) {
      this.chart.resize();
      this.poller.start();
    }
  }

  hidden() {
    this.mapShown = false;
    this.poller.stop();
  }

  // The graph follows the selection: another aircraft starts it over; none, or one that has left
  // the table or is no longer shown (its panel has closed), closes it.
  follow() {
    if (!this.open) return;
    const selected = this.fstate.selected;
    const record = selected === null ? undefined : this.fstate.flights.get(selected);
    if (record === undefined || record.isHide) this.close();
    else if (selected !== this.data.icao) this.openFor(selected);
    else this.showTitle();
  }

  showTitle() {
    const record = this.fstate.flights.get(this.data.icao);
    const callsign = record?.callsign === undefined ? '' : String(record.callsign);
    this.title.textContent = `Flight graph: ${[this.data.icao, callsign].filter((v) => v !== '').join(' · ')}`;
  }

  ask() {
    if (this.pending || this.data === null) return;
    const data = this.data;
    this.pending = true;
    this.rpc(
      'getStats',
      { statsType: 'track', icao: data.icao, tid: data.epoch },
      (reply) => {
        this.pending = false;
        if (data !== this.data) return;
        if (!data.merge(reply.stats)) {
          this.note.textContent = 'The aircraft is no longer heard.';
          return;
        }
        this.note.textContent = data.altitude.length + data.speed.length === 0 ? 'No track points yet.' : '';
        this.draw();
      },
      () => {
        this.pending = false;
      },
    );
  }

  makeChart() {
    this.chart = globalThis.echarts.init(this.plot);
    this.chart.setOption({
      animation: false,
      grid: { left: 64, right: 56, top: 30, bottom: 28 },
      legend: { top: 0, data: ['altitude', 'ground speed'] },
      tooltip: {
        trigger: 'axis',
        formatter: (items) => {
          const lines = [timeText(items[0].value[0])];
          for (const item of items) {
            const v = item.value[1];
            lines.push(`${item.marker}${item.seriesName}: ${item.seriesIndex === 0 ? altitudeText(v) : `${v} kt`}`);
          }
          return lines.join('<br>');
        },
      },
      // A minute around the points, so that a track of one point is not spread over days. The
      // seconds show only at ticks between whole minutes, and labels that would overlap on a
      // narrow graph are left out.
      xAxis: {
        type: 'time',
        min: (range) => range.min - 30000,
        max: (range) => range.max + 30000,
        axisLabel: { hideOverlap: true, formatter: TIME_LABELS },
      },
      yAxis: [
        { type: 'value', name: 'altitude', min: 0, axisLabel: { formatter: (v) => altitudeText(v) } },
        { type: 'value', name: 'kt', min: 0, splitLine: { show: false } },
      ],
      series: [
        {
          type: 'line',
          name: 'altitude',
          symbolSize: 5,
          itemStyle: { color: '#2fa4e7' },
          areaStyle: { opacity: 0.15 },
          data: [],
        },
        {
          type: 'line',
          name: 'ground speed',
          yAxisIndex: 1,
          symbolSize: 5,
          itemStyle: { color: '#f0ad4e' },
          data: [],
          markLine: { symbol: 'none', silent: true, data: [] },
        },
      ],
    });
  }

  draw() {
    const takeOff = this.data.takeOff;
    this.chart.setOption({
      series: [
        { data: downSample(this.data.altitude, ALTITUDE_SHARE) },
        {
          data: downSample(this.data.speed, SPEED_SHARE),
          markLine: { data: takeOff ? [{ xAxis: takeOff.ms, label: { formatter: 'take-off' }, lineStyle: { color: '#5cb85c' } }] : [] },
        },
      ],
    });
  }
}
