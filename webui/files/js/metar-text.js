// A METAR report in plain words for the map's weather corner: the report is read by the METAR
// library the page embeds and its groups are told one a line (time, wind, visibility, weather,
// clouds, temperature and dew point, pressure, trend). Plain module without the DOM.

import { parseMetar } from './metar-taf-parser/metar-taf-parser.js';
import en from './metar-taf-parser/locale/en.js';

export const UNREADABLE_NOTE = 'This report could not be decoded; it is shown as it came.';

const SPEED_UNITS = { KT: 'kt', MPS: 'm/s', 'KM/H': 'km/h' };
const INDICATORS = { P: 'more than ', M: 'less than ' };

function two(n) {
  return String(n).padStart(2, '0');
}

function bearing(degrees) {
  return `${String(degrees).padStart(3, '0')}°`;
}

function windText(wind) {
  if (!wind) return null;
  const unit = SPEED_UNITS[wind.unit] ?? String(wind.unit).toLowerCase();
  if (wind.speed === 0 && (wind.degrees === 0 || wind.degrees === undefined) && wind.gust === undefined) return 'Wind calm';
  const from = wind.degrees === undefined ? 'Wind variable' : `Wind from ${bearing(wind.degrees)}`;
  const parts = [`${from} at ${wind.speed} ${unit}`];
  if (wind.gust !== undefined) parts.push(`gusts ${wind.gust} ${unit}`);
  if (wind.minVariation !== undefined && wind.maxVariation !== undefined) {
    parts.push(`varying between ${bearing(wind.minVariation)} and ${bearing(wind.maxVariation)}`);
  }
  return parts.join(', ');
}

function distanceText(distance) {
  if (distance.unit === 'm' && distance.value >= 9999) return '10 km or more';
  const unit = distance.unit === 'SM' ? ' statute miles' : ' m';
  return `${INDICATORS[distance.indicator] ?? ''}${distance.value}${unit}`;
}

function visibilityText(visibility) {
  if (!visibility) return null;
  let text = `Visibility ${distanceText(visibility)}`;
  if (visibility.min) text += `, down to ${visibility.min.value} m towards ${en.Converter[visibility.min.direction] ?? visibility.min.direction}`;
  return text;
}

// Descriptors that are joined to the phenomena that follow by "of" ("showers of rain") or stand
// alone ("showers"); the others read as the library's words before the phenomena ("freezing fog").
const JOINED_DESCRIPTORS = { SH: 'showers', BC: 'patches' };
const INTENSITY_WORDS = { '-': en.Intensity['-'], '+': en['intensity-plus'] };

function capitalised(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// A weather group in words: "-SHRA" as "Light showers of rain", "VCSH" as "Showers in the
// vicinity", "-TSRA" as "Thunderstorm with light rain" (the intensity is the precipitation's).
function weatherText(condition) {
  const words = (list) => list.filter((w) => w).join(' ');
  const intensity = INTENSITY_WORDS[condition.intensity]?.toLowerCase();
  const phenomena = condition.phenomenons.map((p) => en.Phenomenon[p] ?? p).join(' and ');
  const descriptor = condition.descriptive;
  let text;
  if (descriptor === 'TS') text = phenomena ? `${en.Descriptive.TS} with ${words([intensity, phenomena])}` : en.Descriptive.TS;
  else {
    const joined = JOINED_DESCRIPTORS[descriptor];
    const described = joined ? (phenomena ? `${joined} of` : joined) : (en.Descriptive[descriptor] ?? descriptor);
    text = words([intensity, described, phenomena]);
  }
  if (condition.intensity === 'VC') text += ` ${en.Intensity.VC.toLowerCase()}`;
  return capitalised(text);
}

// The weather groups of the report and of each trend, in their order. The library leaves out a
// showers group without its precipitation ("SH", "-SH"), which is put back in its place here.
function weatherGroups(report, metar) {
  const sections = [[]];
  for (const token of report.split(/\s+/)) {
    if (token === 'RMK') break;
    if (token === 'TEMPO' || token === 'BECMG' || token === 'INTER') sections.push([]);
    else sections[sections.length - 1].push(token);
  }
  const code = (c) => `${c.intensity ?? ''}${c.descriptive ?? ''}${c.phenomenons.join('')}`;
  return [metar, ...metar.trends].map((container, i) => {
    const read = [...(container.weatherConditions ?? [])];
    const groups = [];
    for (const token of sections[i] ?? []) {
      const showers = /^([-+]?)SH$/.exec(token);
      if (showers) groups.push({ intensity: showers[1] || undefined, descriptive: 'SH', phenomenons: [] });
      else if (read.length > 0 && token.replace(/\//g, '') === code(read[0])) groups.push(read.shift());
    }
    return [...groups, ...read];
  });
}

function cloudText(cloud) {
  const quantity = en.CloudQuantity[cloud.quantity] ?? cloud.quantity;
  const height = cloud.height === undefined ? '' : ` at ${cloud.height} ft`;
  const type = cloud.type === undefined ? '' : ` (${en.CloudType[cloud.type] ?? cloud.type})`;
  return `${quantity.replace(/\.$/, '')}${height}${type}`;
}

// The weather lines that a report and its trends share.
function conditionLines(container, weather) {
  const lines = [];
  const wind = windText(container.wind);
  if (wind) lines.push(wind);
  if (container.cavok) lines.push('CAVOK: visibility 10 km or more, no cloud below 5000 ft, no significant weather');
  else {
    const visibility = visibilityText(container.visibility);
    if (visibility) lines.push(visibility);
  }
  for (const condition of weather) lines.push(weatherText(condition));
  if (container.verticalVisibility !== undefined) lines.push(`Sky obscured, vertical visibility ${container.verticalVisibility} ft`);
  if ((container.clouds ?? []).length > 0) {
    const clouds = container.clouds.map(cloudText);
    const layered = container.clouds.some((c) => c.height !== undefined);
    lines.push(layered ? `Clouds: ${clouds.join(', ')}` : clouds.join(', ').replace(/^./, (c) => c.toUpperCase()));
  }
  return lines;
}

function trendLine(trend, weather) {
  const times = (trend.times ?? []).map((t) => `${(en.TimeIndicator[t.type] ?? t.type).toLowerCase()} ${two(t.hour ?? 0)}:${two(t.minute ?? 0)}`);
  const kind = [en.WeatherChangeType[trend.type] ?? trend.type, ...times].join(' ');
  const lines = conditionLines(trend, weather).map((line) => line.charAt(0).toLowerCase() + line.slice(1));
  return `Trend: ${kind}${lines.length > 0 ? `: ${lines.join('; ')}` : ''}`;
}

// The lines of a METAR report, or null when the library cannot read it (a report without its
// day and time group is taken as unread).
export function metarLines(report) {
  const text = String(report ?? '').trim();
  if (text === '') return null;
  let metar;
  try {
    metar = parseMetar(text);
  } catch {
    return null;
  }
  if (metar.day === undefined || metar.hour === undefined) return null;
  const [weather, ...trendWeather] = weatherGroups(text, metar);
  const lines = [`${metar.station}, day ${metar.day} at ${two(metar.hour)}:${two(metar.minute ?? 0)} UTC`];
  lines.push(...conditionLines(metar, weather));
  if (metar.temperature !== undefined) {
    const dewPoint = metar.dewPoint === undefined ? '' : `, dew point ${metar.dewPoint} °C`;
    lines.push(`Temperature ${metar.temperature} °C${dewPoint}`);
  }
  if (metar.altimeter) lines.push(`Pressure ${metar.altimeter.value} ${metar.altimeter.unit}`);
  if (metar.nosig) lines.push('Trend: no significant change');
  metar.trends.forEach((trend, i) => lines.push(trendLine(trend, trendWeather[i])));
  return lines;
}

// What a click on the METAR shows: the decoded lines, or the report as it came with a note.
export function metarDecoded(report) {
  const lines = metarLines(report);
  return lines === null ? { decoded: false, lines: [String(report ?? '').trim(), UNREADABLE_NOTE].filter((l) => l !== '') } : { decoded: true, lines };
}
