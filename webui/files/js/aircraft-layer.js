// The aircraft on the map, drawn on one canvas: each icon turned to its track, its stalk from
// zoom 12 on and its label rows, redrawn whole at every update, selection, label choice, move
// and zoom. A thousand aircraft cost the page one canvas instead of a thousand elements, each a
// layer of the browser's compositor. A click or the pointer is matched against the drawn icons.
// Owned by the MAP tab's MapView; runs on the page's only thread.

import { LABEL_COLOURS, LabelPages, OUTLINE_WIDTH } from './label-pages.js';
import { ICON_SIZE, LABEL_OFFSET, aircraftAt, drawingOrder, symbolOf } from './aircraft-symbols.js';
import { isDrawn } from './format.js';

const STALK_LINE = '/img/stalk-line.png';
const STALK_CROSS = '/img/stalk-cross.png';
const STALK_CROSS_SIZE = 10;
// Half the side of the square that holds an icon at any turn; beyond these the labels of an
// aircraft outside the canvas cannot reach into it.
const ICON_REACH = Math.ceil((ICON_SIZE * Math.SQRT2) / 2);
const MAX_LABEL_WIDTH = 200;
const MAX_LABEL_HEIGHT = 80;

// A Leaflet renderer (the base of its own vector canvas) holding one canvas over the view and a
// margin, moved and scaled with the map while it zooms; 'update' tells that it was laid anew.
const AircraftCanvas = L.Renderer.extend({
  _initContainer() {
    this._container = document.createElement('canvas');
    this._container.className = 'aircraft-canvas';
    this._ctx = this._container.getContext('2d');
  },

  _destroyContainer() {
    this._container.remove();
    delete this._ctx;
    delete this._container;
  },

  _update() {
    if (this._map._animatingZoom && this._bounds) return;
    L.Renderer.prototype._update.call(this);
    const size = this._bounds.getSize();
    const ratio = window.devicePixelRatio || 1;
    L.DomUtil.setPosition(this._container, this._bounds.min);
    this._container.width = Math.round(size.x * ratio);
    this._container.height = Math.round(size.y * ratio);
    this._container.style.width = `${size.x}px`;
    this._container.style.height = `${size.y}px`;
    this.fire('update');
  },
});

export class AircraftLayer {
  // onSelect(icao) runs when an aircraft's icon is clicked; a click elsewhere gives null.
  constructor(map, onSelect) {
    this.map = map;
    this.flights = new Map();
    this.labelChoices = [];
    this.selected = null;
    this.symbols = []; // in drawing order, positions in the map's layer pixels
    this.images = new Map(); // address -> image
    this.labels = new LabelPages();
    this.pointing = false;
    map.createPane('aircraft').style.zIndex = 610;
    this.canvas = new AircraftCanvas({ pane: 'aircraft' });
    this.canvas.on('update', () => this.update(this.flights));
    this.canvas.addTo(map);
    map.on('click', (event) => onSelect(aircraftAt(this.symbols, event.layerPoint.x, event.layerPoint.y)));
    map.on('mousemove', (event) => this.point(event.layerPoint));
    map.on('mouseout', () => this.point(null));
  }

  // Places and draws the aircraft of the table that the map shows.
  update(flights) {
    this.flights = flights;
    if (!this.canvas._ctx) return;
    const zoom = this.map.getZoom();
    const symbols = [];
    for (const record of flights.values()) {
      if (!isDrawn(record)) continue;
      const pixel = this.map.latLngToLayerPoint([record.lat, record.lon]);
      symbols.push(symbolOf(record, pixel, zoom, record.icao === this.selected, this.labelChoices));
    }
    this.symbols = drawingOrder(symbols);
    this.draw();
  }

  setLabels(choices) {
    this.labelChoices = choices;
    this.update(this.flights);
  }

  select(icao) {
    this.selected = icao;
    this.update(this.flights);
  }

  // Dark maps take light labels.
  setDark(dark) {
    this.labels.setColours(dark ? LABEL_COLOURS.dark : LABEL_COLOURS.light);
    this.draw();
  }

  // The pointer over an icon shows that it can be clicked.
  point(layerPoint) {
    const pointing = layerPoint !== null && aircraftAt(this.symbols, layerPoint.x, layerPoint.y) !== null;
    if (pointing === this.pointing) return;
    this.pointing = pointing;
    this.map.getContainer().classList.toggle('pointing-at-aircraft', pointing);
  }

  // What the canvas shows, for the page's tests and tools: [{icao, x, y (the icon's centre in
  // the page's pixels), icon, labels}] in drawing order.
  drawn() {
    const origin = this.map.getContainer().getBoundingClientRect();
    return this.symbols.map((s) => {
      const point = this.map.layerPointToContainerPoint([s.x, s.y - s.lift]);
      return { icao: s.icao, x: origin.left + point.x, y: origin.top + point.y, icon: s.icon, labels: s.labels };
    });
  }

  // An image once loaded (null until then: the canvas is drawn again when it comes).
  image(src) {
    let image = this.images.get(src);
    if (image === undefined) {
      image = new Image();
      image.onload = () => this.draw();
      image.src = src;
      this.images.set(src, image);
    }
    return image.complete && image.naturalWidth > 0 ? image : null;
  }

  draw() {
    const ctx = this.canvas._ctx;
    if (!ctx) return;
    const ratio = window.devicePixelRatio || 1;
    const bounds = this.canvas._bounds;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    // From here on the canvas speaks the map's layer pixels.
    const toLayer = () => ctx.setTransform(ratio, 0, 0, ratio, -bounds.min.x * ratio, -bounds.min.y * ratio);
    toLayer();
    const line = this.image(STALK_LINE);
    const cross = this.image(STALK_CROSS);
    const stalk = line && ctx.createPattern(line, 'repeat');
    const rows = this.labelChoices.length;
    // Out of the canvas: not even its labels reach in.
    const inside = this.symbols.filter(
      (s) =>
        s.x + ICON_REACH + MAX_LABEL_WIDTH >= bounds.min.x &&
        s.x - ICON_REACH <= bounds.max.x &&
        s.y + ICON_REACH + MAX_LABEL_HEIGHT >= bounds.min.y &&
        s.y - s.lift - ICON_REACH <= bounds.max.y,
    );
    // Every label written before any is drawn: a page drawn from and then written to is copied.
    const labels = inside.map((s) => (s.labels.length > 0 ? this.labels.labelsOf(s, rows, ratio) : null));
    inside.forEach((s, i) => {
      const top = s.y - s.lift;
      if (s.lift > 0 && stalk && cross) {
        ctx.fillStyle = stalk;
        ctx.fillRect(s.x - 1, top, 2, s.lift);
        ctx.drawImage(cross, s.x - STALK_CROSS_SIZE / 2, s.y - STALK_CROSS_SIZE / 2);
      }
      const icon = this.image(s.icon);
      if (icon) {
        const angle = (s.turn * Math.PI) / 180;
        const cos = Math.cos(angle) * ratio;
        const sin = Math.sin(angle) * ratio;
        ctx.setTransform(cos, sin, -sin, cos, (s.x - bounds.min.x) * ratio, (top - bounds.min.y) * ratio);
        ctx.drawImage(icon, -ICON_SIZE / 2, -ICON_SIZE / 2, ICON_SIZE, ICON_SIZE);
        toLayer();
      }
      const slot = labels[i];
      if (slot !== null) {
        const left = s.x + LABEL_OFFSET.x - OUTLINE_WIDTH;
        const labelsTop = top + LABEL_OFFSET.y - OUTLINE_WIDTH;
        ctx.drawImage(slot.canvas, slot.x, slot.y, slot.width, slot.height, left, labelsTop, slot.width / ratio, slot.height / ratio);
      }
    });
    // Aircraft no longer drawn let go of their labels' slots.
    if (this.labels.slots.size > this.symbols.length) this.labels.keepOnly(new Set(this.symbols.map((s) => s.icao)));
  }
}
