// The portal's pages: sign-in, the clinician's clients, one client's prescriptions and
// progress, and one session's plot and figures. Every figure comes from the database through
// the REST API as the signed-in clinician, or from the server's report routes, which use the
// same analysis as orvel-report.

import * as api from './api.js';
import { h, show, spinner } from './dom.js';
import { romChart } from './charts.js';
import { t, has, formatClock, formatDate, formatShortDate, formatNumber, formatDuration, currentLanguage } from './i18n.js';
import * as records from './records.js';

// Reads at once while loading a list; the browser keeps six connections to one server.
const PARALLEL_READS = 6;
const SESSIONS_SHOWN = 10;

function errorText(error) {
  if (error instanceof api.ApiError && error.status === 0) return t('portal-network-error');
  if (error instanceof api.ApiError && (error.status === 401 || error.status === 403)) return t('portal-not-allowed');
  return t('portal-load-failed');
}

// What went wrong, with "Try again" where trying again can help (not for a refusal).
function failure(error, retry) {
  const refused = error instanceof api.ApiError && (error.status === 401 || error.status === 403);
  return h('div', { class: 'card notice warning', role: 'alert' },
    h('p', {}, errorText(error)),
    retry && !refused ? h('button', { type: 'button', class: 'secondary', onclick: retry }, t('portal-try-again')) : null);
}

function clientName(entry, record) {
  if (typeof entry === 'string' && entry.trim()) return entry.trim();
  const first = record && typeof record.firstName === 'string' ? record.firstName : '';
  const last = record && typeof record.lastName === 'string' ? record.lastName : '';
  return `${first} ${last}`.trim();
}

function jointLabel(p) {
  const joint = typeof p.joint === 'string' ? p.joint : '';
  const side = typeof p.side === 'string' ? p.side : '';
  if (!joint) return '';
  const key = joint === 'Neck' || joint === 'Back' ? joint : `${side || 'Other'} ${joint === 'Finger' ? 'Fingers' : joint}`;
  return has(key) ? t(key) : key;
}

function movementLabel(p) {
  const movement = typeof p.movement === 'string' ? p.movement : '';
  if (!movement) return '';
  for (const key of [movement, `movement-${movement}`]) if (has(key)) return t(key);
  const words = movement.replace(/^movement-/, '').replace(/-/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

function goalLabel(p) {
  if (records.repsGoal(p) !== 0) return t('portal-reps-a-day', records.repsGoal(p));
  if (records.dailyGoal(p) !== 0) return t('daily-time-x-min', records.dailyGoal(p));
  return t('portal-no-goal');
}

function isoDay(day) {
  return day.toISOString().slice(0, 10);
}

// ---- Sign-in ---------------------------------------------------------------------------

export function signInPage(main, { onSignedIn, message }) {
  const emailInput = h('input', { id: 'email', name: 'email', type: 'email', autocomplete: 'username', required: true });
  const passwordInput = h('input', { id: 'password', name: 'password', type: 'password', autocomplete: 'current-password',
    required: true });
  const alert = h('p', { class: 'form-error', role: 'alert', id: 'sign-in-error' }, message || '');
  const button = h('button', { type: 'submit', class: 'primary', id: 'sign-in' }, t('sign-in-btn'));
  const form = h('form', { class: 'card sign-in', novalidate: true, 'aria-describedby': 'sign-in-error' },
    h('h1', {}, t('login-title')),
    h('p', { class: 'lead' }, t('portal-sign-in-lead')),
    h('label', { for: 'email' }, t('portal-email')), emailInput,
    h('label', { for: 'password' }, t('password')), passwordInput,
    alert, button);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!emailInput.value.trim() || !passwordInput.value) {
      alert.textContent = t('portal-fill-sign-in');
      return;
    }
    button.disabled = true;
    button.textContent = t('portal-signing-in');
    alert.textContent = '';
    try {
      await api.signIn(emailInput.value.trim(), passwordInput.value);
      passwordInput.value = '';
      const user = await api.read(['users', api.uid()]);
      if (!user || user.userType !== 'clinician') {
        await api.signOut();
        throw new api.ApiError(403, 'NOT_CLINICIAN');
      }
      onSignedIn(clientName('', user));
    } catch (error) {
      passwordInput.value = '';
      if (error.code === 'NOT_CLINICIAN') alert.textContent = t('portal-not-clinician');
      else if (error.code === 'TOO_MANY_ATTEMPTS_TRY_LATER') alert.textContent = t('portal-too-many-attempts');
      else if (error.status === 0) alert.textContent = t('connect-to-net-alert');
      else alert.textContent = t('incorrect-user-alert');
      button.disabled = false;
      button.textContent = t('sign-in-btn');
      passwordInput.focus();
    }
  });
  show(main, h('div', { class: 'centre' }, form));
  emailInput.focus();
}

// ---- Clients ---------------------------------------------------------------------------

const listState = { query: '', sort: 'activity' };

export async function clientsPage(main) {
  const heading = h('h1', {}, t('client-list-title'));
  show(main, heading, spinner(t('portal-loading-clients')));
  performance.clearMarks('clients-start');
  performance.mark('clients-start');
  let clients;
  try {
    // One answer for the whole list: the server reads each client's records as this clinician.
    clients = (await api.clientSummaries(api.uid())).map((c) => ({
      uid: c.uid,
      name: c.name || c.uid,
      last: typeof c.lastActivity === 'string' ? new Date(`${c.lastActivity}T00:00:00Z`) : null,
    }));
  } catch (error) {
    show(main, heading, failure(error, () => clientsPage(main)));
    return;
  }
  const now = records.today();
  const search = h('input', { id: 'client-search', type: 'search', value: listState.query, autocomplete: 'off',
    'aria-controls': 'client-list' });
  const sort = h('select', { id: 'client-sort', 'aria-controls': 'client-list' },
    h('option', { value: 'activity' }, t('portal-sort-activity')),
    h('option', { value: 'idle' }, t('portal-sort-idle')),
    h('option', { value: 'name' }, t('portal-sort-name')));
  sort.value = listState.sort;
  const list = h('ul', { id: 'client-list', class: 'client-list' });
  const count = h('p', { class: 'count', 'aria-live': 'polite' });

  const render = () => {
    listState.query = search.value;
    listState.sort = sort.value;
    const query = search.value.trim().toLocaleLowerCase(currentLanguage());
    const shown = clients.filter((c) => !query || c.name.toLocaleLowerCase(currentLanguage()).includes(query));
    const byName = (a, b) => a.name.localeCompare(b.name, currentLanguage());
    const time = (c) => (c.last ? c.last.getTime() : -Infinity);
    if (sort.value === 'name') shown.sort(byName);
    else if (sort.value === 'idle') shown.sort((a, b) => time(a) - time(b) || byName(a, b));
    else shown.sort((a, b) => time(b) - time(a) || byName(a, b));
    list.replaceChildren(...shown.map((c) => {
      const idle = records.idleFor(c.last, now);
      return h('li', { class: idle ? 'client idle' : 'client', dataset: { uid: c.uid } },
        h('a', { href: `#/client/${encodeURIComponent(c.uid)}`, class: 'client-link' },
          h('span', { class: 'client-name' }, c.name),
          h('span', { class: 'client-last' },
            c.last ? t('portal-last-played', formatDate(c.last)) : t('portal-never-played')),
          idle ? h('span', { class: 'badge warning', dataset: { flag: 'idle' } },
            h('span', { 'aria-hidden': 'true' }, '⚠ '), t('portal-no-play-3-days')) : null));
    }));
    count.textContent = clients.length === 0 ? t('portal-no-clients') : t('portal-x-of-y-clients', shown.length, clients.length);
  };
  search.addEventListener('input', render);
  sort.addEventListener('change', render);
  render();
  const controls = h('div', { class: 'controls' },
    h('div', { class: 'field' }, h('label', { for: 'client-search' }, t('portal-search')), search),
    h('div', { class: 'field' }, h('label', { for: 'client-sort' }, t('portal-sort')), sort));
  show(main, heading, controls, count, list);
  // How long the list took to become usable, for the portal's speed measurements.
  performance.measure('clients-ready', 'clients-start');
}

// ---- A client --------------------------------------------------------------------------

function figure(label, value, id) {
  return h('div', { class: 'figure', dataset: id ? { figure: id } : {} },
    h('span', { class: 'figure-label' }, label), h('span', { class: 'figure-value' }, value));
}

const STATE_SYMBOL = { met: '✓', partly: '◐', missed: '–', none: '' };

// Weeks as rows, Monday to Sunday across, the newest week last, as a wall calendar reads.
function calendarTable(p, now) {
  const weeks = records.calendar(p, now);
  const dayNames = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
  const unit = records.repsGoal(p) !== 0 ? (n) => t('x-reps', n) : (n) => t('x-mins', n);
  const head = h('tr', {}, h('th', { scope: 'col' }, h('span', { class: 'visually-hidden' }, t('portal-week'))),
    dayNames.map((name) => h('th', { scope: 'col' }, t(name))));
  const rows = weeks.map((week) => h('tr', {},
    h('th', { scope: 'row', class: 'week' }, formatShortDate(week[0].day)),
    week.map((cell) => {
      const label = cell.state === 'none' ? `${formatDate(cell.day)}: ${t('portal-day-none')}`
        : `${formatDate(cell.day)}: ${t(`portal-day-${cell.state}`)} (${unit(cell.done)})`;
      return h('td', { class: `day ${cell.state}`, title: label, 'aria-label': label,
        dataset: { day: isoDay(cell.day), state: cell.state, done: cell.done } },
      h('span', { 'aria-hidden': 'true' }, STATE_SYMBOL[cell.state]));
    })));
  const legend = h('ul', { class: 'legend' },
    ['met', 'partly', 'missed'].map((state) => h('li', {},
      h('span', { class: `day ${state} swatch`, 'aria-hidden': 'true' }, STATE_SYMBOL[state]), t(`portal-day-${state}`))));
  return h('div', { class: 'calendar-wrap' },
    h('p', { class: 'muted', id: 'calendar-caption' }, t('portal-calendar-caption')),
    h('table', { class: 'calendar', 'aria-describedby': 'calendar-caption', 'data-today': isoDay(now) }, h('thead', {}, head), h('tbody', {}, rows)),
    legend);
}

function bestScoreTable(p, gameNames) {
  const best = records.bestScores(p);
  if (best.length === 0) return h('p', { class: 'muted' }, t('portal-no-scores'));
  const games = [...new Set(best.map((b) => b.game))];
  return h('div', { class: 'table-wrap' }, h('table', { class: 'scores' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, t('portal-game')),
      records.DIFFICULTIES.map((d) => h('th', { scope: 'col' }, t(`${d}-btn`))))),
    h('tbody', {}, games.map((game) => h('tr', {},
      h('th', { scope: 'row' }, gameNames[game] || game),
      records.DIFFICULTIES.map((d) => {
        const entry = best.find((b) => b.game === game && b.difficulty === d);
        return h('td', { dataset: { difficulty: d } }, entry ? String(entry.score) : '–');
      }))))));
}

function romSection(sessions) {
  const series = records.romSeries(sessions);
  const degrees = (v) => `${formatNumber(v)}°`;
  if (series.length === 0) return h('p', { class: 'muted' }, t('portal-no-rom'));
  const points = series.map((p) => ({ ...p,
    label: `${formatDate(records.fromUnixSeconds(p.time), true)}: ${degrees(p.rom)}` }));
  // Drawn at the width it is shown at, so its words keep their size on a phone; drawn again
  // when that width changes.
  const draw = (width) => romChart(points, { title: t('portal-rom-title'), degrees,
    width: Math.max(280, Math.min(900, Math.round(width))), format: (time) => formatDate(records.fromUnixSeconds(time)) });
  let drawnWidth = Math.min(900, document.getElementById('main').clientWidth - 80);
  let chart = draw(drawnWidth);
  const table = h('details', { class: 'rom-table' }, h('summary', {}, t('portal-show-table')),
    h('table', {}, h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, t('portal-date')),
      h('th', { scope: 'col' }, t('portal-rom')))),
    h('tbody', {}, points.slice().reverse().map((p) => h('tr', { dataset: { time: p.time, rom: p.rom } },
      h('td', {}, formatDate(records.fromUnixSeconds(p.time), true)), h('td', {}, degrees(p.rom)))))));
  const box = h('div', { class: 'rom' }, chart, table);
  new ResizeObserver((entries) => {
    const width = Math.min(900, entries[0].contentRect.width);
    if (Math.abs(width - drawnWidth) < 24) return;
    drawnWidth = width;
    const next = draw(width);
    chart.replaceWith(next);
    chart = next;
  }).observe(box);
  return box;
}

function sessionList(sessions, clientUid) {
  if (sessions.length === 0) return h('p', { class: 'muted' }, t('portal-no-sessions'));
  const newest = sessions.slice().reverse();
  const list = h('ul', { class: 'sessions' });
  const render = (count) => {
    list.replaceChildren(...newest.slice(0, count).map((session) => {
      const r = session.record;
      const href = `#/session/${[session.owner, session.group, session.id].map(encodeURIComponent).join('/')}` +
        `?client=${encodeURIComponent(clientUid)}`;
      return h('li', {}, h('a', { href, class: 'session-link' },
        h('span', { class: 'session-date' }, formatDate(records.fromUnixSeconds(r.timeStamp || 0), true)),
        h('span', { class: 'session-facts' },
          [formatClock(r.playedTime || 0), t('x-reps', r.playedReps || 0),
            typeof r.ROM === 'number' && r.ROM > 0 && r.sensorType !== 8 ? `ROM ${formatNumber(r.ROM)}°` : null,
            t('score-x', r.gameScore || 0)].filter(Boolean).join(' · '))));
    }));
  };
  render(SESSIONS_SHOWN);
  const wrap = h('div', {}, list);
  if (newest.length > SESSIONS_SHOWN) {
    const more = h('button', { type: 'button', class: 'secondary' }, t('portal-show-all-sessions', newest.length));
    more.addEventListener('click', () => {
      render(newest.length);
      more.remove();
    });
    wrap.append(more);
  }
  return wrap;
}

async function downloadReport(button, clientUid, key, status) {
  const label = button.textContent;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  button.textContent = t('portal-making-report');
  try {
    const { blob, fileName } = await api.progressReport(clientUid, key, isoDay(records.today()));
    const url = URL.createObjectURL(blob);
    const link = h('a', { href: url, download: fileName, class: 'hidden-link' });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    status.textContent = t('portal-report-ready', fileName);
  } catch (error) {
    status.textContent = errorText(error);
  } finally {
    button.disabled = false;
    button.removeAttribute('aria-busy');
    button.textContent = label;
  }
}

function prescriptionCard(key, p, clientUid, sessions, gameNames, now) {
  const status = h('p', { class: 'report-status', role: 'status' });
  const download = h('button', { type: 'button', class: 'primary download', dataset: { prescription: key } },
    t('portal-download-report'));
  download.addEventListener('click', () => downloadReport(download, clientUid, key, status));
  const expired = Number.isInteger(p.expiration) && p.expiration > 0 &&
    records.fromUnixSeconds(p.expiration) < new Date(now.getTime() + records.DAY_MS);
  const subtitle = [jointLabel(p), movementLabel(p)].filter(Boolean).join(' · ');
  const today = records.percentageForDay(p, now);
  return h('section', { class: 'card prescription', dataset: { prescription: key }, 'aria-labelledby': `title-${key}` },
    h('div', { class: 'card-head' },
      h('div', {},
        h('h2', { id: `title-${key}` }, typeof p.personalGoal === 'string' && p.personalGoal ? p.personalGoal : t('portal-prescription')),
        subtitle ? h('p', { class: 'muted' }, subtitle) : null,
        h('p', { class: 'goal', dataset: { goal: records.repsGoal(p) || records.dailyGoal(p) } }, goalLabel(p)),
        expired ? h('p', { class: 'badge warning' }, t('portal-expired', formatDate(records.fromUnixSeconds(p.expiration)))) : null),
      h('div', { class: 'card-actions' }, download, status)),
    h('div', { class: 'figures' },
      figure(t('today-title'), t('portal-x-percent', today), 'today'),
      figure(t('portal-reps-streak'), t('portal-x-days', records.repsStreak(p, now)), 'reps-streak'),
      figure(t('portal-time-streak'), t('portal-x-days', records.timeStreak(p, now)), 'time-streak'),
      figure(t('portal-total-reps'), formatNumber(records.totalReps(p)), 'total-reps'),
      figure(t('portal-total-time'), formatDuration(records.totalTime(p)), 'total-time'),
      figure(t('portal-sessions'), formatNumber(Number.isInteger(p.totalSessions) ? p.totalSessions : 0), 'sessions')),
    h('h3', {}, t('portal-calendar-title')), calendarTable(p, now),
    h('h3', {}, t('portal-rom-title')), romSection(sessions),
    h('h3', {}, t('best-scores-title')), bestScoreTable(p, gameNames),
    h('h3', {}, t('portal-sessions-title')), sessionList(sessions, clientUid),
    typeof p.comment === 'string' && p.comment ? h('div', {}, h('h3', {}, t('portal-comment')),
      h('p', { class: 'comment' }, p.comment)) : null);
}

export async function clientPage(main, clientUid) {
  const back = h('a', { href: '#/clients', class: 'back' }, h('span', { 'aria-hidden': 'true' }, '←\u00a0'), t('clients-btn'));
  const heading = h('h1', {}, t('portal-client'));
  show(main, back, heading, spinner(t('portal-loading-client')));
  performance.clearMarks('client-start');
  performance.mark('client-start');
  let user;
  let prescriptions;
  let groups;
  try {
    const [userRecord, nodes, played] = await Promise.all([
      api.read(['users', clientUid]),
      api.read(['prescriptions', clientUid]),
      api.read(['sessions', api.uid(), clientUid]),
    ]);
    user = userRecord;
    prescriptions = Object.entries(nodes || {}).filter(([, p]) => records.isPrescription(p));
    prescriptions.sort((a, b) => (b[1].timeStamp || 0) - (a[1].timeStamp || 0));
    // Sessions the client played on their own account sit under each prescription's key.
    const own = await api.eachLimited(prescriptions, PARALLEL_READS, ([key]) => api.read(['sessions', clientUid, key]));
    groups = [{ owner: api.uid(), group: clientUid, records: played },
      ...prescriptions.map(([key], i) => ({ owner: clientUid, group: key, records: own[i] }))];
  } catch (error) {
    show(main, back, heading, failure(error, () => clientPage(main, clientUid)));
    return;
  }
  const games = new Set();
  for (const [, p] of prescriptions) for (const game of Object.keys(p.highScores || {})) games.add(game);
  const gameNames = {};
  await Promise.all([...games].map(async (game) => {
    try {
      const info = await api.read(['games', game]);
      if (info && typeof info.gameName === 'string') gameNames[game] = info.gameName;
    } catch (error) {
      // The id stands in for a game the catalogue does not name.
    }
  }));
  const name = clientName('', user) || clientUid;
  heading.textContent = name;
  document.title = `${name} · Orvel`;
  const now = records.today();
  const cards = prescriptions.map(([key, p]) =>
    prescriptionCard(key, p, clientUid, records.sessionsOf(groups, key), gameNames, now));
  show(main, back, heading, cards.length ? cards : h('p', { class: 'card muted' }, t('no-goals-desc')));
  performance.measure('client-ready', 'client-start');
}

// ---- A session -------------------------------------------------------------------------

export async function sessionPage(main, owner, group, id, clientUid) {
  const back = h('a', { href: clientUid ? `#/client/${encodeURIComponent(clientUid)}` : '#/clients', class: 'back' },
    h('span', { 'aria-hidden': 'true' }, '←\u00a0'), t('back-btn'));
  const heading = h('h1', {}, t('portal-session'));
  show(main, back, heading, spinner(t('portal-loading-session')));
  let record;
  let figures;
  try {
    [record, figures] = await Promise.all([api.read(['sessions', owner, group, id]), api.sessionFigures(owner, group, id)]);
  } catch (error) {
    show(main, back, heading, failure(error, () => sessionPage(main, owner, group, id, clientUid)));
    return;
  }
  if (!record) {
    show(main, back, heading, h('p', { class: 'card muted' }, t('portal-no-session')));
    return;
  }
  heading.textContent = t('portal-session-of', formatDate(records.fromUnixSeconds(record.timeStamp || 0), true));
  const linear = figures.kind === 'linear';
  const range = figures.kind === 'none' ? '–'
    : linear ? t('portal-x-of-255', formatNumber(figures.rangeReached)) : `${formatNumber(figures.rangeReached)}°`;
  const facts = h('div', { class: 'figures' },
    figure(t('portal-client'), figures.clientName || group, 'client'),
    figure(t('portal-time-played'), formatClock(record.playedTime || 0), 'time-played'),
    figure(t('portal-reps-counted'), formatNumber(record.playedReps || 0), 'reps-counted'),
    figure(t('portal-reps-found'), figures.kind === 'none' ? '–' : formatNumber(figures.repetitionsFound), 'reps-found'),
    figure(t('portal-range-reached'), range, 'range-reached'),
    figure(t('portal-recorded-rom'), !linear && record.ROM > 0 ? `${formatNumber(record.ROM)}°` : '–', 'recorded-rom'),
    figure(t('portal-score'), formatNumber(record.gameScore || 0), 'score'),
    figure(t('portal-difficulty'), has(`${record.difficulty}-btn`) ? t(`${record.difficulty}-btn`) : (record.difficulty || '–'),
      'difficulty'));
  const plotBox = h('figure', { class: 'card plot' }, spinner(t('portal-loading-plot')));
  show(main, back, heading, h('section', { class: 'card' }, facts,
    figures.noDataReason ? h('p', { class: 'notice warning' }, figures.noDataReason) : null), plotBox);
  try {
    const blob = await api.sessionPlot(owner, group, id);
    const url = URL.createObjectURL(blob);
    const image = h('img', { src: url, id: 'session-plot', alt: t('portal-plot-alt', range, figures.repetitionsFound) });
    // The picture stays at hand while the page is open: on a phone it opens full size.
    const revoke = () => {
      URL.revokeObjectURL(url);
      window.removeEventListener('hashchange', revoke);
    };
    window.addEventListener('hashchange', revoke);
    plotBox.replaceChildren(image, h('figcaption', {}, t('portal-plot-caption'), ' ',
      h('a', { href: url, target: '_blank', rel: 'noopener' }, t('portal-open-plot'))));
  } catch (error) {
    plotBox.replaceChildren(failure(error));
  }
}
