#!/usr/bin/env python3
"""Start-up time and memory of the desktop host, under a private Xvfb.

Prints:
  - the time from process start to the main page's load event, median of N
    runs, for lumeno and for a bare WebKitGTK window loading a one-line page
    (bare_window.c, built here), measured in the same run, and their ratio;
  - the total PSS of the host and its WebKit processes with the main window;
  - the same before and after opening the three widgets (driven through
    WebKitWebDriver), and the increase per widget.

Run it in a session bus of its own:
  dbus-run-session -- python3 bench/host/startup_memory.py --lumeno build/release/bin/lumeno
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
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


def memory_with_widgets(lumeno, env):
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = f"http://127.0.0.1:{port}"
    try:
        wait_for(lambda: webdriver(base, "GET", "/status"), "WebKitWebDriver")
        session = webdriver(base, "POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": lumeno, "args": ["--automation"]}}}})["sessionId"]
        host = wait_for(lambda: [p for p in descendants(driver.pid) if p != driver.pid and
                                 open(f"/proc/{p}/comm").read().strip() == "lumeno"], "the host")[0]

        def main_window():
            for handle in webdriver(base, "GET", f"/session/{session}/window/handles"):
                webdriver(base, "POST", f"/session/{session}/window", {"handle": handle})
                name = webdriver(base, "POST", f"/session/{session}/execute/sync",
                                 {"script": "return window.__LUMENO_CONFIG__ && window.__LUMENO_CONFIG__.window", "args": []})
                if name == "main":
                    return handle
            return None
        wait_for(main_window, "the main window")
        time.sleep(3)
        before = pss_mb(host)
        for kind in WIDGETS:
            webdriver(base, "POST", f"/session/{session}/execute/async", {"script": (
                "const done = arguments[arguments.length - 1];"
                "window.webkit.messageHandlers.lumeno.postMessage({id: arguments[0], args: [arguments[1]]}).then(done, done)"),
                "args": [OPEN_WIDGET, kind]})
        time.sleep(5)
        after = pss_mb(host)
        webdriver(base, "DELETE", f"/session/{session}")
        return before, after
    finally:
        stop(driver)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lumeno", default=os.path.join(ROOT, "build/release/bin/lumeno"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    lumeno = os.path.abspath(args.lumeno)

    work = tempfile.mkdtemp(prefix="lumeno-bench-")
    xvfb, display = start_xvfb()
    try:
        bare = build_bare_window(work)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home, LUMENO_TRACE_STARTUP="1",
                   LUMENO_SERVICE_URL="http://127.0.0.1:9", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        marker = "page of window main loaded"
        # One warm-up each: the first run creates the data folders and fills caches.
        time_to_line([bare], env, "loaded")
        time_to_line([lumeno], env, marker)
        bare_times, host_times = [], []
        for _ in range(args.runs):
            bare_times.append(time_to_line([bare], env, "loaded"))
            host_times.append(time_to_line([lumeno], env, marker))
        bare_median, host_median = statistics.median(bare_times), statistics.median(host_times)
        print(f"start-up to load event, median of {args.runs}:")
        print(f"  bare WebKitGTK window  {bare_median * 1000:7.0f} ms   ({', '.join(f'{t * 1000:.0f}' for t in bare_times)})")
        print(f"  lumeno main window     {host_median * 1000:7.0f} ms   ({', '.join(f'{t * 1000:.0f}' for t in host_times)})")
        print(f"  ratio                  {host_median / bare_median:7.2f}   (target <= 1.30)")

        proc = subprocess.Popen([lumeno], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            for line in proc.stderr:
                if marker in line:
                    break
            time.sleep(3)
            main_only = pss_mb(proc.pid)
        finally:
            stop(proc)
        print(f"PSS, host and its WebKit processes:")
        print(f"  main window            {main_only:7.1f} MB   (target <= 250)")

        before, after = memory_with_widgets(lumeno, env)
        print(f"  under the driver       {before:7.1f} MB   (main window and the driver's window)")
        print(f"  + three widgets        {after:7.1f} MB")
        print(f"  per widget             {(after - before) / 3:7.1f} MB   (target <= 40)")
    finally:
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
