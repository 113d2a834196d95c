#!/usr/bin/env python3
"""Latency probes for bench/server/run.sh.

  probe.py healthz PORT N            fresh connection per GET /healthz; prints p50 and max ms
  probe.py healthz-tls PORT N CA     the same over TLS (a full handshake each, the
                                     certificate checked against CA); prints p50, p99, max ms
  probe.py slow PORT N SECONDS       N clients sending a request head a byte a second
  probe.py slow-tls PORT N SECONDS   N clients stuck in their TLS handshake: a third send
                                     nothing, the others a ClientHello a byte a second
  probe.py writes PORT TOKEN ID SECS updateTasks one after another; prints p99 ms
  probe.py endpoints PORT TOKEN PID [EXPORTS]
                                     times each list, search and statistics endpoint
                                     (median of 5) and the export (time, RSS growth;
                                     the median of EXPORTS runs, default 1)
"""
import http.client
import json
import select
import signal
import socket
import ssl
import statistics
import sys
import threading
import time


def timed(fn):
    began = time.perf_counter()
    fn()
    return (time.perf_counter() - began) * 1000


def post(port, path, body, token, keep=None):
    conn = keep or http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json", "Authorization": token})
    reply = conn.getresponse()
    data = reply.read()
    if reply.status != 200:
        raise SystemExit(f"{path}: HTTP {reply.status} {data[:200]!r}")
    if keep is None:
        conn.close()
    return data


def healthz(port, n):
    times = []
    for _ in range(n):
        def once():
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            conn.request("GET", "/healthz")
            conn.getresponse().read()
            conn.close()
        times.append(timed(once))
        time.sleep(0.05)
    times.sort()
    print(f"{statistics.median(times):.1f} {times[-1]:.1f}")


def healthz_tls(port, n, ca):
    context = ssl.create_default_context(cafile=ca)
    times = []
    for _ in range(n):
        def once():
            # A new connection without a session to resume: a full handshake.
            conn = http.client.HTTPSConnection("localhost", port, timeout=60, context=context)
            conn.request("GET", "/healthz")
            reply = conn.getresponse()
            reply.read()
            conn.close()
            if reply.status != 200:
                raise SystemExit(f"/healthz: HTTP {reply.status}")
        times.append(timed(once))
        time.sleep(0.05)
    times.sort()
    print(f"{statistics.median(times):.1f} {times[int(len(times) * 0.99) - 1]:.1f} {times[-1]:.1f}")


def client_hello():
    """The first flight of a real TLS client, to send a piece of."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="localhost")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def slow_tls(port, n, seconds):
    """Prints how many clients were held at the end (SECONDS, or SIGTERM)
    and how many times the server cut one off (each came back as a new one)."""
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    hello = client_hello()
    socks, sent = {}, {}
    cut = 0

    # A third send nothing; the others the record's header and one byte of
    # the ClientHello, then a byte a second: never the whole of it here.
    def connect(i):
        s = socket.create_connection(("127.0.0.1", port))
        sent[i] = 0
        if i % 3:
            s.send(hello[:6])
            sent[i] = 6
        socks[i] = s

    for i in range(n):
        connect(i)
    end = time.time() + seconds
    while time.time() < end and not stopping:
        for i, s in list(socks.items()):
            try:
                readable, _, _ = select.select([s], [], [], 0)
                if readable and not s.recv(4096):
                    raise ConnectionError("closed by the server")
                if sent[i] and sent[i] < len(hello) - 1:
                    s.send(hello[sent[i]:sent[i] + 1])
                    sent[i] += 1
            except OSError:
                cut += 1
                s.close()
                del socks[i]
                try:
                    connect(i)
                except OSError:
                    pass
        time.sleep(1)
    for s in socks.values():
        s.close()
    print(f"{len(socks)} {cut}")


def slow(port, n, seconds):
    head = b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 4000 + b"\r\n\r\n"
    socks = []
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", port))
        socks.append(s)
    end = time.time() + seconds
    i = 0
    while time.time() < end:
        for s in list(socks):
            try:
                s.send(head[i % len(head):i % len(head) + 1])
            except OSError:
                # Cut off by the server's deadline: come back as a new slow client.
                socks.remove(s)
                try:
                    socks.append(socket.create_connection(("127.0.0.1", port)))
                except OSError:
                    pass
        i += 1
        time.sleep(1)


def writes(port, token, task_id, seconds):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    times = []
    end = time.time() + seconds
    n = 0
    while time.time() < end:
        n += 1
        times.append(timed(lambda: post(port, "/web/updateTasks", {"id": task_id, "memo": f"w{n}"}, token, conn)))
    times.sort()
    print(f"{times[int(len(times) * 0.99) - 1]:.1f} {len(times)}")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1])
    return 0


def endpoints(port, token, pid, exports=1):
    calls = [
        ("getTasks", "/web/getTasks", {"status": "1", "pageNum": 1, "pageSize": 100}),
        ("getTasks name", "/web/getTasks", {"status": "1", "pageNum": 1, "pageSize": 100, "name": "季度资料"}),
        ("getTasks name short", "/web/getTasks", {"status": "1", "pageNum": 1, "pageSize": 100, "name": "9-9"}),
        ("searchTasks", "/web/searchTasks", {"keyword": "整理季度", "limit": 20}),
        ("searchTasks rare", "/web/searchTasks", {"keyword": "1-99999", "limit": 20}),
        ("getTasksCount", "/web/getTasksCount", {}),
        ("getTaskStatistics", "/web/getTaskStatistics", {}),
        ("getTasksType", "/web/getTasksType", {}),
        ("getLast3MonthTasks", "/web/getLast3MonthTasks", {}),
        ("getLast3MonthFinishedTasks", "/web/getLast3MonthFinishedTasks", {}),
        ("getLast3MonthAbstractTasks", "/web/getLast3MonthAbstractTasks", {}),
        ("getClocksStatistic", "/web/getClocksStatistic", {}),
    ]
    worst = 0.0
    for label, path, body in calls:
        times = []
        for n in range(5):
            # A write first, so that the reply cache cannot answer.
            post(port, "/web/insertSentences", {"title": f"bench {n}"}, token)
            times.append(timed(lambda: post(port, path, body, token)))
        median = statistics.median(times)
        worst = max(worst, median)
        print(f"  {label:<28} {median:8.1f} ms")
    print(f"  slowest endpoint median: {worst:.1f} ms   (target < 50)")
    runs = [export(port, token, pid) for _ in range(exports)]
    for n, (ms, size, grown) in enumerate(runs, 1):
        if exports > 1:
            print(f"  exportTasksByExcel #{n} {ms:8.1f} ms, {size / 1e6:.1f} MB file, peak RSS +{grown:.1f} MB")
    ms = statistics.median(run[0] for run in runs)
    grown = max(run[2] for run in runs)
    print(f"  exportTasksByExcel {ms:8.1f} ms{' (median)' if exports > 1 else ''}, {runs[0][1] / 1e6:.1f} MB file, "
          f"peak RSS +{grown:.1f} MB   (targets < 1500 ms, < 64 MB)")


def export(port, token, pid):
    """One export: its time in ms, the file's size and the growth of the RSS in MB at its peak."""
    before = rss_kb(pid)
    peak = [before]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], rss_kb(pid))
            time.sleep(0.01)
    watcher = threading.Thread(target=watch)
    watcher.start()
    size = [0]
    export_ms = timed(lambda: size.__setitem__(0, len(post(port, "/web/exportTasksByExcel", {}, token))))
    done.set()
    watcher.join()
    return export_ms, size[0], (peak[0] - before) / 1024

if __name__ == "__main__":
    what = sys.argv[1]
    if what == "healthz":
        healthz(int(sys.argv[2]), int(sys.argv[3]))
    elif what == "healthz-tls":
        healthz_tls(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif what == "slow-tls":
        slow_tls(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
    elif what == "slow":
        slow(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]))
    elif what == "writes":
        writes(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), float(sys.argv[5]))
    elif what == "endpoints":
        endpoints(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]) if len(sys.argv) > 5 else 1)
