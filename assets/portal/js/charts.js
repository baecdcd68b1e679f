// The range-of-motion chart: one point per session (its date and the range recorded when play
// began), joined by a line, on a scale that starts at 0 degrees. Drawn as SVG elements that
// scale with the page; each point carries its values for readers and tests.

import { s } from './dom.js';

function niceStep(span, count) {
  const raw = span / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const factor of [1, 2, 2.5, 5, 10]) {
    if (factor * power >= raw) return factor * power;
  }
  return 10 * power;
}

// points: [{time (Unix seconds), rom (degrees), label}]; format(time) gives an axis date;
// `width` in pixels, the width the chart is shown at.
export function romChart(points, { title, format, degrees, width = 720 }) {
  const height = Math.round(Math.min(320, Math.max(220, width * 0.45)));
  const left = 56;
  const right = 20;
  const top = 20;
  const bottom = 44;
  const plotWidth = width - left - right;
  const plotHeight = height - top - bottom;
  const highest = Math.max(10, ...points.map((p) => p.rom));
  const step = niceStep(highest * 1.1, 5);
  const ceiling = Math.ceil((highest * 1.05) / step) * step;
  const first = points.length ? points[0].time : 0;
  const last = points.length ? points[points.length - 1].time : 1;
  const span = Math.max(1, last - first);
  const x = (time) => (points.length === 1 ? left + plotWidth / 2 : left + ((time - first) / span) * plotWidth);
  const y = (value) => top + plotHeight - (value / ceiling) * plotHeight;

  const svg = s('svg', {
    class: 'chart',
    viewBox: `0 0 ${width} ${height}`,
    role: 'img',
    'aria-label': title,
    preserveAspectRatio: 'xMidYMid meet',
  });
  for (let tick = 0; tick <= ceiling + 1e-9; tick += step) {
    svg.append(s('line', { class: 'grid', x1: left, x2: left + plotWidth, y1: y(tick), y2: y(tick) }));
    svg.append(s('text', { class: 'axis', x: left - 8, y: y(tick) + 5, 'text-anchor': 'end' }, degrees(tick)));
  }
  if (points.length) {
    svg.append(s('text', { class: 'axis', x: left, y: height - 14, 'text-anchor': 'start' }, format(first)));
    if (points.length > 1) {
      svg.append(s('text', { class: 'axis', x: left + plotWidth, y: height - 14, 'text-anchor': 'end' }, format(last)));
    }
    const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${x(p.time).toFixed(1)},${y(p.rom).toFixed(1)}`).join(' ');
    svg.append(s('path', { class: 'trace', d: line }));
    const radius = points.length > 120 ? 2.5 : 4.5;
    for (const p of points) {
      svg.append(
        s('circle', { class: 'point', cx: x(p.time).toFixed(1), cy: y(p.rom).toFixed(1), r: radius,
          dataset: { time: p.time, rom: p.rom } },
        s('title', {}, p.label)));
    }
  }
  svg.append(s('rect', { class: 'frame', x: left, y: top, width: plotWidth, height: plotHeight }));
  return svg;
}
