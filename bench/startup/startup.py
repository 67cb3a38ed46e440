#!/usr/bin/env python3
"""Start-up time and memory of the program beside WebKitGTK's MiniBrowser.

Time: from process start until window main has loaded its page. The program
marks that moment with its screenshot (taken a 100 ms grace after the load);
the MiniBrowser page reports its load event to a loopback server after the
same 100 ms grace, so both figures carry the grace, and only ours the PNG.
Memory: the summed resident set of the process and all its descendants (the
web and network processes among them), read from /proc once loaded.
"""

import argparse
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SETTLE = 0.3  # seconds between the load and the memory reading, for both


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def tree_rss_kib(root):
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def stop(proc):
    pids = descendants(proc.pid)
    for pid in reversed(pids):
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class LoadMarks(http.server.BaseHTTPRequestHandler):
    event = threading.Event()

    def do_GET(self):
        LoadMarks.event.set()
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


def fresh_env(home):
    env = dict(os.environ)
    for name in ("config", "data", "cache"):
        os.makedirs(os.path.join(home, name), exist_ok=True)
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
    return env


def run_ours(exe, work, timeout):
    home = tempfile.mkdtemp(dir=work)
    shot = os.path.join(home, "shot.png")
    env = fresh_env(home)
    env["VINDORA_SCREENSHOT"] = shot
    start = time.monotonic()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(shot):
            if proc.poll() is not None or time.monotonic() - start > timeout:
                raise RuntimeError("the program showed no page")
            time.sleep(0.002)
        loaded = time.monotonic() - start
        time.sleep(SETTLE)
        return loaded, tree_rss_kib(proc.pid)
    finally:
        stop(proc)


def run_peer(page, work, timeout):
    home = tempfile.mkdtemp(dir=work)
    LoadMarks.event.clear()
    start = time.monotonic()
    proc = subprocess.Popen([MINIBROWSER, "--geometry=1280x800", "file://" + page], env=fresh_env(home),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not LoadMarks.event.wait(timeout):
            raise RuntimeError("MiniBrowser reported no load")
        loaded = time.monotonic() - start
        time.sleep(SETTLE)
        return loaded, tree_rss_kib(proc.pid)
    finally:
        stop(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe", help="the built vindora-desktop")
    parser.add_argument("page", help="the setup page's source (web/setup.html)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--",
               sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
        sys.exit(subprocess.call(cmd))
    if not os.access(MINIBROWSER, os.X_OK):
        sys.exit(f"startup: {MINIBROWSER} is missing (package libwebkit2gtk-4.1-0)")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), LoadMarks)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    work = tempfile.mkdtemp(prefix="vindora-bench-")
    try:
        with open(args.page, encoding="utf-8") as f:
            source = f.read()
        mark = ("<script>addEventListener('load', () => setTimeout(() => "
                f"fetch('http://127.0.0.1:{server.server_port}/loaded', {{mode: 'no-cors'}}), 100));</script>")
        page = os.path.join(work, "setup.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(source.replace("</head>", mark + "</head>", 1))

        # One unmeasured start each warms the disk cache and the shader cache.
        run_ours(args.exe, work, args.timeout)
        run_peer(page, work, args.timeout)
        ours, peer = [], []
        for _ in range(args.runs):
            ours.append(run_ours(args.exe, work, args.timeout))
            peer.append(run_peer(page, work, args.timeout))
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    def med(rows, i):
        return statistics.median(r[i] for r in rows)

    t_ours, t_peer = med(ours, 0), med(peer, 0)
    m_ours, m_peer = med(ours, 1), med(peer, 1)
    print(f"startup bench, {args.runs} runs each, medians")
    print(f"  time to page loaded:  vindora-desktop {t_ours * 1000:7.0f} ms   MiniBrowser {t_peer * 1000:7.0f} ms"
          f"   ratio {t_ours / t_peer:.2f}x (target 1.10x)")
    print(f"  resident memory tree: vindora-desktop {m_ours / 1024:7.1f} MiB  MiniBrowser {m_peer / 1024:7.1f} MiB"
          f"  ratio {m_ours / m_peer:.2f}x (target 1.05x)")
    print("  runs (ms, MiB): ours " + ", ".join(f"{t * 1000:.0f}/{m / 1024:.1f}" for t, m in ours))
    print("                  peer " + ", ".join(f"{t * 1000:.0f}/{m / 1024:.1f}" for t, m in peer))


if __name__ == "__main__":
    main()
