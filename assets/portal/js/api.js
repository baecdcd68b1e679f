// The portal's only way to the server: the same accounts, database and report routes the app
// and orvel-report use, with the signed-in clinician's own ID token. The tokens live in this
// module's memory only (never in the browser's storage or a cookie): reloading the page signs
// out. The ID token is refreshed a few minutes before it expires.

const AUTH = '/auth/v1';
const DB = '/db';
const REPORT = '/report/v1';
// Names the portal to the server; no secret.
const API_KEY = 'orvel-portal';
const REFRESH_BEFORE_SECONDS = 300;

let current = null;  // {uid, email, idToken, refreshToken, expiresAt (ms)}
let refreshTimer = 0;
let onSignedOut = () => {};

export class ApiError extends Error {
  constructor(status, code) {
    super(code || `HTTP ${status}`);
    this.status = status;
    this.code = code || '';
  }
}

export function signedIn() {
  return current !== null;
}

export function uid() {
  return current ? current.uid : '';
}

export function email() {
  return current ? current.email : '';
}

// Called when the sign-in ends by itself (refresh refused): the pages go back to sign-in.
export function whenSignedOut(callback) {
  onSignedOut = callback;
}

async function postJson(url, body) {
  let response;
  try {
    response = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'omit',
      cache: 'no-store',
    });
  } catch (error) {
    throw new ApiError(0, 'NETWORK');
  }
  let json = null;
  try {
    json = await response.json();
  } catch (error) {
    json = null;
  }
  if (!response.ok) {
    const code = json && json.error && typeof json.error.message === 'string' ? json.error.message : '';
    throw new ApiError(response.status, code);
  }
  return json;
}

function keep(uidValue, emailValue, idToken, refreshToken, expiresIn) {
  const lifetime = Number(expiresIn || 3600);
  current = { uid: uidValue, email: emailValue, idToken, refreshToken, expiresAt: Date.now() + lifetime * 1000 };
  clearTimeout(refreshTimer);
  const seconds = Math.max(10, lifetime - REFRESH_BEFORE_SECONDS);
  refreshTimer = setTimeout(() => {
    refresh().catch(() => forget(true));
  }, seconds * 1000);
}

function forget(notify) {
  clearTimeout(refreshTimer);
  const was = current !== null;
  current = null;
  if (notify && was) onSignedOut();
}

export async function signIn(emailValue, password) {
  const reply = await postJson(`${AUTH}/accounts:signInWithPassword?key=${API_KEY}`, {
    email: emailValue,
    password,
    returnSecureToken: true,
  });
  keep(reply.localId, reply.email, reply.idToken, reply.refreshToken, reply.expiresIn);
}

export async function refresh() {
  if (!current) throw new ApiError(401, 'NOT_SIGNED_IN');
  const reply = await postJson(`${AUTH}/token?key=${API_KEY}`, {
    grant_type: 'refresh_token',
    refresh_token: current.refreshToken,
  });
  keep(reply.user_id, current.email, reply.id_token, reply.refresh_token, reply.expires_in);
}

// Revokes the sign-in on the server and forgets the tokens.
export async function signOut() {
  const token = current ? current.idToken : '';
  forget(false);
  if (!token) return;
  try {
    await postJson(`${AUTH}/accounts:signOut?key=${API_KEY}`, { idToken: token });
  } catch (error) {
    // The tokens are gone from here either way; an unreachable server lets them lapse.
  }
}

function encodePath(path) {
  return path.map((key) => encodeURIComponent(key)).join('/');
}

// A request with the ID token. The database answers a refused read and a stale token alike,
// so a refused request is tried again with a fresh token only when the token is near its
// end (the refresh timer may have been held up while the computer slept).
async function authorised(makeRequest) {
  if (!current) throw new ApiError(401, 'NOT_SIGNED_IN');
  let response;
  for (let attempt = 0; attempt < 2; attempt += 1) {
    try {
      response = await makeRequest(current.idToken);
    } catch (error) {
      throw new ApiError(0, 'NETWORK');
    }
    const stale = current && Date.now() > current.expiresAt - REFRESH_BEFORE_SECONDS * 1000;
    if (response.status !== 401 || attempt === 1 || !stale) break;
    try {
      await refresh();
    } catch (error) {
      forget(true);
      throw new ApiError(401, 'SIGNED_OUT');
    }
  }
  if (!response.ok) throw new ApiError(response.status, '');
  return response;
}

// The JSON value at a database path (a list of keys); null when nothing is there.
export async function read(path) {
  const response = await authorised((token) =>
    fetch(`${DB}/${encodePath(path)}.json?auth=${encodeURIComponent(token)}`, { credentials: 'omit', cache: 'no-store' }));
  return response.json();
}

// A report route's answer as a Blob (plots and PDFs) or JSON.
async function report(path, query) {
  return authorised((token) =>
    fetch(`${REPORT}/${encodePath(path)}${query || ''}`, {
      headers: { Authorization: `Bearer ${token}` },
      credentials: 'omit',
      cache: 'no-store',
    }));
}

// The clinician's clients with their names and last day of play, in one answer:
// [{uid, name, lastActivity: "YYYY-MM-DD" or null, prescriptions, readable}].
export async function clientSummaries(clinician) {
  const response = await report(['clinicians', clinician, 'clients.json']);
  return (await response.json()).clients;
}

export async function sessionFigures(owner, group, id) {
  const response = await report(['sessions', owner, group, `${id}.json`]);
  return response.json();
}

export async function sessionPlot(owner, group, id) {
  const response = await report(['sessions', owner, group, `${id}.svg`]);
  return response.blob();
}

// The progress report as of `asOf` (YYYY-MM-DD): {blob, fileName}.
export async function progressReport(client, prescription, asOf) {
  const response = await report(['prescriptions', client, `${prescription}.pdf`], `?asOf=${encodeURIComponent(asOf)}`);
  const disposition = response.headers.get('Content-Disposition') || '';
  const match = /filename="([^"]+)"/.exec(disposition);
  return { blob: await response.blob(), fileName: match ? match[1] : 'orvel-report.pdf' };
}

// Runs `work` on every item with at most `limit` at once; answers the results in order.
export async function eachLimited(items, limit, work) {
  const results = new Array(items.length);
  let next = 0;
  async function worker() {
    while (next < items.length) {
      const index = next;
      next += 1;
      results[index] = await work(items[index], index);
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}
