#!/usr/bin/env python3
"""What the program costs while nobody touches it: CPU time of every process
of it (the host, its WebKit web and network processes, the task service)
under a private Xvfb with openbox and no GPU, signed in as a new user with a
few open tasks, the task list shown.

Each case starts the program afresh, waits for the first task rows, sets the
scene, then reads utime + stime of every process from /proc every 10 s and
prints each row as a share of one core. The first rows, while the program
settles, are left out; the figure of a case is the average of the rows that
follow (60 s by default). CPU time, not wall time, so that other work on a
shared machine changes little.

Cases (all by default, or those named with --cases):
  main-pet        main window shown with the default pet            (target <= 3 %)
  main-no-pet     main window shown, pet switched off                (for comparison)
  minimised       main window minimised                              (target <= 0.5 %)
  tray            main window hidden to the tray                     (target <= 0.5 %)
  widget-todo     main window in the tray, the to-do widget open     (target <= 1 % above "tray")
  widget-pomodoro main window in the tray, the pomodoro widget open  (target <= 1 % above "tray")
  widget-memo     main window in the tray, the memo widget open      (target <= 1 % above "tray")
  pomodoro-run    as widget-pomodoro, counting down                  (target <= 2 % above "tray")

The tray's menu is used as a person would, through its D-Bus menu (the
indicator exports it whether or not a panel shows it); minimising goes
through the window manager. Only counting down needs a click in a widget:
that case runs the host under WebKitWebDriver (`--automation`), which sends
nothing once the countdown has started.

With --probe-visibility it only prints what the main window's page reports
(document.visibilityState, the pet's running animations) when shown,
minimised and hidden to the tray.

Run it in a session bus of its own:
  dbus-run-session -- python3 bench/host/idle_cpu.py [--bin build/release/bin] [--cases main-pet,tray]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import startup_memory as common  # noqa: E402  (Xvfb, the driver, the sign-in record)

ROWS_LINE = common.ROWS_LINE
TICK = os.sysconf("SC_CLK_TCK")
WIDGET_TITLES = {"todo": "待办", "pomodoro": "番茄钟", "memo": "闪念"}
CASES = ["main-pet", "main-no-pet", "minimised", "tray", "widget-todo", "widget-pomodoro", "widget-memo",
         "pomodoro-run"]
TARGETS = {"main-pet": 3.0, "minimised": 0.5, "tray": 0.5}
ABOVE_TRAY = {"widget-todo": 1.0, "widget-pomodoro": 1.0, "widget-memo": 1.0, "pomodoro-run": 2.0}


def start_desktop():
    xvfb, display = common.start_xvfb()
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def managed():
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True).stdout
        return "window id" in out
    common.wait_for(managed, "the window manager")
    return xvfb, wm, display


def start_service(binaries, folder):
    proc = subprocess.Popen([os.path.join(binaries, "lumeno-server"), "--listen", "127.0.0.1:0", "--data-dir", folder],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in proc.stdout:
        found = re.search(r"listening on (http://127\.0\.0\.1:\d+)", line)
        if found:
            # Nobody reads it from here on: a full pipe must not stall the service.
            subprocess.Popen(["cat"], stdin=proc.stdout, stdout=subprocess.DEVNULL)
            return proc, found.group(1)
    raise RuntimeError("the task service did not start")


def post(url, path, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = token
    req = urllib.request.Request(url + path, data=json.dumps(body).encode(), method="POST", headers=headers)
    with urllib.request.urlopen(req, timeout=30) as res:
        return json.load(res)


def new_user(service_url):
    """A new account with a few open tasks; its session token."""
    post(service_url, "/web/register", {"nickname": "idle-bench", "password": "Idle-bench1"})
    token = post(service_url, "/web/login", {"nickname": "idle-bench", "password": "Idle-bench1"})["data"]["token"]
    for i, name in enumerate(["整理本周的会议记录", "给家里打电话", "读完第三章", "准备周五的分享", "买牛奶和面包"]):
        post(service_url, "/web/insertTasks", {"name": name, "priority": ["高", "中", "低", "", "急"][i]}, token)
    return token


PREFERENCES = """
  if (arguments[0]) localStorage.removeItem('userConfig')
  else localStorage.setItem('userConfig', JSON.stringify({ pet: false }))
  return true
"""


def sign_in(lumeno, env, token, pet):
    """Stores the session in the host's web storage as signing in does, and the pet switch."""
    driven = common.Driven(lumeno, env)
    try:
        driven.switch_to_main()
        stored = driven.call("POST", "/execute/async", {"script": common.STORE_TOKEN, "args": [token]})
        if stored is not True:
            raise RuntimeError(f"cannot store the token: {stored}")
        driven.call("POST", "/execute/sync", {"script": PREFERENCES, "args": [pet]})
    finally:
        driven.close()


def processes(root_pids):
    """Every process of the program: the given ones and all their descendants."""
    found = []
    for pid in root_pids:
        found.extend(common.descendants(pid))
    return found


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text.split("(", 1)[1].rsplit(")", 1)[0]
        fields = text.rsplit(")", 1)[1].split()
        ticks[pid] = (name, int(fields[11]) + int(fields[12]))
    return ticks


def by_name(before, after, seconds):
    """Share of one core per process name over the interval (a process that ended counts up to its last reading)."""
    shares = {}
    for pid, (name, now) in after.items():
        start = before.get(pid, (name, 0))[1] if pid in before else 0
        shares[name] = shares.get(name, 0.0) + (now - start) / TICK / seconds * 100
    return shares


def x(display, *args):
    return subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout


def window_ids(display, title):
    return x(display, "xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split()


def bus_name_of(pid):
    """The host's connection on the session bus."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                         capture_output=True, text=True).stdout
    for name in re.findall(r"'(:[0-9.]+)'", out):
        owner = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
                               capture_output=True, text=True).stdout
        if re.search(rf"\b{pid}\b", owner):
            menu = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path",
                                   "/org/ayatana/NotificationItem/lumeno/Menu"], capture_output=True, text=True).stdout
            if "com.canonical.dbusmenu" in menu:
                return name
    return None


def tray_click(host_pid, label):
    """Clicks the tray menu item with this label, through the indicator's D-Bus menu."""
    name = common.wait_for(lambda: bus_name_of(host_pid), "the tray menu")
    path = "/org/ayatana/NotificationItem/lumeno/Menu"
    layout = subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                             "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []"],
                            capture_output=True, text=True, check=True).stdout
    items = {found.group(2): int(found.group(1))
             for found in re.finditer(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout)}
    if label not in items:
        raise RuntimeError(f"no tray item {label!r} in {sorted(items)}")
    subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                    "com.canonical.dbusmenu.Event", str(items[label]), "clicked", "<int32 0>", "uint32 0"],
                   capture_output=True, text=True, check=True)


def start_host(lumeno, env):
    """Starts the host plainly, as a person would, and waits for its first task rows."""
    proc = subprocess.Popen([lumeno], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 90
    for line in proc.stderr:
        if ROWS_LINE in line:
            subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
            return proc
        if time.monotonic() > deadline:
            break
    common.stop(proc)
    raise RuntimeError("the host never painted its first task rows")


def set_scene(case, host_pid, display):
    if case == "minimised":
        main = common.wait_for(lambda: window_ids(display, "Lumeno"), "the main window")[0]
        x(display, "xdotool", "windowminimize", "--sync", main)
    if case == "tray" or case.startswith("widget-"):
        tray_click(host_pid, "显示/隐藏主窗口")
        common.wait_for(lambda: not window_ids(display, "Lumeno"), "the main window to hide")
    if case.startswith("widget-"):
        kind = case.split("-", 1)[1]
        tray_click(host_pid, WIDGET_TITLES[kind])
        common.wait_for(lambda: window_ids(display, WIDGET_TITLES[kind]), f"the {kind} widget")


START_COUNTDOWN = """
  const button = document.querySelector('.pomodoro-widget__action')
  if (!button || button.textContent.trim() !== '开始') return false
  button.click()
  return true
"""


def driven_countdown(lumeno, env, display):
    """The pomodoro widget counting down, the main window in the tray: the click needs the driver."""
    driven = common.Driven(lumeno, env)
    try:
        host_pid = driven.host_pid()
        driven.switch_to_main()
        common.wait_for(lambda: driven.call("POST", "/execute/sync", {
            "script": "return !!document.querySelector('.task-row')", "args": []}), "the task rows", 60)
        set_scene("widget-pomodoro", host_pid, display)

        def pomodoro():
            for handle in driven.call("GET", "/window/handles"):
                driven.call("POST", "/window", {"handle": handle})
                if driven.call("POST", "/execute/sync", {"script": "return location.hash", "args": []}) \
                        == "#/widget/pomodoro":
                    return True
            return False
        common.wait_for(pomodoro, "the pomodoro page")
        common.wait_for(lambda: driven.call("POST", "/execute/sync", {"script": START_COUNTDOWN, "args": []}),
                        "the countdown to start")
        return driven, host_pid
    except Exception:
        driven.close()
        raise


PAGE_STATE = """
  const pet = document.getAnimations().filter((a) => a.effect && a.effect.target && a.effect.target.closest
    && a.effect.target.closest('[data-lumeno-pet]'))
  return document.visibilityState + ', pet animations running: ' + pet.filter((a) => a.playState === 'running').length
    + ' of ' + pet.length
"""


def probe_visibility(lumeno, env, display):
    """What the main window's page reports when shown, minimised and hidden to the tray (under the driver)."""
    driven = common.Driven(lumeno, env)
    try:
        host_pid = driven.host_pid()
        driven.switch_to_main()
        common.wait_for(lambda: driven.call("POST", "/execute/sync", {
            "script": "return !!document.querySelector('.lumeno-pet')", "args": []}), "the pet", 60)

        def report(what):
            time.sleep(2)
            state = driven.call("POST", "/execute/sync", {"script": PAGE_STATE, "args": []})
            print(f"  {what:<28} {state}", flush=True)
        report("shown")
        main = common.wait_for(lambda: window_ids(display, "Lumeno"), "the main window")[0]
        x(display, "xdotool", "windowminimize", "--sync", main)
        report("minimised")
        x(display, "xdotool", "windowactivate", "--sync", main)
        report("restored")
        tray_click(host_pid, "显示/隐藏主窗口")
        common.wait_for(lambda: not window_ids(display, "Lumeno"), "the main window to hide")
        report("hidden to the tray")
        tray_click(host_pid, "显示/隐藏主窗口")
        common.wait_for(lambda: window_ids(display, "Lumeno"), "the main window to show")
        report("shown from the tray")
    finally:
        driven.close()


def measure(root_pids, settle, seconds, step=10):
    """Prints a row per step; answers the average share of the rows after `settle` s, per process name."""
    rows = []
    total_steps = (settle + seconds) // step
    before, at = cpu_ticks(processes(root_pids)), time.monotonic()
    for i in range(total_steps):
        time.sleep(step)
        after, now = cpu_ticks(processes(root_pids)), time.monotonic()
        shares = by_name(before, after, now - at)
        before, at = after, now
        kept = (i + 1) * step > settle
        rows.append((kept, shares))
        parts = "  ".join(f"{name} {share:5.2f}" for name, share in sorted(shares.items()))
        print(f"    {(i + 1) * step:4d} s  {sum(shares.values()):6.2f} %  {'' if kept else '(settling)'}  {parts}",
              flush=True)
    kept = [shares for keep, shares in rows if keep]
    names = sorted({name for shares in kept for name in shares})
    return {name: sum(shares.get(name, 0.0) for shares in kept) / len(kept) for name in names}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build/release/bin"),
                        help="folder holding lumeno and lumeno-server")
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--settle", type=int, default=20, help="seconds left out after the scene is set")
    parser.add_argument("--seconds", type=int, default=60, help="seconds averaged")
    parser.add_argument("--probe-visibility", action="store_true",
                        help="only print what the main page reports shown, minimised and in the tray")
    args = parser.parse_args()
    binaries = os.path.abspath(args.bin)
    lumeno = os.path.join(binaries, "lumeno")
    cases = [c for c in args.cases.split(",") if c]
    unknown = [c for c in cases if c not in CASES]
    if unknown:
        parser.error(f"unknown cases {unknown}; known: {CASES}")

    print(f"load average at the start: {common.load_average()}  ({os.cpu_count()} cores)")
    print(f"binaries: {binaries}")
    work = tempfile.mkdtemp(prefix="lumeno-idle-")
    xvfb, wm, display = start_desktop()
    results = {}
    try:
        if args.probe_visibility:
            cases = []
            data, home = os.path.join(work, "probe", "service"), os.path.join(work, "probe", "home")
            os.makedirs(data)
            os.makedirs(home)
            service, service_url = start_service(binaries, data)
            try:
                env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                           LUMENO_SERVICE_URL=service_url)
                sign_in(lumeno, env, new_user(service_url), pet=True)
                print("the main window's page (under the driver):")
                probe_visibility(lumeno, env, display)
            finally:
                common.stop(service)
        for case in cases:
            data = os.path.join(work, case, "service")
            home = os.path.join(work, case, "home")
            os.makedirs(data)
            os.makedirs(home)
            service, service_url = start_service(binaries, data)
            try:
                env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                           LUMENO_SERVICE_URL=service_url, LUMENO_TRACE_STARTUP="1")
                sign_in(lumeno, env, new_user(service_url), pet=case != "main-no-pet")
                print(f"{case}:", flush=True)
                if case == "pomodoro-run":
                    driven, host_pid = driven_countdown(lumeno, env, display)
                    try:
                        results[case] = measure([host_pid, service.pid], args.settle, args.seconds)
                    finally:
                        driven.close()
                else:
                    host = start_host(lumeno, env)
                    try:
                        set_scene(case, host.pid, display)
                        results[case] = measure([host.pid, service.pid], args.settle, args.seconds)
                    finally:
                        common.stop(host)
            finally:
                common.stop(service)

        if results:
            print(f"average over {args.seconds} s after {args.settle} s settling, % of one core:")
        for case, shares in results.items():
            total = sum(shares.values())
            note = ""
            if case in TARGETS:
                note = f"(target <= {TARGETS[case]})"
            if case in ABOVE_TRAY and "tray" in results:
                above = total - sum(results["tray"].values())
                note = f"{above:+.2f} above tray (target <= {ABOVE_TRAY[case]})"
            parts = ", ".join(f"{name} {share:.2f}" for name, share in sorted(shares.items(), key=lambda i: -i[1]))
            print(f"  {case:<16} {total:6.2f}   {note}")
            print(f"  {'':<16} {parts}")
        print(f"load average at the end: {common.load_average()}")
    finally:
        common.stop(wm)
        common.stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
