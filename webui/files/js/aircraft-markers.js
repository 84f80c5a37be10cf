// The aircraft on the map: one Leaflet marker per drawn aircraft, its icon turned to the track
// and its label rows below, changed in place every second (only what changed is written: a marker
// moves only when its position falls on another pixel). From zoom 12 a stalk of
// 10 + altitude / 450 pixels joins the icon to the position.

import { isDrawn, isGroundStation, labelText } from './format.js';

const STALK_ZOOM = 12;
const ICON_SIZE = 35;

function iconOf(record, selected) {
  if (isGroundStation(record)) return selected ? '/img/tower-selected.png' : '/img/tower.png';
  if (selected) return '/img/airplane-selected.png';
  return record.isMlat ? '/img/airplane-mlat.png' : '/img/airplane.png';
}

function stalkHeight(record, zoom) {
  if (zoom < STALK_ZOOM || record.onGround || typeof record.altitude !== 'number') return 0;
  return Math.round(10 + Math.max(0, record.altitude) / 450);
}

export class AircraftMarkers {
  // onSelect(icao) runs when an aircraft's icon is clicked.
  constructor(map, onSelect) {
    this.map = map;
    this.onSelect = onSelect;
    this.layer = L.layerGroup().addTo(map);
    this.markers = new Map();
    this.labelChoices = [];
    this.selected = null;
    map.on('zoomend viewreset', () => this.restalk());
  }

  newMarker(icao, record) {
    const root = document.createElement('div');
    const stalk = root.appendChild(document.createElement('div'));
    stalk.className = 'aircraft-stalk';
    const icon = root.appendChild(document.createElement('img'));
    icon.className = 'aircraft-icon';
    icon.width = ICON_SIZE;
    icon.height = ICON_SIZE;
    icon.alt = '';
    const labels = root.appendChild(document.createElement('div'));
    labels.className = 'aircraft-labels';
    const marker = L.marker([record.lat, record.lon], {
      icon: L.divIcon({ className: 'aircraft-marker', html: root, iconSize: null }),
      keyboard: false,
    });
    marker.on('click', () => this.onSelect(icao));
    marker.addTo(this.layer);
    const state = { marker, stalk, icon, labels, pixel: null, src: null, turn: null, lift: null, texts: [] };
    this.markers.set(icao, state);
    return state;
  }

  // Draws the aircraft of the table; those not drawable any more are removed.
  update(flights) {
    const zoom = this.map.getZoom();
    for (const [icao, record] of flights) {
      if (!isDrawn(record)) continue;
      const state = this.markers.get(icao) || this.newMarker(icao, record);
      this.draw(state, record, zoom);
    }
    for (const [icao, state] of this.markers) {
      const record = flights.get(icao);
      if (record !== undefined && isDrawn(record)) continue;
      state.marker.remove();
      this.markers.delete(icao);
    }
    this.flights = flights;
  }

  draw(state, record, zoom) {
    // Leaflet writes a marker's place (and its stacking order) at every setLatLng, moved or not.
    const pixel = this.map.latLngToLayerPoint([record.lat, record.lon]).round();
    if (state.pixel === null || !pixel.equals(state.pixel)) {
      state.marker.setLatLng([record.lat, record.lon]);
      state.pixel = pixel;
    }
    const src = iconOf(record, record.icao === this.selected);
    if (src !== state.src) {
      state.icon.src = src;
      state.src = src;
    }
    const turn = isGroundStation(record) || typeof record.track !== 'number' ? 0 : Math.round(record.track);
    const lift = stalkHeight(record, zoom);
    if (turn !== state.turn || lift !== state.lift) {
      state.icon.style.transform = `translate(-50%, calc(-50% - ${lift}px)) rotate(${turn}deg)`;
      state.labels.style.transform = `translateY(${-lift}px)`;
      state.stalk.style.height = `${lift}px`;
      state.stalk.hidden = lift === 0;
      state.turn = turn;
      state.lift = lift;
    }
    this.drawLabels(state, record);
  }

  drawLabels(state, record) {
    const texts = this.labelChoices.map((choice) => labelText(record, choice));
    while (state.labels.childElementCount > texts.length) state.labels.lastElementChild.remove();
    texts.forEach((text, i) => {
      if (state.texts[i] === text && state.labels.children[i]) return;
      const row = state.labels.children[i] || state.labels.appendChild(document.createElement('div'));
      row.textContent = text;
    });
    state.texts = texts;
  }

  setLabels(choices) {
    this.labelChoices = choices;
    for (const state of this.markers.values()) state.texts = [];
    if (this.flights) this.update(this.flights);
  }

  select(icao) {
    this.selected = icao;
    if (this.flights) this.update(this.flights);
  }

  // After a zoom or a new view the pixels and stalks are worked out again.
  restalk() {
    for (const state of this.markers.values()) {
      state.lift = null;
      state.pixel = null;
    }
    if (this.flights) this.update(this.flights);
  }
}
