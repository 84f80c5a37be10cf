// The MAP tab: the live aircraft on a Leaflet map over raster tiles, the selected aircraft's
// track and information panel, the range rings, the polar range, the receiver, reference and
// additional points, the pointer's position, day and night, and METAR and TAF in the corner.

import { AircraftLayer } from './aircraft-layer.js';
import {
  DEFAULT_LABELS,
  LABEL_CHOICES,
  LABEL_NAMES,
  asArray,
  distanceText,
  firstPositioned,
  greatCircleMetres,
  labelRows,
  pointDistanceText,
  polarPolygon,
  rangeRings,
  receiverView,
} from './format.js';
import { InfoPanel } from './info-panel.js';
import { Poller } from './poller.js';
import { numberSetting, saveSetting, setting } from './settings.js';
import { nightOutline } from './solar.js';
import { TrackLayer } from './track-layer.js';
import { WeatherCorner } from './weather.js';

// The one address of the map tiles.
export const TILE_URL = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
const TILE_ATTRIBUTION = '&copy; OpenStreetMap contributors';
// The map styles: CSS filters over the same tiles; the dark ones take light aircraft labels.
export const MAP_STYLES = {
  'Road map': { className: '', dark: false },
  Grayscale: { className: 'map-style-grayscale', dark: false },
  'Radar (blue)': { className: 'map-style-radar-blue', dark: true },
  'Radar (dark)': { className: 'map-style-radar-dark', dark: true },
};
// Sun altitudes of the shading: day's end, civil, nautical and astronomical twilight.
const TWILIGHTS = [-0.833, -6, -12, -18];

const PLACE_LABEL = { permanent: true, direction: 'right', className: 'place-label' };
// The zoom of a map that opens over an aircraft.
const AIRCRAFT_ZOOM = 8;

// Tooltip content as an element holding text: Leaflet would read a string as markup.
function textElement(text) {
  const element = document.createElement('span');
  element.textContent = text;
  return element;
}

function pointIcon(url) {
  return L.icon({ iconUrl: url, iconSize: [24, 24], iconAnchor: [12, 12] });
}

export class MapView {
  // elements: {map, pointer, info, weather, settings}; fstate: the aircraft table.
  constructor(rpc, fstate, elements) {
    this.rpc = rpc;
    this.fstate = fstate;
    this.elements = elements;
    this.metric = false;
    this.active = false;
    this.receiver = null;
    this.selectedHidden = false;
    // Without a view of its own yet (no cookie), the map opens over the receiver once the
    // counters have told whether it is known, else over the first aircraft with a position;
    // a user who moves the map first keeps that.
    this.openingView = setting('mapLat', '') === '';
    this.countersSeen = false;
    this.movingToOpeningView = false;
    this.map = L.map(elements.map, {
      center: [numberSetting('mapLat', 51.5), numberSetting('mapLon', 0)],
      zoom: numberSetting('mapZoom', 7),
      worldCopyJump: true,
    });
    this.tiles = L.tileLayer(TILE_URL, { maxZoom: 18, attribution: TILE_ATTRIBUTION }).addTo(this.map);
    this.map.on('moveend', () => {
      const centre = this.map.getCenter();
      saveSetting('mapLat', centre.lat.toFixed(5));
      saveSetting('mapLon', centre.lng.toFixed(5));
      saveSetting('mapZoom', this.map.getZoom());
    });
    this.map.on('mousemove', (event) => this.showPointer(event.latlng));
    this.map.on('dragstart zoomstart', () => {
      if (!this.movingToOpeningView) this.openingView = false;
    });

    this.night = L.layerGroup().addTo(this.map);
    this.polar = L.layerGroup().addTo(this.map);
    this.polarEntries = [];
    this.rings = L.layerGroup().addTo(this.map);
    this.places = L.layerGroup().addTo(this.map);
    this.track = new TrackLayer(this.map);
    // A click on an aircraft selects it, a click elsewhere on the map none.
    this.aircraft = new AircraftLayer(this.map, (icao) => this.select(icao));
    this.info = new InfoPanel(elements.info, rpc);
    this.info.onClose = () => this.select(null);
    this.weather = new WeatherCorner(rpc, elements.weather);
    this.additionalPoints = [];
    this.placesKey = null;

    this.pollers = [
      new Poller(9000, () => this.askPolar()),
      new Poller(60000, () => this.drawNight()),
      ...this.weather.pollers,
    ];
    this.wireSettings(elements.settings);
    fstate.onUpdate((flights, metric) => this.update(flights, metric));
  }

  // The map draws the aircraft only while it is shown.
  shown() {
    this.active = true;
    // The track's parts that came while the map was hidden were not drawn: ask for all of it.
    if (this.fstate.selected !== null) this.fstate.select(this.fstate.selected);
    this.map.invalidateSize();
    this.moveToOpeningView();
    this.update(this.fstate.flights, this.metric);
  }

  // Opens the map over the receiver or the first aircraft (see the constructor); only while the
  // map is shown, as a hidden map has no size to fit.
  moveToOpeningView() {
    if (!this.openingView || !this.active || !this.countersSeen) return;
    const aircraft = this.receiver ? null : firstPositioned(this.fstate.flights);
    if (!this.receiver && aircraft === null) return;
    this.openingView = false;
    this.movingToOpeningView = true;
    if (this.receiver) this.map.fitBounds(receiverView(this.receiver, this.metric));
    else this.map.setView([aircraft.lat, aircraft.lon], AIRCRAFT_ZOOM);
    this.movingToOpeningView = false;
  }

  hidden() {
    this.active = false;
  }

  wireSettings(form) {
    form.addEventListener('submit', (event) => event.preventDefault());
    // names: the values; words: the text shown for each.
    const options = (names, words = {}) =>
      names.map((name) => {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = words[name] ?? name;
        return option;
      });
    const labels = labelRows(setting('mapLabels', DEFAULT_LABELS));
    const rows = [...form.querySelectorAll('select.label-row')];
    rows.forEach((select) => select.replaceChildren(...options(LABEL_CHOICES, LABEL_NAMES)));
    rows.forEach((select, i) => (select.value = labels[i] || 'NONE'));
    const applyLabels = () => {
      const text = rows.map((select) => select.value).join(',');
      saveSetting('mapLabels', text);
      this.aircraft.setLabels(labelRows(text));
    };
    rows.forEach((select) => select.addEventListener('change', applyLabels));
    this.aircraft.setLabels(labels);

    const style = form.querySelector('select.map-style');
    style.replaceChildren(...options(Object.keys(MAP_STYLES)));
    style.addEventListener('change', () => {
      const container = this.map.getContainer();
      Object.values(MAP_STYLES).forEach(({ className }) => className && container.classList.remove(className));
      const chosen = MAP_STYLES[style.value];
      if (chosen.className) container.classList.add(chosen.className);
      this.aircraft.setDark(chosen.dark);
    });

    const airport = form.querySelector('input.metar-airport');
    const showMetar = form.querySelector('input.show-metar');
    const showTaf = form.querySelector('input.show-taf');
    airport.value = setting('mapMetar', '');
    showMetar.checked = setting('mapShowMetar', 'true') === 'true';
    showTaf.checked = setting('mapShowTaf', 'true') === 'true';
    const applyWeather = () => {
      saveSetting('mapMetar', airport.value.trim().toUpperCase());
      saveSetting('mapShowMetar', showMetar.checked);
      saveSetting('mapShowTaf', showTaf.checked);
      this.weather.configure(airport.value, showMetar.checked, showTaf.checked);
      this.weather.askMetar();
      this.weather.askTaf();
    };
    [airport, showMetar, showTaf].forEach((input) => input.addEventListener('change', applyWeather));
    this.weather.configure(airport.value, showMetar.checked, showTaf.checked);
    if (globalThis.jQuery?.fn?.selectpicker) globalThis.jQuery(form).find('select').selectpicker({ width: '100%', style: 'btn-default btn-sm' });
  }

  // Selects an aircraft (null: none); centre moves the map to it.
  select(icao, centre = false) {
    if (icao === this.fstate.selected && !centre) return;
    if (icao !== this.fstate.selected) {
      this.fstate.select(icao);
      this.selectedHidden = false;
      this.track.clear();
      this.aircraft.select(icao);
    }
    const record = icao === null ? null : this.fstate.flights.get(icao) || null;
    this.info.show(record, this.metric);
    if (centre && record && typeof record.lat === 'number') this.map.setView([record.lat, record.lon], Math.max(this.map.getZoom(), 9));
    this.drawPlaces();
  }

  update(flights, metric) {
    this.metric = metric;
    if (!this.active) return;
    this.moveToOpeningView();
    if (this.ringsMetric !== metric) this.drawRings();
    this.aircraft.update(flights);
    const selected = this.fstate.selected;
    const record = selected === null ? null : flights.get(selected) || null;
    if (selected !== null && record === null) {
      this.select(null);
      return;
    }
    // A hidden aircraft is treated as absent: no track, panel or distances; its whole track is
    // asked for again once it shows.
    const shown = record && !record.isHide ? record : null;
    if (record !== null && shown === null) this.selectedHidden = true;
    else if (shown !== null && this.selectedHidden) {
      this.selectedHidden = false;
      this.fstate.select(selected);
    }
    this.track.update(record);
    this.info.show(shown, metric);
    this.drawPlaces();
  }

  // The counters' receiver, reference point and additional points.
  setPlaces(counters, additionalPoints) {
    const lat = Number(counters.RECEIVER_LAT);
    const lon = Number(counters.RECEIVER_LON);
    const receiver = counters.RECEIVER_LAT !== undefined && !Number.isNaN(lat) && !Number.isNaN(lon) ? { lat, lon } : null;
    const reference =
      counters.REFPOINT_LAT !== undefined
        ? { lat: Number(counters.REFPOINT_LAT), lon: Number(counters.REFPOINT_LON), label: String(counters.REFPOINT_LABEL ?? '') }
        : null;
    const points = asArray(additionalPoints).map((p) => ({
      lat: Number(p.lattitude),
      lon: Number(p.longtitude),
      label: p.label === undefined ? '' : String(p.label),
    }));
    const key = JSON.stringify([receiver, reference, points]);
    this.countersSeen = true;
    if (key === this.placesKey) return;
    this.placesKey = key;
    const receiverMoved = JSON.stringify(receiver) !== JSON.stringify(this.receiver);
    this.receiver = receiver;
    this.reference = reference;
    this.additionalPoints = points.filter((p) => !Number.isNaN(p.lat) && !Number.isNaN(p.lon));
    if (receiverMoved) {
      this.drawRings();
      this.drawPolar();
    }
    this.drawPlaces(true);
    this.moveToOpeningView();
  }

  drawPlaces(rebuild = false) {
    const selected = this.fstate.selected === null ? null : this.fstate.flights.get(this.fstate.selected);
    if (rebuild || !this.placeMarkers) {
      this.places.clearLayers();
      this.placeMarkers = [];
      if (this.receiver) L.marker([this.receiver.lat, this.receiver.lon], { icon: pointIcon('/img/location.png'), title: 'Receiver' }).addTo(this.places);
      if (this.reference && !Number.isNaN(this.reference.lat)) {
        L.marker([this.reference.lat, this.reference.lon], { icon: pointIcon('/img/addpoint_base.png') })
          .bindTooltip(textElement(this.reference.label || 'Reference point'), PLACE_LABEL)
          .addTo(this.places);
      }
      for (const point of this.additionalPoints) {
        const marker = L.marker([point.lat, point.lon], { icon: pointIcon('/img/addpoint.png') })
          .bindTooltip(textElement(' '), PLACE_LABEL)
          .addTo(this.places);
        this.placeMarkers.push({ point, marker, text: null });
      }
    }
    for (const entry of this.placeMarkers) {
      const distance = pointDistanceText(entry.point, selected, this.metric);
      const text = [entry.point.label, distance].filter((v) => v !== '').join(' ');
      if (text === entry.text) continue;
      entry.text = text;
      entry.marker.setTooltipContent(textElement(text || ' '));
    }
  }

  drawRings() {
    this.ringsMetric = this.metric;
    this.rings.clearLayers();
    if (!this.receiver) return;
    for (const ring of rangeRings(this.metric)) {
      L.circle([this.receiver.lat, this.receiver.lon], {
        radius: ring.metres,
        color: ring.colour,
        weight: 1.5,
        fill: false,
        interactive: false,
        className: 'range-ring',
      }).addTo(this.rings);
    }
  }

  askPolar() {
    this.rpc('getStats', { statsType: 'polarDistances' }, (reply) => {
      this.polarEntries = reply.stats?.polarDistances;
      this.drawPolar();
    });
  }

  // The polar range as a translucent polygon without an outline: where a degree has not been
  // heard it runs back to the receiver, which shows as the fill narrowing there.
  drawPolar() {
    this.polar.clearLayers();
    if (!this.receiver) return;
    const points = polarPolygon(this.polarEntries, this.receiver);
    if (points.length === 0) return;
    L.polygon(points, { stroke: false, fillColor: '#3060c0', fillOpacity: 0.2, interactive: false, className: 'polar-range' }).addTo(this.polar);
  }

  drawNight() {
    this.night.clearLayers();
    const now = Date.now();
    for (const altitude of TWILIGHTS) {
      const outline = nightOutline(now, altitude);
      for (const shift of [-360, 0, 360]) {
        L.polygon(
          outline.map(([lat, lon]) => [lat, lon + shift]),
          { stroke: false, fillColor: '#000022', fillOpacity: 0.1, interactive: false },
        ).addTo(this.night);
      }
    }
  }

  showPointer(latlng) {
    let text = `${latlng.lat.toFixed(4)}, ${latlng.lng.toFixed(4)}`;
    if (this.receiver) {
      text += ` · ${distanceText(greatCircleMetres(this.receiver.lat, this.receiver.lon, latlng.lat, latlng.lng), this.metric)} from the receiver`;
    }
    this.elements.pointer.textContent = text;
  }
}
