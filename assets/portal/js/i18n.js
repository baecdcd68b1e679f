// Words on the portal's pages: the app's phrase files for the words the two share (buttons,
// joints, movements, difficulties, days), the portal's own for the rest, in the app's four
// languages. A key missing in a language falls back to English, then to the key itself.

export const LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
  { code: 'es', name: 'Español' },
  { code: 'fr', name: 'Français' },
];

let language = 'en';
let phrases = new Map();
let english = new Map();

async function load(code) {
  const map = new Map();
  for (const url of [`translations/${code}.json`, `phrases/${code}.json`]) {
    const response = await fetch(url, { credentials: 'omit' });
    if (!response.ok) continue;
    const file = await response.json();
    for (const phrase of file.phrases || []) {
      if (typeof phrase.key === 'string' && typeof phrase.value === 'string') map.set(phrase.key, phrase.value);
    }
  }
  return map;
}

// The language the browser prefers among the four, else English.
export function preferredLanguage(list = navigator.languages || [navigator.language || 'en']) {
  for (const tag of list) {
    const code = String(tag).slice(0, 2).toLowerCase();
    if (LANGUAGES.some((l) => l.code === code)) return code;
  }
  return 'en';
}

export async function setLanguage(code) {
  if (english.size === 0) english = await load('en');
  language = LANGUAGES.some((l) => l.code === code) ? code : 'en';
  phrases = language === 'en' ? english : await load(language);
  document.documentElement.lang = language;
}

export function currentLanguage() {
  return language;
}

export function has(key) {
  return phrases.has(key) || english.has(key);
}

// The phrase for `key` with {0}, {1} ... filled from `args`.
export function t(key, ...args) {
  const text = phrases.get(key) ?? english.get(key) ?? key;
  return text.replace(/\{(\d+)\}/g, (whole, index) => (args[index] !== undefined ? String(args[index]) : whole));
}

// Making a formatter costs far more than using one: one of each kind per language.
const formatters = new Map();
function formatter(kind, make) {
  const name = `${language}:${kind}`;
  if (!formatters.has(name)) formatters.set(name, make());
  return formatters.get(name);
}

export function formatDate(date, withTime = false) {
  const options = withTime
    ? { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', timeZone: 'UTC' }
    : { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' };
  return formatter(withTime ? 'date-time' : 'date', () => new Intl.DateTimeFormat(language, options)).format(date);
}

export function formatShortDate(date) {
  return formatter('short-date', () => new Intl.DateTimeFormat(language, { day: 'numeric', month: 'short', timeZone: 'UTC' }))
    .format(date);
}

export function formatNumber(value, decimals = 0) {
  return formatter(`number-${decimals}`, () =>
    new Intl.NumberFormat(language, { maximumFractionDigits: decimals, minimumFractionDigits: decimals })).format(value);
}

// "2:05": minutes and seconds, as the session plots show time played.
export function formatClock(seconds) {
  const s = Math.max(0, Math.trunc(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// "1 h 33 min", "12 min", "40 s".
export function formatDuration(seconds) {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return t('portal-x-seconds', s);
  const minutes = Math.floor(s / 60);
  if (minutes < 60) return t('x-mins', minutes);
  return t('portal-x-hours-minutes', Math.floor(minutes / 60), minutes % 60);
}
