#!/usr/bin/python3
"""The clinicians' portal in a real browser against a real orvel-cloud.

Starts orvel-cloud on a free loopback port with a fresh data folder, seeds it through the REST
API (two clinicians; the first with 100 clients who each have a year of daily results and
session records, one of them with uploaded session data files; the second with one client of
their own), and drives headless Chromium through Selenium: sign in with the keyboard, find a
client, read the calendar and the range-of-motion chart from the page and compare them with
what was seeded, open a session's plot, download the progress report and check it is a PDF of
that client; then the second clinician sees none of it. Every page is photographed at 1920 and
360 pixels wide, and the pages' text is checked for WCAG AA contrast. Prints how long the
client list and a client's page took to become usable (User, Navigation and Resource Timing)
beside the raw REST reads of the same data.

Exit status 0 when every check passed; each failed check is printed.
"""

import argparse
import concurrent.futures
import json
import math
import os
import secrets
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from datetime import date, datetime, timedelta

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

CLIENTS = 100
DAYS = 365
WAIT_SECONDS = 30
PASSWORD_A = "portal-pass-a1"
PASSWORD_B = "portal-pass-b2"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)
    return condition


# ---- the server -------------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cloud:
    def __init__(self, executable, folder):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.admin = secrets.token_hex(24)
        env = dict(private_environment(folder), ORVEL_ADMIN_TOKEN=self.admin)
        self.process = subprocess.Popen(
            [executable, "--listen", f"127.0.0.1:{self.port}", "--data", os.path.join(folder, "cloud"),
             "--hash-ops", "1", "--hash-mem-kib", "8192", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        # Ready once it says so; bounded.
        deadline = time.monotonic() + WAIT_SECONDS
        seen = b""
        while b"listening on" not in seen:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                raise RuntimeError("orvel-cloud did not start: " + seen.decode(errors="replace"))
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                seen += os.read(self.process.stdout.fileno(), 4096)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def request(self, method, path, body=None, headers=None, raw=False):
        data = body if isinstance(body, bytes) or body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=headers or {})
        if data is not None and "Content-Type" not in (headers or {}):
            req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=60) as answer:
                content = answer.read()
                return answer.status, content if raw else json.loads(content or b"null")
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def db(self, method, path, body=None, token=None):
        query = "?auth=" + urllib.parse.quote(token or self.admin)
        return self.request(method, "/db/" + path + ".json" + query, body)


def key_path(*keys):
    return "/".join(urllib.parse.quote(k, safe="") for k in keys)


# ---- the seed ---------------------------------------------------------------------------

def day_key(d):
    return f"{d.day}_{d.month}_{d.year}"


def unix_seconds(moment):
    # The app's Unix seconds are local wall-clock time read as if it were UTC.
    return int((moment - datetime(1970, 1, 1)).total_seconds())


def percentage(reps, goal):
    if goal == 0:
        return 0
    return 100 if reps >= goal else max(0, int(reps * 100 // goal))


def hinge_session_file(record, repetitions, low, high):
    """A session data file as the app writes it: a hinge about x between low and high degrees."""
    lines = ["", json.dumps(record), json.dumps({"client": record["client"], "repsGoal": 30})]
    period = 3.0
    rest = 1.5
    duration = 2 * rest + repetitions * period
    t = 0.0
    while t <= duration + 1e-9:
        moving = t - rest
        phase = (1 - math.cos(2 * math.pi * moving / period)) / 2 if 0 < moving < repetitions * period else 0.0
        angle = math.radians(low + (high - low) * phase)
        w, x = math.cos(angle / 2), math.sin(angle / 2)
        lines.append(f"{t:.1f}, 1, 0, 0, 0, {w:.7g}, {x:.7g}, 0, 0, 3, 3")
        t += 0.1
    return "\n".join(lines[:1]) + "\n" + "\n".join(lines[1:])


def sign_up(cloud, email, password):
    status, body = cloud.request("POST", "/auth/v1/accounts:signUp?key=test",
                                 {"email": email, "password": password, "returnSecureToken": True})
    assert status == 200, body
    return body["localId"], body["idToken"]


class Seed:
    """What was written, to compare the pages with."""

    def __init__(self, today):
        self.today = today
        self.clients = {}       # uid -> name
        self.ada = "client-000"
        self.ada_key = "-PadaKnee0001"
        self.ada_reps = {}      # date -> repetitions
        self.ada_goal = 30
        self.ada_created = today - timedelta(days=DAYS - 1)
        self.ada_sessions = []  # (timeStamp, ROM, id, repetitions or None)
        self.idle = set()
        self.never = set()


FIRST = ["Ada", "Ben", "Cleo", "Dev", "Ema", "Finn", "Gia", "Hal", "Ines", "Jon"]
LAST = ["Lovelace", "Okafor", "Schmidt", "Moreau", "García", "Novak", "Rossi", "Berg", "Silva", "Tanaka"]


def seed_data(cloud, seed, clinician_a, token_a, clinician_b):
    batch = {}

    def flush():
        if batch:
            status, body = cloud.db("PATCH", "", dict(batch))
            assert status == 200, body
            batch.clear()

    for n in range(CLIENTS):
        uid = f"client-{n:03d}"
        first, last = FIRST[n % 10], LAST[(n // 10) % 10]
        if n:
            last = f"{last} {n}"
        name = f"{first} {last}"
        seed.clients[uid] = name
        batch[f"users/{uid}"] = {"userType": "client", "firstName": first, "lastName": last,
                                 "userName": uid, "email": "", "registeredBy": clinician_a,
                                 "subscriptionExpiration": 4102444800, "lastSignIn": 0, "profilePhotoUrl": ""}
        batch[f"clinicians/{clinician_a}/clients/{uid}"] = name
        key = seed.ada_key if n == 0 else f"-Pknee{n:04d}"
        # Most play daily; every seventh client stopped five days ago, every thirteenth never played.
        stopped = 5 if n % 7 == 3 else 0
        never = n % 13 == 5
        if stopped:
            seed.idle.add(uid)
        if never:
            seed.never.add(uid)
        reps, activity, sessions_per_day = {}, {}, {}
        records = {}
        for back in range(DAYS):
            d = seed.today - timedelta(days=back)
            if never or back < stopped:
                continue
            r = (27 + (n + back * 7) % 9) if back % 11 else 12  # a short day now and then
            if n == 0 and back % 9 == 4:
                continue  # Ada misses a day now and then
            reps[day_key(d)] = r
            activity[day_key(d)] = 180 + 6 * r
            sessions_per_day[day_key(d)] = 1
            stamp = unix_seconds(datetime(d.year, d.month, d.day, 10, 30))
            rom = round(45 + 40 * (DAYS - back) / DAYS + (n % 5), 1)
            sid = f"s{back:03d}"
            records[sid] = {"timeStamp": stamp, "prescriptionID": key, "playedTime": 120 + r, "playedReps": r,
                            "difficulty": "medium", "level": 1, "game": "com-orvelrehab-hoopshot",
                            "gameScore": r % 10, "IPAddress": "", "deviceMACAddresses": "ORVEL-A1 | ORVEL-B2",
                            "firmwareVersion": 12, "sensorType": 1, "rawDataURL": "", "gameCompleted": True,
                            "client": uid, "validSession": True, "ROM": rom, "forgiveness": 10,
                            "calibrationStatus": 6}
            if n == 0:
                seed.ada_reps[d] = r
                seed.ada_sessions.append((stamp, rom, sid, None))
        created = unix_seconds(datetime.combine(seed.today - timedelta(days=DAYS - 1), datetime.min.time()) +
                               timedelta(hours=9))
        node = {"client": uid, "dailyGoal": 5, "repsGoal": seed.ada_goal, "forgiveness": 10, "clinician": clinician_a,
                "exerciseID": "7", "workoutID": "", "expiration": 0,
                "personalGoal": "Bend the left knee" if n == 0 else "Knee flexion",
                "comment": "Move slowly and keep the heel down.", "timeStamp": created,
                "totalPlayedTime": sum(activity.values()), "totalReps": sum(reps.values()),
                "totalSessions": len(reps), "joint": "Knee", "movement": "knee-extension-flexion", "side": "Left",
                "highScores": {"com-orvelrehab-hoopshot": {"easy": {"score": 7, "timeStamp": created + 86400},
                                                           "medium": {"score": 9, "timeStamp": created + 864000}}}}
        if reps:
            node["dailyReps"], node["dailyActivity"], node["dailySessions"] = reps, activity, sessions_per_day
        batch[f"prescriptions/{uid}/{key}"] = node
        if records:
            batch[f"sessions/{clinician_a}/{uid}"] = records
        if len(batch) >= 40:
            flush()
    batch["games/com-orvelrehab-hoopshot"] = {"gameName": "Hoop Shot", "developer": "Orvel"}
    flush()

    # Ada's three latest sessions have data files, uploaded by the clinician as the app does.
    for index, (stamp, rom, sid, _) in enumerate(sorted(seed.ada_sessions, reverse=True)[:3]):
        repetitions = 8 + index
        record_path = key_path("sessions", clinician_a, seed.ada, sid)
        status, record = cloud.db("GET", record_path)
        # The record tells what the data file holds: the time played and the repetitions.
        record["playedTime"] = int(2 * 1.5 + repetitions * 3.0)
        record["playedReps"] = repetitions
        status, body = cloud.db("PATCH", record_path, {"playedTime": record["playedTime"], "playedReps": repetitions})
        assert status == 200, body
        name = f"sessions/{clinician_a}/{seed.ada}/{sid}.data"
        text = hinge_session_file(record, repetitions, 10, 10 + rom)
        status, meta = cloud.request("POST", "/storage/v0/b/orvel/o?name=" + urllib.parse.quote(name, safe=""),
                                     text.encode(), {"Authorization": "Bearer " + token_a, "Content-Type": "text/plain"})
        assert status == 200, meta
        address = (f"{cloud.base}/storage/v0/b/orvel/o/{urllib.parse.quote(name, safe='')}"
                   f"?alt=media&token={meta['downloadTokens']}")
        status, body = cloud.db("PUT", record_path + "/rawDataURL", address, token_a)
        assert status == 200, body
        seed.ada_sessions = [(s, r, i, repetitions if i == sid else n) for (s, r, i, n) in seed.ada_sessions]

    # The second clinician's own client.
    cloud.db("PATCH", "", {
        "users/client-b01": {"userType": "client", "firstName": "Bea", "lastName": "Other", "registeredBy": clinician_b},
        f"clinicians/{clinician_b}/clients/client-b01": "Bea Other",
        "prescriptions/client-b01/-Pbea": {"client": "client-b01", "repsGoal": 20, "dailyGoal": 5, "expiration": 0,
                                           "personalGoal": "Lift the arm", "joint": "Shoulder", "side": "Right",
                                           "timeStamp": unix_seconds(datetime(2026, 1, 1, 9))},
    })


def expected_calendar(seed, today):
    """{iso day: state} for Ada's last 12 weeks ending in the week of `today` (the day the page
    was drawn for, which is a day after the seed's when the run crosses midnight), by the records
    library's rules."""
    monday = today - timedelta(days=today.weekday() + 7 * 11)
    states = {}
    for i in range(84):
        d = monday + timedelta(days=i)
        reps = seed.ada_reps.get(d, 0)
        if d > today or d < seed.ada_created:
            state = "none"
        elif percentage(reps, seed.ada_goal) == 100:
            state = "met"
        elif reps > 0:
            state = "partly"
        else:
            state = "missed"
        states[d.isoformat()] = state
    return states


# ---- the browser ------------------------------------------------------------------------

def private_environment(folder):
    """An environment whose home and XDG folders are the test's own."""
    return dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CACHE_HOME=os.path.join(folder, "cache"),
                XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))


def browser(download_folder, profile_folder, home):
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic",
                 f"--user-data-dir={profile_folder}", "--window-size=1920,1080", "--lang=en-GB"]:
        options.add_argument(flag)
    # Chromium will not start as root without it; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": download_folder,
                                              "download.prompt_for_download": False,
                                              "intl.accept_languages": "en-GB,en"})
    os.makedirs(os.path.join(home, "runtime"), mode=0o700, exist_ok=True)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver", env=private_environment(home))
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_folder})
    return driver


def wait(driver, condition, what):
    # A page that is drawn again (a language change, a sign-in) replaces its elements while the
    # condition looks at them: those are looked up again, not failures.
    try:
        return WebDriverWait(driver, WAIT_SECONDS,
                             ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)).until(condition)
    except Exception:
        check(False, f"timed out waiting for {what}")
        raise


def screenshot(driver, folder, name):
    """The whole page at 1920 and at 360 pixels wide."""
    for width in (1920, 360):
        driver.set_window_size(width, 1000)
        height = driver.execute_script("return Math.max(document.documentElement.scrollHeight, 600)")
        driver.set_window_size(width, min(height + 120, 8000))
        driver.save_screenshot(os.path.join(folder, f"{name}-{width}.png"))
        # Nothing may stick out sideways at either width.
        overflow = driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        check(overflow <= 1, f"{name} at {width} px is {overflow} px wider than the window")
    driver.set_window_size(1920, 1080)


CONTRAST_SCRIPT = """
function rgb(text) { const m = text.match(/[\\d.]+/g).map(Number); return {r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1}; }
function lum(c) { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b); }
function background(e) { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor); if (c.a > 0.5) return c; }
  return {r: 255, g: 255, b: 255, a: 1}; }
const bad = [];
for (const e of document.querySelectorAll('body *')) {
  if (e.closest('svg') || !e.offsetParent && getComputedStyle(e).position !== 'fixed') continue;
  const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  if (!own) continue;
  const style = getComputedStyle(e);
  const fg = rgb(style.color); const bg = background(e);
  const l1 = lum(fg), l2 = lum(bg);
  const ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
  const size = parseFloat(style.fontSize); const bold = Number(style.fontWeight) >= 700;
  const large = size >= 24 || (bold && size >= 18.66);
  if (ratio < (large ? 3 : 4.5) - 0.01) bad.push(e.tagName + ' "' + e.textContent.trim().slice(0, 40) + '" ' + ratio.toFixed(2));
}
return bad;
"""


def check_contrast(driver, page):
    bad = driver.execute_script(CONTRAST_SCRIPT)
    check(not bad, f"{page}: text below WCAG AA contrast: {bad[:5]}")


def sign_in(driver, cloud, email, password):
    driver.get(cloud.base + "/portal/")
    field = wait(driver, EC.element_to_be_clickable((By.ID, "email")), "the sign-in form")
    # With the keyboard only: type, Tab to the password, Enter submits.
    field.send_keys(email)
    field.send_keys(Keys.TAB)
    driver.switch_to.active_element.send_keys(password + Keys.ENTER)


def figure_values(driver):
    return {f.get_attribute("data-figure"): f.find_element(By.CSS_SELECTOR, ".figure-value").text
            for f in driver.find_elements(By.CSS_SELECTOR, "[data-figure]")}


# Stands between the page and the sign-in answer: the ID token is said to last 305 s (the
# server's last an hour), and the tokens the page was given are noted for the test to try.
SHORT_TOKEN_SCRIPT = """
(() => {
  const original = window.fetch;
  window.__orvelTokens = [];
  window.fetch = async (...args) => {
    const response = await original(...args);
    const url = String(args[0]);
    if (!url.includes('accounts:signInWithPassword') && !url.includes('/auth/v1/token')) return response;
    const body = await response.clone().json();
    if (body.idToken) window.__orvelTokens.push(body.idToken);
    if (body.id_token) window.__orvelTokens.push(body.id_token);
    if (!url.includes('accounts:signInWithPassword') || !response.ok) return response;
    body.expiresIn = '305';
    return new Response(JSON.stringify(body), {status: response.status, headers: response.headers});
  };
})();
"""


def last_id_token(driver):
    return driver.execute_script("return window.__orvelTokens[window.__orvelTokens.length - 1]")


def measure(driver, name):
    return driver.execute_script(
        "const m = performance.getEntriesByName(arguments[0]); return m.length ? m[m.length - 1].duration : -1;", name)


def server_reads(driver):
    return driver.execute_script("""
      const r = performance.getEntriesByType('resource')
        .filter((e) => e.name.includes('/db/') || e.name.includes('/report/v1/'));
      if (!r.length) return {count: 0, span: 0};
      const start = Math.min(...r.map((e) => e.startTime)), end = Math.max(...r.map((e) => e.responseEnd));
      return {count: r.length, span: end - start, bytes: r.reduce((s, e) => s + (e.encodedBodySize || 0), 0)};
    """)


def raw_rest(cloud, token, paths, parallel=6):
    """Milliseconds to GET every path, `parallel` at once, as the page does."""
    def get(path):
        status, body = cloud.request("GET", "/db/" + path + ".json?auth=" + urllib.parse.quote(token), raw=True)
        return len(body)
    started = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        size = sum(pool.map(get, paths))
    return (time.perf_counter() - started) * 1000, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cloud", required=True, help="the orvel-cloud executable")
    parser.add_argument("--screenshots", required=True, help="folder for the pages' pictures")
    parser.add_argument("--figures", help="write the speed figures to this JSON file")
    args = parser.parse_args()
    os.makedirs(args.screenshots, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="orvel-portal-test-")
    cloud = None
    driver = None
    try:
        cloud = Cloud(args.cloud, folder)
        today = date.today()
        seed = Seed(today)
        clinician_a, token_a = sign_up(cloud, "cleo@clinic.test", PASSWORD_A)
        clinician_b, token_b = sign_up(cloud, "bo@clinic.test", PASSWORD_B)
        for uid, first, last in ((clinician_a, "Cleo", "Clinician"), (clinician_b, "Bo", "Other")):
            status, body = cloud.db("PUT", f"users/{uid}", {"userType": "clinician", "firstName": first, "lastName": last})
            assert status == 200, body
        started = time.perf_counter()
        seed_data(cloud, seed, clinician_a, token_a, clinician_b)
        print(f"seeded {CLIENTS} clients x {DAYS} days in {time.perf_counter() - started:.1f} s", flush=True)

        downloads = os.path.join(folder, "downloads")
        os.makedirs(downloads)
        driver = browser(downloads, os.path.join(folder, "profile"), folder)

        # Sign-in page, then the client list.
        driver.get(cloud.base + "/portal/")
        wait(driver, EC.element_to_be_clickable((By.ID, "email")), "the sign-in form")
        screenshot(driver, args.screenshots, "1-sign-in")
        check_contrast(driver, "sign-in")
        navigation = driver.execute_script(
            "const n = performance.getEntriesByType('navigation')[0]; return {dom: n.domContentLoadedEventEnd, load: n.loadEventEnd};")
        sign_in(driver, cloud, "cleo@clinic.test", "wrong-password")
        error = wait(driver, lambda d: d.find_element(By.ID, "sign-in-error").text, "the wrong password's message")
        check("not right" in error, f"a wrong password says so: {error!r}")
        sign_in(driver, cloud, "cleo@clinic.test", PASSWORD_A)
        wait(driver, EC.presence_of_element_located((By.ID, "client-list")), "the client list")
        items = driver.find_elements(By.CSS_SELECTOR, "#client-list li")
        check(len(items) == CLIENTS, f"the list shows every client ({len(items)} of {CLIENTS})")
        flagged = {li.get_attribute("data-uid") for li in items if li.find_elements(By.CSS_SELECTOR, "[data-flag=idle]")}
        check(flagged == seed.idle | seed.never, f"the idle flag marks exactly the clients who have not played for "
              f"3 days ({len(flagged)} flagged, {len(seed.idle | seed.never)} expected)")
        order = [li.get_attribute("data-uid") for li in items]
        check(set(order[-len(seed.never):]) == seed.never, "clients who never played come last by last activity")
        list_ms = measure(driver, "clients-ready")
        list_resources = server_reads(driver)
        screenshot(driver, args.screenshots, "2-clients")
        check_contrast(driver, "clients")

        # Search, then open Ada's page from the keyboard.
        search = driver.find_element(By.ID, "client-search")
        search.send_keys("ada lovelace")
        shown = driver.find_elements(By.CSS_SELECTOR, "#client-list li")
        check(len(shown) == 1 and "Ada Lovelace" in shown[0].text, "searching finds Ada Lovelace alone")
        search.send_keys(Keys.TAB)  # to the sort
        driver.switch_to.active_element.send_keys(Keys.TAB)  # to Ada's link
        check(driver.switch_to.active_element.get_attribute("href").endswith("#/client/client-000"),
              "Tab reaches the client's link")
        driver.execute_script("performance.clearResourceTimings()")
        driver.switch_to.active_element.send_keys(Keys.ENTER)
        wait(driver, EC.presence_of_element_located((By.CSS_SELECTOR, "section.prescription")), "Ada's page")
        check(driver.find_element(By.TAG_NAME, "h1").text == "Ada Lovelace", "the page is Ada's")
        client_ms = measure(driver, "client-ready")
        client_resources = server_reads(driver)

        # The calendar, cell by cell, against the seed.
        cells = driver.find_elements(By.CSS_SELECTOR, "td.day[data-day]")
        shown_states = {c.get_attribute("data-day"): c.get_attribute("data-state") for c in cells}
        drawn_for = date.fromisoformat(driver.find_element(By.CSS_SELECTOR, "table.calendar").get_attribute("data-today"))
        check(drawn_for - seed.today in (timedelta(0), timedelta(days=1)), f"the calendar is drawn for today ({drawn_for})")
        expected = expected_calendar(seed, drawn_for)
        wrong = {d: (shown_states.get(d), s) for d, s in expected.items() if shown_states.get(d) != s}
        check(len(cells) == 84 and not wrong, f"the calendar shows the seeded days ({len(cells)} cells; wrong: "
              f"{list(wrong.items())[:5]})")
        check(all(c.get_attribute("aria-label") for c in cells), "every calendar day is labelled for readers")

        # The ROM chart's points against the seed.
        # Read in one step: the chart is drawn again when its width changes.
        points = driver.execute_script("""return [...document.querySelectorAll('svg.chart circle.point')]
            .map((p) => [p.dataset.time, p.dataset.rom]);""")
        shown_rom = sorted((int(time_), float(rom)) for time_, rom in points)
        seeded_rom = sorted((stamp, rom) for stamp, rom, _, _ in seed.ada_sessions)
        check(shown_rom == seeded_rom, f"the ROM chart has one point per session with its ROM "
              f"({len(shown_rom)} shown, {len(seeded_rom)} seeded)")
        figures = figure_values(driver)
        check(f"{sum(seed.ada_reps.values()):,}" in figures.get("total-reps", ""),
              f"total repetitions {figures.get('total-reps')!r}")
        scores = [td.text for td in driver.find_elements(By.CSS_SELECTOR, "table.scores td")]
        check(scores == ["7", "9", "–"], f"best scores by difficulty {scores}")
        screenshot(driver, args.screenshots, "3-client")
        check_contrast(driver, "client")

        # The progress report, downloaded as the clinician does.
        driver.find_element(By.CSS_SELECTOR, "button.download").click()
        pdf = wait(driver, lambda d: next((os.path.join(downloads, f) for f in os.listdir(downloads)
                                           if f.endswith(".pdf")), None), "the report's download")
        with open(pdf, "rb") as file:
            check(file.read(5) == b"%PDF-", "the download is a PDF")
        text = subprocess.run(["pdftotext", "-l", "1", pdf, "-"], capture_output=True, text=True).stdout
        check("Ada Lovelace" in text and "Bend the left knee" in text, "the report is Ada's knee report")
        check("Range of motion per session" in text, "the report shows the range of motion over time")
        # Its first page as a picture beside the pages'.
        subprocess.run(["pdftoppm", "-png", "-r", "80", "-singlefile", "-f", "1", "-l", "1", pdf,
                        os.path.join(args.screenshots, "7-report-page1")], check=False)

        # A session with its plot and figures.
        newest = sorted(seed.ada_sessions, reverse=True)[0]
        driver.find_element(By.CSS_SELECTOR, f"a.session-link[href*='/{newest[2]}?']").click()
        image = wait(driver, EC.presence_of_element_located((By.ID, "session-plot")), "the session's plot")
        wait(driver, lambda d: d.execute_script("return arguments[0].complete && arguments[0].naturalWidth", image),
             "the plot to load")
        session_figures = figure_values(driver)
        check(session_figures.get("reps-found") == str(newest[3]), f"repetitions found {session_figures.get('reps-found')!r}"
              f", {newest[3]} made")
        check(session_figures.get("client") == "Ada Lovelace", "the session names its client")
        reached = float(session_figures.get("range-reached", "0").rstrip("°"))
        check(abs(reached - newest[1]) < 2, f"range reached {reached} for a movement of {newest[1]} degrees")
        screenshot(driver, args.screenshots, "4-session")
        check_contrast(driver, "session")

        # German, as one of the four languages.
        driver.get(cloud.base + "/portal/#/clients")
        driver.refresh()  # the token lives in memory only: a reload signs out
        wait(driver, EC.element_to_be_clickable((By.ID, "email")), "the sign-in form after a reload")
        check(driver.execute_script("return Object.keys(localStorage).length + Object.keys(sessionStorage).length") == 0,
              "the browser's storage holds nothing")
        from selenium.webdriver.support.ui import Select
        Select(driver.find_element(By.ID, "language")).select_by_value("de")
        wait(driver, lambda d: d.find_element(By.ID, "sign-in").text == "Anmelden", "the German sign-in")
        screenshot(driver, args.screenshots, "5-sign-in-de")
        Select(driver.find_element(By.ID, "language")).select_by_value("en")

        # The second clinician sees their own client and none of the first's. Their sign-in is
        # answered as if the server's ID tokens lasted 305 s, so the page renews it after 10 s.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SHORT_TOKEN_SCRIPT})
        sign_in(driver, cloud, "bo@clinic.test", PASSWORD_B)
        wait(driver, EC.presence_of_element_located((By.ID, "client-list")), "the second clinician's list")
        names = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#client-list li")]
        check(len(names) == 1 and "Bea Other" in names[0], f"the second clinician sees only Bea ({names})")
        driver.get(cloud.base + "/portal/#/client/client-000")
        wait(driver, lambda d: d.find_element(By.TAG_NAME, "h1").text == "Client" and
             d.find_elements(By.CSS_SELECTOR, "main [role=alert]"), "the refusal")
        check("Ada" not in driver.find_element(By.TAG_NAME, "main").text, "Ada's page shows nothing to the second clinician")
        driver.get(cloud.base + f"/portal/#/session/{clinician_a}/client-000/{newest[2]}?client=client-000")
        wait(driver, lambda d: d.find_element(By.TAG_NAME, "h1").text == "Session" and
             d.find_elements(By.CSS_SELECTOR, "main [role=alert]"), "the session's refusal")
        check(not driver.find_elements(By.ID, "session-plot"), "no plot of Ada's session for the second clinician")
        refused = driver.execute_script("""
          return fetch(arguments[0], {headers: {Authorization: 'Bearer ' + arguments[1]}}).then((r) => r.status);
        """, f"/report/v1/prescriptions/client-000/{seed.ada_key}.pdf", token_b)
        check(refused == 403, f"the second clinician's token gets no report of Ada ({refused})")
        screenshot(driver, args.screenshots, "6-other-clinician-refused")
        renewed = wait(driver, lambda d: d.execute_script(
            "return performance.getEntriesByType('resource').some((e) => e.name.includes('/auth/v1/token'))"),
            "the ID token's renewal")
        check(renewed, "the page renews its ID token before it runs out")
        driver.get(cloud.base + "/portal/#/clients")
        wait(driver, EC.presence_of_element_located((By.ID, "client-list")), "the list with the renewed token")
        names = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#client-list li")]
        check(len(names) == 1 and "Bea Other" in names[0], "the renewed token reads the list")
        driver.find_element(By.ID, "sign-out").click()
        wait(driver, EC.element_to_be_clickable((By.ID, "email")), "the sign-in form after signing out")
        signed_out = driver.execute_script("""
          return fetch('/db/clinicians/' + arguments[0] + '/clients.json?auth=' + arguments[1]).then((r) => r.status);
        """, clinician_b, last_id_token(driver))
        check(signed_out == 401, f"after signing out the page's last ID token is refused ({signed_out})")

        # The raw REST reads of the same data, beside the pages' figures.
        list_paths = [key_path("clinicians", clinician_a, "clients")] + [key_path("prescriptions", uid) for uid in seed.clients]
        rest_list_ms, rest_list_bytes = raw_rest(cloud, token_a, list_paths)
        started = time.perf_counter()
        status, summary = cloud.request("GET", f"/report/v1/clinicians/{clinician_a}/clients.json", None,
                                        {"Authorization": "Bearer " + token_a}, raw=True)
        summary_ms = (time.perf_counter() - started) * 1000
        check(status == 200, f"the client list's summary answers ({status})")
        client_paths = [key_path("users", seed.ada), key_path("prescriptions", seed.ada),
                        key_path("sessions", clinician_a, seed.ada), key_path("sessions", seed.ada, seed.ada_key)]
        rest_client_ms, rest_client_bytes = raw_rest(cloud, token_a, client_paths)
        result = {
            "portal_page_load_ms": {"domContentLoaded": round(navigation["dom"], 1), "load": round(navigation["load"], 1)},
            "client_list_usable_ms": round(list_ms, 1),
            "client_list_server_reads": list_resources,
            "client_list_raw_rest_ms": round(rest_list_ms, 1), "client_list_raw_rest_bytes": rest_list_bytes,
            "client_list_summary_route_ms": round(summary_ms, 1), "client_list_summary_route_bytes": len(summary),
            "client_page_usable_ms": round(client_ms, 1),
            "client_page_server_reads": client_resources,
            "client_page_raw_rest_ms": round(rest_client_ms, 1), "client_page_raw_rest_bytes": rest_client_bytes,
        }
        print(json.dumps(result, indent=1), flush=True)
        if args.figures:
            with open(args.figures, "w") as out:
                json.dump(result, out, indent=1)
    finally:
        if driver:
            driver.quit()
        if cloud:
            cloud.stop()
        shutil.rmtree(folder, ignore_errors=True)
    passed = 0 if failures else 1
    print(f"{passed} passed, {1 - passed} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
