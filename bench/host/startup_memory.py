#!/usr/bin/env python3
"""Start-up time and memory of the desktop host, under a private Xvfb.

The host is signed in (a token stored once through WebKitWebDriver) against
a stand-in for the task service that answers the open task list with 1,000
tasks in one reply. Prints:
  - the time from process start to the first task rows painted in the main
    window (and, for comparison, to its page's load event), median of N
    runs, beside a bare WebKitGTK window loading a one-line page
    (bare_window.c, built here) in the same run, and their ratio; then that
    time split into the host's part up to its main window's navigation, the
    web process's start up to the page's origin, and the page's own steps
    (its times, on the wall clock, against the process's spawn);
  - the total PSS of the host and its WebKit processes with the main window
    showing the 1,000 tasks;
  - the same before and after opening the three widgets (driven through
    WebKitWebDriver), and the increase per widget;
  - the load average at the start and the end (the machine may be shared).

PSS divides each page among the processes that map it, so other programs on
the machine that load the same libraries (another WebKitGTK program, a test
run) lower the figures, by up to some 35 MB here: compare runs made alike.

Run it in a session bus of its own:
  dbus-run-session -- python3 bench/host/startup_memory.py --lumeno build/release/bin/lumeno
"""
import argparse
import http.server
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def call_id(service, operation):
    """A bound operation's call id, as the page runtime reads it."""
    with open(os.path.join(ROOT, "frontend", "src", "runtime", "bindings.json"), encoding="utf-8") as f:
        for op in json.load(f):
            if op["service"] == service and op["operation"] == operation:
                return op["id"]
    raise KeyError(service + "." + operation)


OPEN_WIDGET = call_id("WidgetService", "OpenWidget")
WIDGETS = ["todo", "pomodoro", "memo"]
ROWS = 1000
TOKEN = "bench"
NAVIGATION_LINE = "navigation of window main started"
ROWS_LINE = "first task rows of window main painted"

# The page's sign-in record, as its auth storage keeps it (IndexedDB).
STORE_TOKEN = """
  const done = arguments[arguments.length - 1]
  const token = arguments[0]
  const open = indexedDB.open('AuthStorage', 1)
  open.onupgradeneeded = () => {
    const store = open.result.createObjectStore('authData', { keyPath: 'id' })
    store.createIndex('type', 'type')
    store.createIndex('timestamp', 'timestamp')
  }
  open.onerror = () => done(String(open.error))
  open.onsuccess = () => {
    const tx = open.result.transaction('authData', 'readwrite')
    tx.objectStore('authData').put({ id: 'token', type: 'token',
      data: { token, refreshToken: '', expiresAt: Date.now() + 30 * 86400000, timestamp: Date.now() },
      timestamp: Date.now() })
    tx.oncomplete = () => { open.result.close(); done(true) }
    tx.onerror = () => done(String(tx.error))
  }
"""


def start_stand_in():
    """A stand-in for the task service: the open task list holds ROWS tasks
    (in one reply; the real service pages by 100), everything else is empty."""
    priorities = ["急", "高", "中", "低", "", "重要且紧急"]
    tags = ["工作", "家", "读书会", "采购,家", "", "健身,工作,长期"]
    tasks = [{
        "id": i + 1, "name": f"第 {i + 1} 项任务：整理本周的会议记录并发给相关同事确认", "status": "1",
        "priority": priorities[i % 6], "tags": tags[i % 6], "types": "", "memo": "",
        "delay": "顺延" if i % 11 == 0 else "", "endTime": "" if i % 7 == 0 else "2030-01-02 12:00:00",
        "optime": "", "isRepeat": "0", "repeatType": "daily",
        "createdAt": "2026-01-02 10:00:00", "updatedAt": "2026-01-03 11:00:00"} for i in range(ROWS)]

    def page(data):
        return {"code": 200, "data": {"data": data, "recordCounts": len(data), "pageSize": 100, "pageNum": 1}}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body):
            data = b"" if body is None else json.dumps(body, ensure_ascii=False).encode()
            self.send_response(status)
            self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
            self.send_header("Access-Control-Allow-Headers", "Content-Type, Authorization")
            self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
            if body is not None:
                self.send_header("Content-Type", "application/json; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_OPTIONS(self):
            self.answer(204, None)

        def do_GET(self):
            self.do_POST()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            path = self.path.split("?")[0]
            if path == "/web/getTasks":
                asked = json.loads(body or b"{}")
                return self.answer(200, page(tasks if asked.get("status") == "1" else []))
            if path == "/web/getTasksCount":
                return self.answer(200, {"code": 200, "data": [
                    {"countStatus1": ROWS, "countStatus7": 0, "countStatus8": 0, "countStatus11": 0}]})
            if path in ("/web/getTags", "/web/getCategory"):
                return self.answer(200, page([]))
            self.answer(200, {"code": 200, "data": None})

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a host stopped mid-request

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def start_xvfb():
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return proc, ":" + number.decode().strip()


def build_bare_window(folder):
    out = os.path.join(folder, "bare_window")
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"], text=True).split()
    subprocess.check_call(["cc", "-O2", "-o", out, os.path.join(HERE, "bare_window.c")] + flags)
    return out


def time_to_line(command, env, marker, timeout=60):
    """Seconds from spawning `command` to a line of its standard error holding `marker`."""
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = start + timeout
        for line in proc.stderr:
            if marker in line:
                return time.monotonic() - start
            if time.monotonic() > deadline:
                break
        raise RuntimeError(f"{command[0]} never printed {marker!r}")
    finally:
        stop(proc)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def pss_mb(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def pss_by_process(pid):
    """PSS in MB of each process of the host, by its name."""
    shares = {}
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                kb = sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            continue
        shares[name] = shares.get(name, 0) + kb / 1024
    return shares


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def webdriver(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base + path, data=data, method=method, headers={"content-type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as res:
        return json.load(res)["value"]


def wait_for(probe, what, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = probe()
            if value:
                return value
        except Exception:  # not up yet
            pass
        time.sleep(0.2)
    raise RuntimeError(f"timed out waiting for {what}")


class Driven:
    """The host under WebKitWebDriver, in a session of its own."""

    def __init__(self, lumeno, env):
        port = free_port()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"
        try:
            wait_for(lambda: webdriver(self.base, "GET", "/status"), "WebKitWebDriver")
            self.session = webdriver(self.base, "POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": lumeno, "args": ["--automation"]}}}})["sessionId"]
        except Exception:
            stop(self.driver)
            raise

    def call(self, method, path, body=None):
        return webdriver(self.base, method, f"/session/{self.session}{path}", body)

    def host_pid(self):
        return wait_for(lambda: [p for p in descendants(self.driver.pid) if p != self.driver.pid and
                                 open(f"/proc/{p}/comm").read().strip() == "lumeno"], "the host")[0]

    def switch_to_main(self):
        def main_window():
            for handle in self.call("GET", "/window/handles"):
                self.call("POST", "/window", {"handle": handle})
                name = self.call("POST", "/execute/sync", {
                    "script": "return window.__LUMENO_CONFIG__ && window.__LUMENO_CONFIG__.window", "args": []})
                if name == "main":
                    return handle
            return None
        wait_for(main_window, "the main window")

    def close(self):
        try:
            webdriver(self.base, "DELETE", f"/session/{self.session}")
        finally:
            stop(self.driver)


def sign_in(lumeno, env):
    """Stores the sign-in token in the host's web storage, as signing in does."""
    driven = Driven(lumeno, env)
    try:
        driven.switch_to_main()
        stored = driven.call("POST", "/execute/async", {"script": STORE_TOKEN, "args": [TOKEN]})
        if stored is not True:
            raise RuntimeError(f"cannot store the token: {stored}")
    finally:
        driven.close()


def time_to_lines(command, env, markers, timeout=60, lines=None):
    """Seconds from spawning `command` to the first line of its standard error
    holding each of `markers`, in their order. With a dict as `lines`, also
    keeps each such line there, and the wall-clock time of the spawn (seconds)
    under "spawned"."""
    if lines is not None:
        lines["spawned"] = time.time()
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    times = {}
    try:
        deadline = start + timeout
        for line in proc.stderr:
            for marker in markers:
                if marker not in times and marker in line:
                    times[marker] = time.monotonic() - start
                    if lines is not None:
                        lines[marker] = line
            if len(times) == len(markers):
                return [times[m] for m in markers]
            if time.monotonic() > deadline:
                break
        raise RuntimeError(f"{command[0]} never printed {[m for m in markers if m not in times]!r}")
    finally:
        stop(proc)


def page_times(text):
    """The page's own times from the host's first-rows line: "origin=<wall ms>
    parsed=<ms> rows=<ms> painted=<ms>", the last three from the origin."""
    fields = dict(part.split("=", 1) for part in text.split("(", 1)[-1].rstrip(")\n ").split() if "=" in part)
    return {key: float(value) for key, value in fields.items()}


def start_up_split(lines, navigation_at, rows_at):
    """Where one start's time went, in ms from the process start: the host to
    its main window's navigation, the web process to the page's origin, and
    the page's own steps to its first rows painted and reported."""
    page = page_times(lines[ROWS_LINE])
    origin = page["origin"] - lines["spawned"] * 1000
    return {
        "host: process start to navigation": navigation_at * 1000,
        "web process: navigation to page origin": origin - navigation_at * 1000,
        "page: origin to document parsed": page["parsed"],
        "page: parsed to rows in document": page["rows"] - page["parsed"],
        "page: rows in document to painted": page["painted"] - page["rows"],
        "host: painted to reported": rows_at * 1000 - origin - page["painted"],
    }


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def memory_with_widgets(lumeno, env):
    driven = Driven(lumeno, env)
    try:
        host = driven.host_pid()
        driven.switch_to_main()
        time.sleep(3)
        before = pss_mb(host)
        for kind in WIDGETS:
            driven.call("POST", "/execute/async", {"script": (
                "const done = arguments[arguments.length - 1];"
                "window.webkit.messageHandlers.lumeno.postMessage({id: arguments[0], args: [arguments[1]]}).then(done, done)"),
                "args": [OPEN_WIDGET, kind]})
        time.sleep(5)
        after = pss_mb(host)
        return before, after
    finally:
        driven.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lumeno", default=os.path.join(ROOT, "build/release/bin/lumeno"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    lumeno = os.path.abspath(args.lumeno)

    print(f"load average at the start: {load_average()}  ({os.cpu_count()} cores)")
    work = tempfile.mkdtemp(prefix="lumeno-bench-")
    xvfb, display = start_xvfb()
    stand_in, service_url = start_stand_in()
    try:
        bare = build_bare_window(work)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home, LUMENO_TRACE_STARTUP="1",
                   LUMENO_SERVICE_URL=service_url, WEBKIT_DISABLE_DMABUF_RENDERER="1")
        loaded = "page of window main loaded"
        rows = ROWS_LINE
        sign_in(lumeno, env)
        # One warm-up each: the first run fills caches.
        time_to_line([bare], env, "loaded")
        time_to_lines([lumeno], env, [loaded, rows])
        bare_times, load_times, row_times, splits = [], [], [], []
        for _ in range(args.runs):
            bare_times.append(time_to_line([bare], env, "loaded"))
            lines = {}
            navigation, load, first_rows = time_to_lines([lumeno], env, [NAVIGATION_LINE, loaded, rows], lines=lines)
            load_times.append(load)
            row_times.append(first_rows)
            splits.append(start_up_split(lines, navigation, first_rows))
        bare_median = statistics.median(bare_times)
        load_median, rows_median = statistics.median(load_times), statistics.median(row_times)

        def times(values):
            return ", ".join(f"{t * 1000:.0f}" for t in values)
        print(f"start-up, median of {args.runs} (signed in, {ROWS} tasks in the open list):")
        print(f"  bare WebKitGTK window, load event    {bare_median * 1000:7.0f} ms   ({times(bare_times)})")
        print(f"  lumeno main window, load event       {load_median * 1000:7.0f} ms   ({times(load_times)})")
        print(f"  lumeno main window, first rows       {rows_median * 1000:7.0f} ms   ({times(row_times)})")
        print(f"  ratio, first rows to bare load       {rows_median / bare_median:7.2f}   (target <= 1.50)")
        print("  where the first rows' time went, median of each step:")
        for step in splits[0]:
            values = [split[step] for split in splits]
            print(f"    {step:<42} {statistics.median(values):5.0f} ms   ({times([v / 1000 for v in values])})")

        def settled_pss(command, marker):
            proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                for line in proc.stderr:
                    if marker in line:
                        break
                time.sleep(3)
                return pss_mb(proc.pid), pss_by_process(proc.pid)
            finally:
                stop(proc)
        bare_pss, bare_parts = settled_pss([bare], "loaded")

        proc = subprocess.Popen([lumeno], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            for line in proc.stderr:
                if rows in line:
                    break
            time.sleep(3)
            main_only = pss_mb(proc.pid)
            parts = pss_by_process(proc.pid)
        finally:
            stop(proc)
        print("PSS, host and its WebKit processes:")
        print(f"  main window, {ROWS} tasks listed     {main_only:7.1f} MB   (target <= 250)")
        for name, mb in sorted(parts.items(), key=lambda item: -item[1]):
            print(f"    {name:<34} {mb:7.1f} MB")
        print(f"  bare WebKitGTK window, for scale     {bare_pss:7.1f} MB")
        for name, mb in sorted(bare_parts.items(), key=lambda item: -item[1]):
            print(f"    {name:<34} {mb:7.1f} MB")

        before, after = memory_with_widgets(lumeno, env)
        print(f"  under the driver                     {before:7.1f} MB   (main window and the driver's window)")
        print(f"  + three widgets                      {after:7.1f} MB")
        print(f"  per widget                           {(after - before) / 3:7.1f} MB   (target <= 40)")
        print(f"load average at the end: {load_average()}")
    finally:
        stand_in.shutdown()
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
