// Where the sun stands, and the outlines of the dark side of the earth at the twilight
// altitudes, for the map's day and night shading. Low-precision solar formulas (better than a
// tenth of a degree over this century), plenty for shading. Plain module without the DOM.

const RAD = Math.PI / 180;
const DEG = 180 / Math.PI;

function normalise(degrees) {
  const d = degrees % 360;
  return d < 0 ? d + 360 : d;
}

// The sun's declination and the Greenwich hour angle's base (degrees) at a time (ms).
export function sunPosition(ms) {
  const n = ms / 86400000 + 2440587.5 - 2451545.0; // days since the epoch J2000
  const meanLongitude = normalise(280.46 + 0.9856474 * n);
  const meanAnomaly = normalise(357.528 + 0.9856003 * n) * RAD;
  const eclipticLongitude = (meanLongitude + 1.915 * Math.sin(meanAnomaly) + 0.02 * Math.sin(2 * meanAnomaly)) * RAD;
  const obliquity = (23.439 - 0.0000004 * n) * RAD;
  const rightAscension = Math.atan2(Math.cos(obliquity) * Math.sin(eclipticLongitude), Math.cos(eclipticLongitude)) * DEG;
  const declination = Math.asin(Math.sin(obliquity) * Math.sin(eclipticLongitude)) * DEG;
  const siderealTime = normalise(280.46061837 + 360.98564736629 * n);
  // The longitude where the sun stands overhead.
  let subsolarLon = normalise(rightAscension - siderealTime);
  if (subsolarLon > 180) subsolarLon -= 360;
  return { declination, subsolarLon };
}

// The sun's altitude above the horizon (degrees) at a place and time.
export function sunAltitude(ms, lat, lon) {
  const { declination, subsolarLon } = sunPosition(ms);
  const hourAngle = (lon - subsolarLon) * RAD;
  const sinAltitude =
    Math.sin(lat * RAD) * Math.sin(declination * RAD) +
    Math.cos(lat * RAD) * Math.cos(declination * RAD) * Math.cos(hourAngle);
  return Math.asin(Math.max(-1, Math.min(1, sinAltitude))) * DEG;
}

// The point at angular distance `distance` (degrees) from (lat, lon) in direction `bearing`.
function destination(lat, lon, distance, bearing) {
  const f = lat * RAD;
  const d = distance * RAD;
  const b = bearing * RAD;
  const lat2 = Math.asin(Math.sin(f) * Math.cos(d) + Math.cos(f) * Math.sin(d) * Math.cos(b));
  const lon2 = lon * RAD + Math.atan2(Math.sin(b) * Math.sin(d) * Math.cos(f), Math.cos(d) - Math.sin(f) * Math.sin(lat2));
  return [lat2 * DEG, lon2 * DEG];
}

// The outline of the region where the sun stands below `altitude` degrees (0 or below): a
// cap around the point opposite the sun. Returned as [lat, lon] points whose longitudes run on
// without jumps (they may leave -180..180; the map draws copies 360 degrees apart). A cap that
// holds a pole is closed along that pole's latitude. `steps` points make the circle.
export function nightOutline(ms, altitude, steps = 180) {
  const { declination, subsolarLon } = sunPosition(ms);
  const centreLat = -declination;
  const centreLon = subsolarLon + 180;
  const radius = 90 + altitude;
  const points = [];
  let previousLon = null;
  for (let i = 0; i <= steps; ++i) {
    let [lat, lon] = destination(centreLat, centreLon, radius, (360 * i) / steps);
    if (previousLon !== null) {
      while (lon - previousLon > 180) lon -= 360;
      while (lon - previousLon < -180) lon += 360;
    }
    previousLon = lon;
    points.push([lat, lon]);
  }
  const first = points[0];
  const last = points[points.length - 1];
  if (Math.abs(last[1] - first[1]) > 180) {
    // The outline went round a pole: close it over that pole.
    const pole = centreLat + radius > 90 ? 90 : -90;
    points.push([pole, last[1]], [pole, first[1]]);
  }
  return points;
}
