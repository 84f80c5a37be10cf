// The CHARTS tab: the message and byte rate gauges (from the counters poller of the
// application), the range histogram, the messages per hour of day and the coverage pattern
// (drawn only once the receiver's position is known), the seven-day heat maps of positions and
// aircraft, and the month tables; the "chart" reply is asked for every 60 s while the tab is
// shown. The charts are made once, on the first showing, and later replies change their data in
// place. Uses the global echarts of the chart library the page loads.

import {
  BYTE_RATE_STEP,
  MESSAGE_RATE_STEP,
  POLAR_RINGS,
  POLAR_SECTORS,
  RateMeter,
  distancePoints,
  gaugeMax,
  heatmapCells,
  hourSeries,
  localSecondsNow,
  monthRows,
  polarPattern,
  receiverPosition,
  ringBounds,
  ringWidth,
  sectorText,
} from './chart-data.js';
import { Poller } from './poller.js';
import { asObject, countText } from './statistics.js';

const BLUE = '#2fa4e7';
const ORANGE = '#f0ad4e';
const HEAT = ['#f7fbff', '#c6dbef', '#6baed6', '#2171b5', '#08306b'];
// Room in pixels that the coverage disc leaves at its sides for the bearings' labels.
const BEARING_LABEL_ROOM = 40;

// The colour of a share 0..1 of the highest count, from pale to dark blue.
function heatColour(share) {
  if (!(share > 0)) return 'rgba(0,0,0,0.04)';
  const position = Math.min(1, share) * (HEAT.length - 1);
  const i = Math.min(HEAT.length - 2, Math.floor(position));
  const f = position - i;
  const parse = (c) => [1, 3, 5].map((k) => parseInt(c.slice(k, k + 2), 16));
  const [a, b] = [parse(HEAT[i]), parse(HEAT[i + 1])];
  return `rgb(${a.map((v, k) => Math.round(v + (b[k] - v) * f)).join(',')})`;
}

// A scale label: 1200 as 1.2k, 150000 as 150k.
function shortNumber(v) {
  if (v >= 1e6) return `${+(v / 1e6).toFixed(1)}M`;
  if (v >= 1000) return `${+(v / 1000).toFixed(1)}k`;
  return String(v);
}

function gaugeOption(title) {
  return {
    series: [
      {
        type: 'gauge',
        min: 0,
        max: 100,
        radius: '92%',
        center: ['50%', '58%'],
        splitNumber: 5,
        progress: { show: true, width: 12, itemStyle: { color: BLUE } },
        axisLine: { lineStyle: { width: 12 } },
        axisTick: { distance: -18, length: 4 },
        splitLine: { distance: -20, length: 10 },
        axisLabel: { distance: 22, fontSize: 10, color: '#666', formatter: shortNumber },
        pointer: { width: 4, itemStyle: { color: '#555' } },
        anchor: { show: true, size: 10, itemStyle: { color: '#555' } },
        title: { show: true, offsetCenter: [0, '78%'], fontSize: 12, color: '#555' },
        detail: { valueAnimation: false, offsetCenter: [0, '42%'], fontSize: 18, formatter: (v) => countText(v) },
        data: [{ value: 0, name: title }],
      },
    ],
  };
}

export class ChartsView {
  // element: the tab's pane (filled here).
  constructor(rpc, element) {
    this.rpc = rpc;
    this.element = element;
    this.active = false;
    this.charts = null;
    this.metric = false;
    this.receiver = null;
    this.messageRate = new RateMeter();
    this.byteRate = new RateMeter();
    this.lastReply = null;
    element.classList.add('charts-pane');
    element.innerHTML = `
      <div class="charts-grid">
        <div class="chart-card gauge-card"><h4>Messages per second</h4><div class="chart" data-chart="messages"></div></div>
        <div class="chart-card gauge-card"><h4>Output bytes per second</h4><div class="chart" data-chart="bytes"></div></div>
      </div>
      <p class="charts-no-location">The range, hourly and coverage charts appear once the receiver's position is known (the <code>--location</code> option).</p>
      <div class="charts-grid charts-located" hidden>
        <div class="chart-card"><h4 class="distance-title">Positions by range</h4><div class="chart" data-chart="distance"></div></div>
        <div class="chart-card"><h4>Messages per hour of day</h4><div class="chart" data-chart="hours"></div></div>
        <div class="chart-card polar-card"><h4 class="polar-title">Coverage</h4><p class="chart-caption">Positions per 10° sector and ring (darker: more); red: the farthest position of each sector.</p><div class="chart" data-chart="polar"></div></div>
      </div>
      <div class="charts-grid">
        <div class="chart-card wide"><h4>Positions per hour, last 7 days</h4><div class="chart heatmap" data-chart="heatPositions"></div></div>
        <div class="chart-card wide"><h4>Aircraft per hour, last 7 days</h4><div class="chart heatmap" data-chart="heatAircraft"></div></div>
      </div>
      <div class="charts-grid">
        <div class="chart-card month-card"><h4>Messages this month</h4><table class="table table-condensed table-striped month-table" data-month="msgs"></table></div>
        <div class="chart-card month-card"><h4>Aircraft this month</h4><table class="table table-condensed table-striped month-table" data-month="aircrafts"></table></div>
      </div>`;
    this.located = element.querySelector('.charts-located');
    this.noLocation = element.querySelector('.charts-no-location');
    this.pollers = [new Poller(60000, () => this.askCharts())];
    this.resize = () => {
      if (this.charts === null) return;
      Object.values(this.charts).forEach((chart) => chart.resize());
      this.fitPolar();
    };
    window.addEventListener('resize', this.resize);
  }

  shown() {
    this.active = true;
    if (this.charts === null) this.makeCharts();
    this.showLocated();
    this.resize();
    this.showRates();
  }

  hidden() {
    this.active = false;
  }

  // Every counters reply of the application's poller, with when it was asked for
  // (performance.now()). The server reads its counters as the request arrives, so the rates go
  // by when the requests were sent: a reply handled late, just before the next one, would
  // otherwise look like a burst.
  setCounters(counters, askedMs) {
    const c = asObject(counters);
    this.messageRate.add(c.TOTAL_MSG ?? 0, askedMs);
    this.byteRate.add(c.OUTPUT_BYTES ?? 0, askedMs);
    const receiver = receiverPosition(c);
    const known = this.receiver !== null;
    this.receiver = receiver;
    if (this.active) {
      if (known !== (receiver !== null)) {
        this.showLocated();
        if (receiver !== null && this.lastReply !== null) this.drawLocated(this.lastReply);
      }
      this.showRates();
    }
  }

  chart(name) {
    return this.charts[name];
  }

  makeCharts() {
    this.charts = {};
    for (const div of this.element.querySelectorAll('[data-chart]')) this.charts[div.dataset.chart] = globalThis.echarts.init(div);
    this.chart('messages').setOption(gaugeOption('messages/s'));
    this.chart('bytes').setOption(gaugeOption('bytes/s'));
    const grid = { left: 56, right: 16, top: 28, bottom: 36 };
    const tooltip = { trigger: 'axis' };
    this.chart('distance').setOption({
      grid,
      tooltip,
      xAxis: { type: 'value', name: 'nmi', nameLocation: 'end', min: 0 },
      yAxis: { type: 'value', name: 'positions' },
      series: [{ type: 'bar', name: 'positions', barMaxWidth: 6, itemStyle: { color: BLUE }, data: [] }],
    });
    const hours = Array.from({ length: 24 }, (_, h) => String(h).padStart(2, '0'));
    this.chart('hours').setOption({
      grid: { ...grid, right: 56 },
      tooltip,
      legend: { top: 0, data: ['messages', 'positions'] },
      xAxis: { type: 'category', data: hours },
      yAxis: [{ type: 'value', name: '' }, { type: 'value', name: '', splitLine: { show: false } }],
      series: [
        { type: 'bar', name: 'messages', itemStyle: { color: BLUE }, data: [] },
        { type: 'line', name: 'positions', yAxisIndex: 1, smooth: true, itemStyle: { color: ORANGE }, data: [] },
      ],
    });
    const sectors = Array.from({ length: POLAR_SECTORS }, (_, s) => `${s * 10}°`);
    // The sectors are centred on their bearings, so the pattern's angle axis starts half a sector
    // before north; the scale of ranges lies on a second, unturned polar of the same size, so
    // that it stands upright. Its labels are one a ring, outlined in white to stand out on the
    // pattern, and give way rather than overprint. The disc's radius follows the chart's size
    // (fitPolar).
    const disc = { center: ['50%', '52%'] };
    this.chart('polar').setOption({
      tooltip: { trigger: 'item' },
      polar: [disc, disc],
      angleAxis: [
        { type: 'category', data: sectors, startAngle: 90 + 5, clockwise: true, axisLabel: { interval: 2, fontSize: 10, margin: 12 } },
        { polarIndex: 1, type: 'value', min: 0, max: 360, startAngle: 90, show: false },
      ],
      radiusAxis: [
        { type: 'value', min: 0, max: 300, axisLine: { show: false }, axisTick: { show: false }, axisLabel: { show: false } },
        {
          polarIndex: 1,
          type: 'value',
          min: 0,
          max: 300,
          interval: 50,
          splitLine: { show: false },
          axisLabel: { fontSize: 10, hideOverlap: true, textBorderColor: '#fff', textBorderWidth: 2 },
          z: 10,
        },
      ],
      series: [
        ...Array.from({ length: POLAR_RINGS }, (_, ring) => ({
          type: 'bar',
          coordinateSystem: 'polar',
          stack: 'rings',
          barCategoryGap: 0,
          name: `ring ${ring}`,
          data: [],
        })),
        {
          type: 'scatter',
          coordinateSystem: 'polar',
          name: 'farthest',
          symbolSize: 5,
          itemStyle: { color: '#d9534f' },
          data: [],
        },
      ],
    });
    const heatmap = (name) => ({
      tooltip: { position: 'top' },
      grid: { left: 78, right: 16, top: 8, bottom: 58 },
      xAxis: { type: 'category', data: hours, splitArea: { show: true } },
      yAxis: { type: 'category', data: [], splitArea: { show: true } },
      visualMap: { min: 0, max: 1, calculable: false, orient: 'horizontal', left: 'center', bottom: 0, itemHeight: 120, inRange: { color: HEAT } },
      series: [{ type: 'heatmap', name, data: [], label: { show: false }, emphasis: { itemStyle: { borderColor: '#333', borderWidth: 1 } } }],
    });
    this.chart('heatPositions').setOption(heatmap('positions'));
    this.chart('heatAircraft').setOption(heatmap('aircraft'));
  }

  showLocated() {
    this.located.hidden = this.receiver === null;
    this.noLocation.hidden = this.receiver !== null;
    if (this.receiver !== null && this.charts !== null) {
      ['distance', 'hours', 'polar'].forEach((n) => this.chart(n).resize());
      this.fitPolar();
    }
  }

  // The coverage disc takes 80 per cent of the chart's half width or height, and less on a narrow
  // chart, so that the bearings' labels at its sides stay inside the chart.
  fitPolar() {
    const chart = this.chart('polar');
    const width = chart.getWidth();
    const radius = Math.max(0, Math.min((0.8 * Math.min(width, chart.getHeight())) / 2, width / 2 - BEARING_LABEL_ROOM));
    chart.setOption({ polar: [{ radius }, { radius }] });
  }

  showRates() {
    if (this.charts === null) return;
    const show = (chart, meter, step, unit) =>
      chart.setOption({
        series: [{ max: gaugeMax(meter.peak, step), data: [{ value: Math.round(meter.rate), name: unit }] }],
      });
    show(this.chart('messages'), this.messageRate, MESSAGE_RATE_STEP, 'messages/s');
    show(this.chart('bytes'), this.byteRate, BYTE_RATE_STEP, 'bytes/s');
  }

  askCharts() {
    this.rpc('getStats', { statsType: 'chart' }, (reply) => {
      const stats = asObject(reply.stats);
      this.lastReply = stats;
      if (this.charts === null) return;
      if (this.receiver !== null) this.drawLocated(stats);
      this.drawHeatmaps(stats.hourly);
      this.fillMonth(asObject(stats.month));
    });
  }

  drawLocated(stats) {
    this.metric = stats.M === true || stats.M === 'true';
    const unit = this.metric ? 'km' : 'nmi';
    const distances = distancePoints(stats.distances);
    this.chart('distance').setOption({ xAxis: { name: unit }, series: [{ data: distances }] });
    const hours = hourSeries(stats.hours);
    this.chart('hours').setOption({ series: [{ data: hours.msgs }, { data: hours.positions }] });
    const { counts, ranges } = polarPattern(stats.polar);
    const width = ringWidth(this.metric);
    const bounds = ringBounds(this.metric);
    const highest = Math.max(1, ...counts.flat());
    // The pattern is drawn out to the end of the farthest ring heard, or to the next whole ring's
    // width beyond the farthest range; a ring that reaches beyond is cut there.
    const farthest = Math.max(...ranges, ...counts.map((sectors, ring) => (sectors.some((c) => c > 0) ? bounds[ring][1] : 0)));
    const top = Math.max(1, Math.ceil(farthest / width)) * width;
    this.chart('polar').setOption({
      radiusAxis: [
        { max: top, interval: width },
        { max: top, interval: width, axisLabel: { formatter: (v) => (v === top ? `${v} ${unit}` : String(v)) } },
      ],
      series: [
        ...counts.map((sectors, ring) => ({
          data: sectors.map((count, sector) => ({
            value: Math.max(0, Math.min(bounds[ring][1], top) - bounds[ring][0]),
            name: `${sectorText(sector)}, ${bounds[ring][0]}–${bounds[ring][1]} ${unit}: ${countText(count)} positions`,
            itemStyle: { color: heatColour(Math.log1p(count) / Math.log1p(highest)) },
          })),
          tooltip: { formatter: (p) => p.name },
        })),
        {
          data: ranges.map((range, sector) => ({ value: [range, sector], name: `${sectorText(sector)}: farthest ${range.toFixed(1)} ${unit}` })),
          tooltip: { formatter: (p) => p.name },
        },
      ],
    });
  }

  drawHeatmaps(hourly) {
    const { days, positions, aircraft } = heatmapCells(hourly);
    const draw = (chart, cells, what) =>
      chart.setOption({
        yAxis: { data: days },
        visualMap: { max: Math.max(1, ...cells.map((c) => c[2])) },
        series: [{ data: cells, tooltip: { formatter: (p) => `${days[p.value[1]]} ${String(p.value[0]).padStart(2, '0')}:00 · ${countText(p.value[2])} ${what}` } }],
      });
    draw(this.chart('heatPositions'), positions, 'positions');
    draw(this.chart('heatAircraft'), aircraft, 'aircraft');
  }

  fillMonth(month) {
    const now = localSecondsNow();
    for (const table of this.element.querySelectorAll('[data-month]')) {
      const { rows, sums } = monthRows(month[table.dataset.month], now);
      const line = (tag, texts) => {
        const row = document.createElement('tr');
        texts.forEach((text, i) => {
          const c = row.appendChild(document.createElement(tag));
          c.textContent = text;
          if (i > 0) c.className = 'number';
        });
        return row;
      };
      const head = document.createElement('thead');
      head.appendChild(line('th', ['Day', 'ADS-B', 'MLAT', 'Mode S', 'Total']));
      const body = document.createElement('tbody');
      for (const r of rows.slice().reverse()) body.appendChild(line('td', [r.date, countText(r.adsb), countText(r.mlat), countText(r.modes), countText(r.total)]));
      const foot = document.createElement('tfoot');
      foot.appendChild(line('th', ['Month', countText(sums.adsb), countText(sums.mlat), countText(sums.modes), countText(sums.total)]));
      table.replaceChildren(head, body, foot);
    }
  }
}
