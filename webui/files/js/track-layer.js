// The selected aircraft's track on the map: segments coloured by altitude; a point that came
// after a gap starts a dashed grey segment from the previous point. The points of the replies
// are gathered here: a whole track replaces them, a part is added.

import { altitudeColour } from './format.js';

const GAP_COLOUR = '#cccccc';

function samePoint(a, b) {
  return a.lat === b.lat && a.lon === b.lon && a.alt === b.alt;
}

// The segments of a track: [{colour, dashed, points: [[lat, lon], ...]}]; neighbours join.
export function trackSegments(points) {
  const segments = [];
  let current = null;
  for (let i = 0; i < points.length; ++i) {
    const point = points[i];
    const dashed = point.gap && i > 0;
    const colour = dashed ? GAP_COLOUR : altitudeColour(point.alt);
    if (current === null || current.dashed !== dashed || current.colour !== colour) {
      const previous = i > 0 ? [[points[i - 1].lat, points[i - 1].lon]] : [];
      current = { colour, dashed, points: previous };
      segments.push(current);
    }
    current.points.push([point.lat, point.lon]);
  }
  return segments.filter((s) => s.points.length > 1);
}

// The points of the selected aircraft's track gathered from the records after each merge.
export class TrackPoints {
  constructor() {
    this.icao = null;
    this.points = [];
  }

  clear() {
    this.icao = null;
    this.points = [];
  }

  // record: the selected aircraft's record after a merge (null: none selected); a hidden one
  // has no track. Answers whether the points changed.
  merge(record) {
    if (record === null || record.isHide || (!record.adsb && !record.isMlat)) {
      const had = this.icao !== null;
      this.clear();
      return had;
    }
    if (record.icao !== this.icao) {
      this.clear();
      this.icao = record.icao;
    }
    if (record.TRACK === undefined) return false;
    if (record.wholeTrack) this.points = record.TRACK.slice();
    else {
      for (const point of record.TRACK) {
        const last = this.points[this.points.length - 1];
        if (last === undefined || !samePoint(last, point)) this.points.push(point);
      }
    }
    return true;
  }
}

export class TrackLayer {
  constructor(map) {
    this.layer = L.layerGroup().addTo(map);
    this.track = new TrackPoints();
  }

  clear() {
    this.track.clear();
    this.layer.clearLayers();
  }

  update(record) {
    if (this.track.merge(record)) this.draw();
  }

  draw() {
    this.layer.clearLayers();
    for (const segment of trackSegments(this.track.points)) {
      L.polyline(segment.points, {
        color: segment.colour,
        weight: 3,
        opacity: 0.9,
        dashArray: segment.dashed ? '6 6' : null,
        interactive: false,
      }).addTo(this.layer);
    }
  }
}
