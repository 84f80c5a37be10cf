// The information panel of the selected aircraft on the map: identity, route, position, speeds,
// altitudes, heading and autopilot values, and its photograph (the local picture, else the
// image service's, else the stand-in). Every value is set as text; an outside link or image is
// used only over https. Hovering over an airport of the route asks for its details once.

import {
  flightLevelText,
  httpsUrl,
  localPath,
  magneticTrack,
  registrationOf,
  selectedAltitudeText,
  squawkText,
} from './format.js';

const NO_PHOTO = '/img/aircraft.jpg';

function number(value, digits = 0, unit = '') {
  return typeof value === 'number' && !Number.isNaN(value) ? `${value.toFixed(digits)}${unit}` : '';
}

function yesNo(value) {
  return value === undefined ? '' : value ? 'on' : 'off';
}

// The rows of the panel: [title, text of the record].
const ROWS = [
  ['ICAO', (r) => r.icao],
  ['Callsign', (r) => (r.callsign === undefined ? '' : String(r.callsign))],
  ['Registration', registrationOf],
  ['Type', (r) => [r.icaoTypeCode, r.type].filter((v) => v !== undefined && v !== '').join(' · ')],
  ['Operator', (r) => (r.registeredOwners === undefined ? '' : String(r.registeredOwners))],
  ['Country', (r) => (r.country === undefined ? '' : String(r.country))],
  ['Squawk', (r) => squawkText(r.squawk)],
  ['Position', (r) => (typeof r.lat === 'number' ? `${r.lat.toFixed(4)}, ${r.lon.toFixed(4)}` : '')],
  ['Altitude', (r) => [flightLevelText(r), number(r.altitude, 0, ' ft')].filter((v) => v !== '' && !/^-?\d+$/.test(v)).join(' · ')],
  ['Vertical rate', (r) => number(r.vspeed, 0, ' fpm')],
  ['Ground speed', (r) => number(r.speed, 0, ' kt')],
  ['IAS / TAS', (r) => [number(r.ias, 0, ' kt'), number(r.tas, 0, ' kt')].filter((v) => v !== '').join(' / ')],
  ['Mach', (r) => (typeof r.mach === 'number' ? (r.mach / 1000).toFixed(3) : '')],
  ['Track', (r) => (typeof r.track === 'number' ? `${r.track.toFixed(0)}° (magnetic ${magneticTrack(r.track, r.trackAmendment).toFixed(0)}°)` : '')],
  ['Heading', (r) => number(r.heading, 0, '°')],
  ['Selected altitude', selectedAltitudeText],
  ['QNH', (r) => number(r.qnh, 1, ' hPa')],
  ['Autopilot', (r) => [['AP', r.autopilot], ['ALT HOLD', r.altitudeHold], ['APPR', r.approach]].filter(([, v]) => v !== undefined).map(([n, v]) => `${n} ${yesNo(v)}`).join(', ')],
  ['Wind', (r) => (typeof r.windSpeed === 'number' ? `${r.windDirection ?? ''}° ${r.windSpeed} kt` : '')],
  ['Temperature', (r) => number(r.temperature, 1, ' °C')],
  ['Distance', (r, metric) => (typeof r.distance === 'number' ? `${r.distance.toFixed(1)} ${metric ? 'km' : 'nmi'}` : '')],
  ['Messages', (r) => (r.count === undefined ? '' : String(r.count))],
];

export class InfoPanel {
  // element: the panel's container (filled here); rpc: RpcCall.
  constructor(element, rpc) {
    this.rpc = rpc;
    this.element = element;
    this.icao = null;
    this.airports = new Map(); // code -> text shown (null while asked)
    this.hoveredAirport = null; // the code under the pointer
    this.localPhoto = null; // the record's local picture shown, if any
    element.replaceChildren();
    const close = element.appendChild(document.createElement('button'));
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.title = 'Close';
    this.onClose = () => {};
    close.addEventListener('click', () => this.onClose());
    const heading = element.appendChild(document.createElement('h4'));
    this.flag = heading.appendChild(document.createElement('img'));
    this.flag.className = 'country-flag';
    this.flag.alt = '';
    this.title = heading.appendChild(document.createElement('span'));
    const photoLink = element.appendChild(document.createElement('a'));
    photoLink.target = '_blank';
    photoLink.rel = 'noopener noreferrer';
    this.photoLink = photoLink;
    this.photo = photoLink.appendChild(document.createElement('img'));
    this.photo.className = 'aircraft-photo';
    this.photo.alt = '';
    this.photographer = element.appendChild(document.createElement('div'));
    this.photographer.className = 'photographer';
    this.route = element.appendChild(document.createElement('div'));
    this.route.className = 'route';
    this.airportDetails = element.appendChild(document.createElement('div'));
    this.airportDetails.className = 'airport-details';
    const table = element.appendChild(document.createElement('table'));
    table.className = 'table table-condensed info-rows';
    this.cells = ROWS.map(([title]) => {
      const row = table.appendChild(document.createElement('tr'));
      row.appendChild(document.createElement('th')).textContent = title;
      return row.appendChild(document.createElement('td'));
    });
    this.routeText = null;
    element.hidden = true;
  }

  // record: the selected aircraft (null hides the panel).
  show(record, metric) {
    if (record === null) {
      this.icao = null;
      this.element.hidden = true;
      return;
    }
    this.element.hidden = false;
    if (record.icao !== this.icao) {
      this.icao = record.icao;
      this.showPhoto(record);
      this.hoveredAirport = null;
      this.airportDetails.textContent = '';
    } else if (localPath(record.aurl) !== this.localPhoto) this.showPhoto(record);
    this.title.textContent = [record.callsign, registrationOf(record)].filter((v) => v).join(' · ') || record.icao;
    const flag = localPath(record.countryFlag);
    if (flag === null) this.flag.removeAttribute('src');
    else if (this.flag.getAttribute('src') !== flag) this.flag.setAttribute('src', flag);
    this.flag.hidden = flag === null;
    this.flag.title = record.country === undefined ? '' : String(record.country);
    // Rows without a value are left out.
    ROWS.forEach(([, text], i) => {
      const value = text(record, metric);
      if (this.cells[i].textContent !== value) this.cells[i].textContent = value;
      this.cells[i].parentElement.hidden = value === '';
    });
    this.showRoute(record.route === undefined ? '' : String(record.route));
  }

  // The local picture when the record has one (it may come with a later reply than the
  // selection), else the image service's answer, else the stand-in.
  showPhoto(record) {
    this.setPhoto(NO_PHOTO, null, '');
    const local = localPath(record.aurl);
    this.localPhoto = local;
    if (local !== null) {
      this.setPhoto(local, null, '');
      return;
    }
    const icao = record.icao;
    this.rpc('api', { api: 'image', q: icao }, (reply) => {
      if (this.icao !== icao || this.localPhoto !== null) return;
      const answer = reply.data;
      const first = answer && Array.isArray(answer.data) ? answer.data[0] : undefined;
      const image = first ? httpsUrl(first.image) : null;
      if (Number(answer?.status) !== 200 || !(Number(answer?.count) > 0) || image === null) return;
      this.setPhoto(image, httpsUrl(first.link), first.photographer === undefined ? '' : String(first.photographer));
    });
  }

  setPhoto(src, link, photographer) {
    this.photo.src = src;
    if (link === null) this.photoLink.removeAttribute('href');
    else this.photoLink.href = link;
    this.photographer.textContent = photographer === '' ? '' : `Photo: ${photographer}`;
  }

  showRoute(text) {
    if (text === this.routeText) return;
    this.routeText = text;
    this.route.replaceChildren();
    const codes = text.split(/[-\s]+/).filter((code) => code !== '');
    codes.forEach((code, i) => {
      if (i > 0) this.route.appendChild(document.createTextNode(' → '));
      const airport = this.route.appendChild(document.createElement('span'));
      airport.className = 'airport';
      airport.textContent = code;
      airport.addEventListener('mouseenter', () => this.showAirport(code.toUpperCase()));
      airport.addEventListener('mouseleave', () => {
        this.hoveredAirport = null;
        this.airportDetails.textContent = '';
      });
    });
  }

  // The airport's details while the pointer is over it: an answer that comes after the pointer
  // has left is kept for the next time, not shown.
  showAirport(code) {
    if (!/^[0-9A-Z]{3,4}$/.test(code)) return;
    this.hoveredAirport = code;
    const known = this.airports.get(code);
    if (known !== undefined) {
      this.airportDetails.textContent = known || '';
      return;
    }
    this.airports.set(code, null);
    this.rpc('api', { api: 'airport', q: code }, (reply) => {
      const a = reply.data || {};
      const field = (name) => (a[name] === undefined || a[name] === null ? '' : String(a[name]));
      const codes = [field('iata'), field('icao')].filter((v) => v !== '').join(' / ');
      const text = [field('name'), field('location'), field('country'), codes].filter((v) => v !== '').join(', ');
      this.airports.set(code, text);
      if (this.hoveredAirport === code) this.airportDetails.textContent = text;
    });
  }
}

