// The figures the portal shows, computed by the same rules as the app's records library: day
// keys, the share of a day's goal, streaks, totals, best scores, and the calendar of the last
// weeks. Days are calendar days in the app's local wall-clock time, held here as UTC dates so
// that no time zone shifts them.

export const DIFFICULTIES = ['easy', 'medium', 'hard'];
export const CALENDAR_WEEKS = 12;
export const DAY_MS = 86400000;

// The browser's today as a calendar day.
export function today(now = new Date()) {
  return new Date(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()));
}

export function addDays(day, days) {
  return new Date(day.getTime() + days * DAY_MS);
}

// 5 March 2021 -> "5_3_2021".
export function dayKey(day) {
  return `${day.getUTCDate()}_${day.getUTCMonth() + 1}_${day.getUTCFullYear()}`;
}

// The app's Unix seconds are local wall-clock time: as a UTC date they show that clock.
export function fromUnixSeconds(seconds) {
  return new Date(seconds * 1000);
}

export function dayOf(date) {
  return new Date(Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()));
}

function entry(map, day) {
  if (!map || typeof map !== 'object') return 0;
  const value = map[dayKey(day)];
  return Number.isInteger(value) ? value : 0;
}

// A prescription node as the database holds it (record fields, daily maps, high scores).
export function isPrescription(node) {
  return node !== null && typeof node === 'object' && 'expiration' in node;
}

export function repsGoal(p) { return Number.isInteger(p.repsGoal) ? p.repsGoal : 1000; }
export function dailyGoal(p) { return Number.isInteger(p.dailyGoal) ? p.dailyGoal : 0; }

// 0 to 100: the repetition goal whenever it is set, else whole minutes of the time goal;
// single precision and truncated, as the app's screens show it.
export function percentageForDay(p, day) {
  let done;
  let goal;
  if (repsGoal(p) !== 0) {
    done = entry(p.dailyReps, day);
    goal = repsGoal(p);
  } else if (dailyGoal(p) === 0) {
    return 0;
  } else {
    done = Math.trunc(entry(p.dailyActivity, day) / 60);
    goal = dailyGoal(p);
  }
  const percent = Math.fround(Math.fround(Math.fround(done) / Math.fround(goal)) * 100);
  if (!(percent > 0)) return 0;
  if (percent >= 100) return 100;
  return Math.trunc(percent);
}

// Days in a row before today whose goal was met, at most as many as the map has entries.
function streak(p, map, now) {
  const entries = map && typeof map === 'object' ? Object.keys(map).length : 0;
  let count = 0;
  let day = now;
  while (count < entries) {
    day = addDays(day, -1);
    if (percentageForDay(p, day) !== 100) break;
    count += 1;
  }
  return count;
}

export function repsStreak(p, now) { return streak(p, p.dailyReps, now); }
export function timeStreak(p, now) { return streak(p, p.dailyActivity, now); }

function sum(map) {
  if (!map || typeof map !== 'object') return 0;
  return Object.values(map).reduce((total, value) => total + (Number.isInteger(value) ? value : 0), 0);
}

export function totalTime(p) { return sum(p.dailyActivity); }
export function totalReps(p) { return sum(p.dailyReps); }

// No play on the last `days` days (today included), or never.
export function idleFor(last, now, days = 3) {
  return last === null || (now.getTime() - last.getTime()) / DAY_MS >= days;
}

// 0 for Monday ... 6 for Sunday.
export function weekday(day) {
  return (day.getUTCDay() + 6) % 7;
}

// The calendar of the last CALENDAR_WEEKS weeks, Monday first, ending with this week: each day
// "met" (100 %), "partly" (something done), "missed" (nothing), or "none" (before the
// prescription was made, or after today).
export function calendar(p, now) {
  const created = Number.isInteger(p.timeStamp) && p.timeStamp > 0 ? dayOf(fromUnixSeconds(p.timeStamp)) : null;
  const firstMonday = addDays(now, -weekday(now) - 7 * (CALENDAR_WEEKS - 1));
  const weeks = [];
  for (let w = 0; w < CALENDAR_WEEKS; w += 1) {
    const days = [];
    for (let d = 0; d < 7; d += 1) {
      const day = addDays(firstMonday, 7 * w + d);
      const done = repsGoal(p) !== 0 ? entry(p.dailyReps, day) : Math.trunc(entry(p.dailyActivity, day) / 60);
      let state = 'missed';
      const percentage = percentageForDay(p, day);
      if (day > now || (created !== null && day < created)) state = 'none';
      else if (percentage === 100) state = 'met';
      else if (done > 0 || entry(p.dailyActivity, day) > 0) state = 'partly';
      days.push({ day, state, done, percentage });
    }
    weeks.push(days);
  }
  return weeks;
}

// Best scores per game and difficulty: [{game, difficulty, score, timeStamp}].
export function bestScores(p) {
  const result = [];
  const scores = p.highScores;
  if (!scores || typeof scores !== 'object') return result;
  for (const [game, byDifficulty] of Object.entries(scores)) {
    if (!byDifficulty || typeof byDifficulty !== 'object') continue;
    for (const difficulty of DIFFICULTIES) {
      const best = byDifficulty[difficulty];
      if (best && Number.isInteger(best.score)) {
        result.push({ game, difficulty, score: best.score, timeStamp: Number.isInteger(best.timeStamp) ? best.timeStamp : 0 });
      }
    }
  }
  return result;
}

// Session records of one prescription, oldest first: [{path, record}].
export function sessionsOf(groups, prescriptionKey) {
  const sessions = [];
  for (const { owner, group, records } of groups) {
    if (!records || typeof records !== 'object') continue;
    for (const [id, record] of Object.entries(records)) {
      if (!record || typeof record !== 'object' || record.prescriptionID !== prescriptionKey) continue;
      sessions.push({ owner, group, id, record });
    }
  }
  sessions.sort((a, b) => (a.record.timeStamp || 0) - (b.record.timeStamp || 0) || (a.id < b.id ? -1 : 1));
  return sessions;
}

// The range of motion recorded at the start of each session, where there is one.
export function romSeries(sessions) {
  return sessions
    .filter((s) => s.record.sensorType !== 8 && typeof s.record.ROM === 'number' && s.record.ROM > 0)
    .map((s) => ({ time: s.record.timeStamp || 0, rom: s.record.ROM, id: s.id }));
}
