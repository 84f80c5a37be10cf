// The aircraft on the map, drawn on one canvas: each icon turned to its track, its stalk from
// zoom 12 on and its label rows, redrawn whole at every update, selection, label choice, move
// and zoom. A thousand aircraft cost the page one canvas instead of a thousand elements, each a
// layer of the browser's compositor. A click or the pointer is matched against the drawn icons.
// Owned by the MAP tab's MapView; runs on the page's only thread.

import { AircraftPictures, ICON_REACH, LABEL_COLOURS } from './aircraft-pictures.js';
import { aircraftAt, drawingOrder, symbolOf } from './aircraft-symbols.js';
import { isDrawn } from './format.js';

const STALK_LINE = '/img/stalk-line.png';
const STALK_CROSS = '/img/stalk-cross.png';
const STALK_CROSS_SIZE = 10;
// Beyond these the labels of an aircraft outside the canvas cannot reach into it.
const MAX_LABEL_WIDTH = 400;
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
    this.pictures = new AircraftPictures(() => this.draw());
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
    this.pictures.setColours(dark ? LABEL_COLOURS.dark : LABEL_COLOURS.light);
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

  draw() {
    const ctx = this.canvas._ctx;
    if (!ctx) return;
    const ratio = window.devicePixelRatio || 1;
    const bounds = this.canvas._bounds;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    // From here on the canvas speaks the map's layer pixels.
    ctx.setTransform(ratio, 0, 0, ratio, -bounds.min.x * ratio, -bounds.min.y * ratio);
    const line = this.pictures.image(STALK_LINE);
    const cross = this.pictures.image(STALK_CROSS);
    const stalk = line && ctx.createPattern(line, 'repeat');
    for (const s of this.symbols) {
      const top = s.y - s.lift;
      // Out of the canvas: not even its labels reach in.
      if (s.x + ICON_REACH + MAX_LABEL_WIDTH < bounds.min.x || s.x - ICON_REACH > bounds.max.x) continue;
      if (s.y + ICON_REACH + MAX_LABEL_HEIGHT < bounds.min.y || top - ICON_REACH > bounds.max.y) continue;
      if (s.lift > 0 && stalk && cross) {
        ctx.fillStyle = stalk;
        ctx.fillRect(s.x - 1, top, 2, s.lift);
        ctx.drawImage(cross, s.x - STALK_CROSS_SIZE / 2, s.y - STALK_CROSS_SIZE / 2);
      }
      const { image } = this.pictures.pictureOf(s, ratio);
      ctx.drawImage(image, s.x - ICON_REACH, top - ICON_REACH, image.width / ratio, image.height / ratio);
    }
    // Aircraft no longer drawn let go of their pictures.
    if (this.pictures.kept.size > this.symbols.length) this.pictures.keepOnly(new Set(this.symbols.map((s) => s.icao)));
  }
}
