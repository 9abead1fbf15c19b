#!/usr/bin/env python3
"""What a window costs while it does nothing: Pelvaro's main window against the bare window of
perf/bare_window.cpp, each on the same virtual display (Xvfb with openbox) in a temporary data
folder and simulated machine.

Per program: the CPU share of one core of its whole process tree (the program and every
descendant, the WebKit web and network processes among them) with the window open and idle,
minimised and hidden (closed to the tray); exec to interactive (the page's data-ready mark,
reported by the program as "bench-ready", median of several starts); the PSS of the tree some
seconds after the start; and whether the first frames after the window maps show the theme's
background rather than white.

Used by scripts/bench-window and scripts/bench-idle-tick. Prints its figures and, as the last
line, "json: {...}".
"""

import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
BACKGROUND = (0x1A, 0x10, 0x33)  # the default theme's, painted before the page
STATES = ("open", "minimised", "hidden")


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- process tree


def _stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    comm = text[text.index("(") + 1 : text.rindex(")")]
    fields = text[text.rindex(")") + 2 :].split()
    # fields[0] is field 3 of stat: ppid is field 4, utime and stime fields 14 and 15
    return comm, int(fields[1]), int(fields[11]) + int(fields[12])


def tree(root):
    """{pid: (comm, cpu ticks)} of root and all its descendants."""
    procs = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                procs[int(name)] = _stat(name)
            except (OSError, ValueError, IndexError):
                pass
    children = {}
    for pid, (_, ppid, _) in procs.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in procs:
            out[pid] = (procs[pid][0], procs[pid][2])
            todo.extend(children.get(pid, []))
    return out


def kind(comm):
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkP"):
        return "network"
    return "ui"


def cpu_share(root, seconds):
    """Share of one core (percent) the tree used over the next `seconds`, in total and by kind."""
    before = tree(root)
    time.sleep(seconds)
    after = tree(root)
    by_kind = {}
    for pid, (comm, ticks) in after.items():
        delta = ticks - before.get(pid, (comm, 0))[1]
        by_kind[kind(comm)] = by_kind.get(kind(comm), 0) + delta
    scale = 100.0 / (seconds * CLK_TCK)
    return sum(by_kind.values()) * scale, {k: v * scale for k, v in by_kind.items()}


def resident_pages(pid):
    """The physical pages a process has in memory (page frame numbers from its pagemap)."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            first = line.split(None, 1)[0]
            if not first.endswith(":"):
                start, end = first.split("-")
                current = (int(start, 16), int(end, 16))
            elif first == "Rss:" and current and int(line.split()[1]) > 0:
                ranges.append(current)
    page = os.sysconf("SC_PAGE_SIZE")
    frames = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in ranges:
            # A sanitizer's shadow spans terabytes; no program of ours keeps its pages there.
            if end - start > 256 << 30:
                continue
            for at in range(start, end, 4096 * page):
                pagemap.seek(at // page * 8)
                for (entry,) in struct.iter_unpack("<Q", pagemap.read((min(end, at + 4096 * page) - at) // page * 8)):
                    if entry >> 63:  # present; the frame number needs the rights to read it
                        frames.add(entry & ((1 << 55) - 1))
    frames.discard(0)
    return frames


def memory_mib(root):
    """PSS of the tree by kind; its private dirty memory (heaps, what the tree wrote itself); and
    every page the tree has in memory counted once, what it would cost alone on the machine
    (needs the rights to read frame numbers, else None). PSS splits a library's pages among every
    process mapping it, other WebKit programs on the machine included, so under such load the
    other two are the steadier figures."""
    by_kind, private, frames = {}, 0.0, set()
    for pid, (comm, _) in tree(root).items():
        try:
            frames |= resident_pages(pid)
        except (OSError, ValueError):
            pass
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        by_kind[kind(comm)] = by_kind.get(kind(comm), 0) + int(line.split()[1]) / 1024
                    elif line.startswith("Private_Dirty:"):
                        private += int(line.split()[1]) / 1024
        except OSError:
            pass
    once = len(frames) * os.sysconf("SC_PAGE_SIZE") / 2**20 if frames else None
    return sum(by_kind.values()), by_kind, private, once


# ---------------------------------------------------------------- X11 through libX11


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
        ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
        ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
    ]  # the remaining function pointers are not needed


class _XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12),
    ]


class X:
    """The little of Xlib this needs: windows by process id, their state, a few pixels, minimising
    and closing as the window manager's buttons do."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
        ]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
            ctypes.c_ulong, ctypes.c_int,
        ]
        lib.XIconifyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        # A window may go between listing and reading it; Xlib's default handler would end us.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        lib.XSetErrorHandler(self._on_error)
        self.d = lib.XOpenDisplay(display.encode())
        if not self.d:
            raise BenchError(f"cannot open the X display {display}")
        self.root = lib.XDefaultRootWindow(self.d)
        self.atoms = {}

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.lib.XInternAtom(self.d, name.encode(), 0)
        return self.atoms[name]

    def _longs(self, window, prop):
        type_, fmt, n, rest, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        ok = self.lib.XGetWindowProperty(
            self.d, window, self.atom(prop), 0, 1024, 0, 0, ctypes.byref(type_), ctypes.byref(fmt),
            ctypes.byref(n), ctypes.byref(rest), ctypes.byref(data),
        )
        if ok != 0 or not data.value:
            return []
        values = list((ctypes.c_ulong * n.value).from_address(data.value)) if fmt.value == 32 else []
        self.lib.XFree(data)
        return values

    def windows_of(self, pid):
        return [w for w in self._longs(self.root, "_NET_CLIENT_LIST") if self._longs(w, "_NET_WM_PID")[:1] == [pid]]

    def wm_state(self, window):
        """1 normal, 3 iconic, 0 withdrawn (also when the window manager no longer knows it)."""
        values = self._longs(window, "WM_STATE")
        return values[0] if values else 0

    def sample(self, window, width, height):
        """Pixels of nine small squares spread over the window, as (r, g, b) tuples."""
        pixels = []
        for fx in (0.1, 0.5, 0.9):
            for fy in (0.1, 0.5, 0.9):
                x, y = int(width * fx) - 4, int(height * fy) - 4
                image = self.lib.XGetImage(self.d, window, max(0, x), max(0, y), 8, 8, 0xFFFFFFFF, 2)  # ZPixmap
                if not image:
                    continue
                img = image.contents
                if img.bits_per_pixel == 32:
                    raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
                    for row in range(img.height):
                        for col in range(img.width):
                            b, g, r = raw[row * img.bytes_per_line + col * 4 : row * img.bytes_per_line + col * 4 + 3]
                            pixels.append((r, g, b))
                img.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        return pixels

    def minimise(self, window):
        self.lib.XIconifyWindow(self.d, window, 0)
        self.lib.XFlush(self.d)

    def close(self, window):
        """WM_DELETE_WINDOW, what a window manager's close button sends."""
        ev = _XClientMessage(
            type=33, send_event=1, display=self.d, window=window, message_type=self.atom("WM_PROTOCOLS"), format=32
        )  # ClientMessage
        ev.data[0] = self.atom("WM_DELETE_WINDOW")
        ev.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.d, window, 0, 0, ctypes.byref(ev))
        self.lib.XFlush(self.d)


def dominant(pixels):
    counts = {}
    for p in pixels:
        if max(p) <= 4:
            continue
        counts[p] = counts.get(p, 0) + 1
    return "#%02x%02x%02x" % max(counts, key=counts.get) if counts else "–"


def classify(pixels):
    """What a grab shows: black while nothing is painted yet; else, over the painted pixels
    (a grab may catch a paint half done), white, the theme's background or the page's own."""
    painted = [p for p in pixels if max(p) > 4]
    if not painted:
        return "black"
    n = len(painted)
    if sum(1 for p in painted if min(p) >= 0xF0) / n > 0.5:
        return "white"
    if sum(1 for p in painted if all(abs(a - b) <= 3 for a, b in zip(p, BACKGROUND))) / n > 0.5:
        return "theme"
    return "page"


# ---------------------------------------------------------------- the session


class Session:
    """A virtual display with a window manager, and temporary folders, torn down on close."""

    def __init__(self, width=1600, height=1000):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="window-bench-")
        try:
            self._start(width, height)
        except BaseException:
            self.close()
            raise

    def _start(self, width, height):
        for tool in ("Xvfb", "openbox"):
            if not shutil.which(tool):
                raise BenchError(f"{tool} is missing; scripts/install-deps installs it")
        read, write = os.pipe()
        xvfb = self._spawn(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write,),
            stderr=subprocess.DEVNULL,
        )
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise BenchError("Xvfb did not start")
            ready, _, _ = select.select([read], [], [], 0.5)
            if ready:
                chunk = os.read(read, 16)
                if not chunk:
                    raise BenchError("Xvfb did not start")
                number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.x = X(self.display)
        wm = self._spawn(["openbox", "--sm-disable"], env=self.base_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not self.x._longs(self.x.root, "_NET_SUPPORTING_WM_CHECK"):
            if time.monotonic() > deadline or wm.poll() is not None:
                raise BenchError("openbox did not start")
            time.sleep(0.05)

    def _spawn(self, argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def base_env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=self.display, NO_AT_BRIDGE="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
        return env

    def program_env(self, name):
        root = os.path.join(self.tmp, name)
        dirs = {k: os.path.join(root, k) for k in ("data", "sim", "home", "config", "share", "cache", "runtime")}
        for path in dirs.values():
            os.makedirs(path, exist_ok=True)
        os.chmod(dirs["runtime"], 0o700)
        env = self.base_env()
        env.update(
            VOKT_DATA_DIR=dirs["data"], VOKT_SIM_DIR=dirs["sim"], HOME=dirs["home"],
            XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["share"], XDG_CACHE_HOME=dirs["cache"],
            XDG_RUNTIME_DIR=dirs["runtime"], PELVARO_BENCH_READY="1",
        )
        return env

    def close(self):
        for p in reversed(self.procs):
            stop_group(p)
        shutil.rmtree(self.tmp, ignore_errors=True)


def stop_group(p, grace=10):
    """Ends a process started in a group of its own, and whatever it started."""
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            p.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(p.pid, signal.SIGKILL)  # what outlived the polite end, children included
    except ProcessLookupError:
        pass
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        pass


class Run:
    """One start of a program; knows when it said "bench-ready"."""

    def __init__(self, session, name, argv, env):
        self.session = session
        self.name = name
        self.log = open(os.path.join(session.tmp, f"{name}.stderr"), "ab")
        self.started = time.monotonic()
        self.p = session._spawn(argv, env=env, stdout=subprocess.PIPE, stderr=self.log)
        self.ready_at = None
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:  # read to the end, so the program never blocks on the pipe
            if line.strip() == b"bench-ready" and self.ready_at is None:
                self.ready_at = time.monotonic()
                self.ready.set()

    def wait_ready(self, timeout=60):
        deadline = time.monotonic() + timeout
        while not self.ready.wait(0.05):
            if self.p.poll() is not None:
                raise BenchError(f"{self.name} ended with {self.p.returncode} before its page was ready; {self.stderr_tail()}")
            if time.monotonic() > deadline:
                raise BenchError(f"{self.name}: no readiness mark within {timeout} s; {self.stderr_tail()}")
        return self.ready_at - self.started

    def stderr_tail(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            text = f.read().decode(errors="replace").strip()
        return "its standard error: " + (text[-2000:] if text else "(empty)")

    def window(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for w in self.session.x.windows_of(self.p.pid):
                if self.session.x.wm_state(w) == 1:
                    return w
            if self.p.poll() is not None:
                break
            time.sleep(0.002)
        raise BenchError(f"{self.name}: its window did not show; {self.stderr_tail()}")

    def wait_state(self, window, state, timeout=15):
        deadline = time.monotonic() + timeout
        while self.session.x.wm_state(window) != state:
            if time.monotonic() > deadline:
                raise BenchError(f"{self.name}: the window did not reach state {state}")
            time.sleep(0.02)

    def stop(self):
        stop_group(self.p)
        self.session.procs.remove(self.p)
        self.log.close()


def first_frames(run, width, height):
    """Classes of the frames grabbed from the moment the window maps until shortly after ready."""
    w = run.window()
    frames = []
    until = None
    deadline = time.monotonic() + 60
    while (until is None and time.monotonic() < deadline) or (until is not None and time.monotonic() < until):
        pixels = run.session.x.sample(w, width, height)
        frames.append((classify(pixels), dominant(pixels)))
        if until is None and run.ready.is_set():
            until = time.monotonic() + 0.3
        if run.p.poll() is not None:
            break
    return frames


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def first_start(session, name, argv, log):
    """The first start fills the data folder; its frames tell whether the window flashes white."""
    run = Run(session, name, argv, session.program_env(name))
    try:
        frames = first_frames(run, 1280, 820)
        run.wait_ready()
    finally:
        run.stop()
    shown = [f for f in frames if f[0] != "black"]
    result = {}
    result["first_frame"], result["first_colour"] = shown[0] if shown else ("none", "–")
    result["white_frames"] = sum(1 for f in frames if f[0] == "white")
    result["frames"] = len(frames)
    log(
        f"{name}: first frame {result['first_frame']} (mostly {result['first_colour']}),"
        f" white in {result['white_frames']} of {len(frames)} grabs until just after ready"
    )
    return result


def timed_starts(session, programs, argvs, count, log):
    """Exec to the readiness mark, in rounds that start each program once, so that whatever else
    the machine does at the time weighs on all of them alike."""
    times = {name: [] for name in programs}
    for _ in range(count):
        for name in programs:
            run = Run(session, name, argvs[name], session.program_env(name))
            try:
                times[name].append(run.wait_ready() * 1000)
            finally:
                run.stop()
    out = {}
    for name, values in times.items():
        out[name] = {"start_ms": statistics.median(values), "start_all_ms": [round(t, 1) for t in values]}
        log(f"{name}: exec to interactive {out[name]['start_ms']:.0f} ms median of {len(values)}"
            f" ({', '.join(f'{t:.0f}' for t in values)})")
    return out


def idle_states(session, name, argv, args, log):
    """The CPU of the tree in each state of the window, and its memory once it has run a while."""
    result = {}
    log(f"{name}: (load average {load()})")
    run = Run(session, name, argv, session.program_env(name))
    try:
        run.wait_ready()
        w = run.window()
        for state in args.states:
            if state == "minimised":
                session.x.minimise(w)
                run.wait_state(w, 3)
            elif state == "hidden":
                session.x.close(w)
                run.wait_state(w, 0)
            if run.p.poll() is not None:
                raise BenchError(f"{name} ended in state {state}; {run.stderr_tail()}")
            time.sleep(args.settle)
            seconds = args.idle_seconds if state == "open" else args.state_seconds
            total, parts = cpu_share(run.p.pid, seconds)
            result[f"cpu_{state}"] = total
            result[f"cpu_{state}_seconds"] = seconds
            result[f"cpu_{state}_parts"] = parts
            log(f"  CPU {state}, {seconds:g} s: {total:.3f} % of one core ({fmt_parts(parts, '%')})")
            if state == "open":
                wait = run.ready_at + args.pss_after - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                total, parts, private, once = memory_mib(run.p.pid)
                result.update(pss_mib=total, pss_parts=parts, private_mib=private, once_mib=once)
                log(
                    f"  PSS {args.pss_after:g} s after the start: {total:.1f} MiB ({fmt_parts(parts, ' MiB', 1)}),"
                    f" private dirty {private:.1f} MiB, each page once "
                    + ("–" if once is None else f"{once:.1f} MiB")
                )
    finally:
        run.stop()
    return result


def fmt_parts(parts, unit, digits=3):
    return ", ".join(f"{k} {v:.{digits}f}{unit}" for k, v in sorted(parts.items()))


# ---------------------------------------------------------------- the benchmarks page with a run under way


RUN_GAME = "Messlauf"

# Runs in the page once it is ready (PELVARO_BENCH_SCRIPT). In Pelvaro (DRIVE true) it opens the
# benchmarks page, starts a long run of the fake game through the command and waits until the live
# card follows it; in both programs it then counts, for COUNT seconds, the events the page receives
# and the commands it sends, and puts both back as they were before the CPU is measured.
RUN_SCRIPT = r"""
const drive = DRIVE, game = GAME, countSeconds = COUNT;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = () => document.body.innerText;
const until = async (check, seconds) => {
  const end = performance.now() + seconds * 1000;
  while (performance.now() < end) {
    const value = await check();
    if (value) return value;
    await sleep(100);
  }
  return null;
};
if (drive) {
  const nav = document.querySelector('nav[aria-label=Bereiche] button[aria-label="Benchmarks"]');
  if (!nav) return JSON.stringify({ error: "Die Seitenleiste hat keinen Knopf „Benchmarks“." });
  nav.click();
  const heading = () => [...document.querySelectorAll("[data-testid=page-area] h1")].some((h) => h.textContent.trim() === "Benchmarks");
  if (!(await until(heading, 20))) return JSON.stringify({ error: "Die Seite „Benchmarks“ erschien nicht." });
  // Refused until the loop has seen the game and RTSS publishes its frames.
  let refusal = "";
  const started = await until(async () => {
    const r = await fetch("ipc://localhost/bench_start", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ exe: game + ".exe", game, source: "rtss", seconds: 3600, delay: 0 }),
    });
    refusal = await r.text();
    return r.ok;
  }, 60);
  if (!started) return JSON.stringify({ error: "Die Messung ließ sich nicht starten: " + refusal });
  // German grouping: "12 von 3.600 s".
  const seconds = () => (/([\d.]+) von 3\.?600 s/.exec(text()) ?? [])[1];
  const card = await until(() => text().includes(game + " wird gemessen") && text().includes("Aufzeichnung läuft") && seconds(), 20);
  if (!card)
    return JSON.stringify({ error: "Die Karte der laufenden Messung erschien nicht: kein „" + game + " wird gemessen“ mit „Aufzeichnung läuft“ und „… von 3.600 s“." });
  if (!(await until(() => seconds() && seconds() !== card, 10)))
    return JSON.stringify({ error: "Die Karte der laufenden Messung bleibt bei " + card + " s stehen." });
}
const events = {}, calls = {};
const deliver = window.__PELVARO_EVENT__;
window.__PELVARO_EVENT__ = (name, payload) => {
  const e = (events[name] ??= [0, 0]);
  e[0] += 1;
  e[1] += payload.length;
  deliver?.(name, payload);
};
const realFetch = window.fetch;
window.fetch = async (url, init) => {
  const c = (calls[String(url).split("/").pop()] ??= [0, 0, 0]);
  c[0] += 1;
  c[1] += String(init?.body ?? "").length;
  const response = await realFetch(url, init);
  void response.clone().text().then((body) => { c[2] += body.length; });
  return response;
};
await sleep(countSeconds * 1000);
window.__PELVARO_EVENT__ = deliver;
window.fetch = realFetch;
return JSON.stringify({ seconds: countSeconds, events, calls });
"""


class ScriptRun(Run):
    """A start whose page runs the script PELVARO_BENCH_SCRIPT names; knows what it printed."""

    def __init__(self, session, name, argv, env):
        self.script_done = threading.Event()
        self.script_result = None
        super().__init__(session, name, argv, env)

    def _read(self):
        for line in self.p.stdout:
            line = line.strip()
            if line == b"bench-ready" and self.ready_at is None:
                self.ready_at = time.monotonic()
                self.ready.set()
            elif line.startswith(b"bench-script: ") and self.script_result is None:
                self.script_result = line[len(b"bench-script: ") :].decode(errors="replace")
                self.script_done.set()

    def wait_script(self, timeout=180):
        deadline = time.monotonic() + timeout
        while not self.script_done.wait(0.1):
            if self.p.poll() is not None:
                raise BenchError(f"{self.name} ended with {self.p.returncode} before its script did; {self.stderr_tail()}")
            if time.monotonic() > deadline:
                raise BenchError(f"{self.name}: its script gave no result within {timeout} s")
        if self.script_result.startswith("error: "):
            raise BenchError(f"{self.name}: the script failed: {self.script_result}")
        answer = json.loads(self.script_result)
        if "error" in answer:
            raise BenchError(f"{self.name}: {answer['error']}")
        return answer


def traffic_text(traffic):
    """Per minute: each event and command with its count and bytes each."""
    scale = 60.0 / traffic["seconds"]
    parts = [f"{name} {n * scale:.0f} × {size / n:.0f} B" for name, (n, size) in sorted(traffic["events"].items())]
    parts += [f"{name} {n * scale:.0f} × {answer / n:.0f} B" for name, (n, _, answer) in sorted(traffic["calls"].items())]
    return ", ".join(parts) or "nothing"


def run_under_way(session, name, argv, args, log):
    """The CPU of the tree with a run of the fake game under way: Pelvaro on its benchmarks page
    with the live card, the bare window receiving and calling at the same rates."""
    env = session.program_env(name)
    drive = name == "pelvaro-run"
    script = os.path.join(session.tmp, f"{name}.js")
    with open(script, "w") as f:
        f.write(RUN_SCRIPT.replace("DRIVE", "true" if drive else "false").replace("GAME", json.dumps(RUN_GAME))
                .replace("COUNT", str(args.count_seconds)))
    env["PELVARO_BENCH_SCRIPT"] = script
    sim = [args.vokt_sim, "--dir", env["VOKT_SIM_DIR"]]
    rtss, game_started = None, False
    result = {}
    log(f"{name}: (load average {load()})")
    try:
        if drive:
            started = subprocess.run(sim + ["game", "start", RUN_GAME + ".exe"], capture_output=True, text=True)
            if started.returncode != 0:
                raise BenchError(f"vokt-sim game start: {started.stderr.strip()}")
            game_started = True
            rtss = session._spawn(sim + ["rtss", started.stdout.strip(), "144"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        run = ScriptRun(session, name, argv, env)
        try:
            run.wait_ready()
            traffic = run.wait_script()
            result["run_traffic"] = traffic
            log(f"  traffic of the page, per minute: {traffic_text(traffic)}")
            time.sleep(args.settle)
            total, parts = cpu_share(run.p.pid, args.idle_seconds)
            if run.p.poll() is not None:
                raise BenchError(f"{name} ended during the run; {run.stderr_tail()}")
            result.update(cpu_run=total, cpu_run_seconds=args.idle_seconds, cpu_run_parts=parts)
            log(f"  CPU with a run under way, {args.idle_seconds:g} s: {total:.3f} % of one core ({fmt_parts(parts, '%')})")
        finally:
            run.stop()
    finally:
        if rtss:
            stop_group(rtss)
            session.procs.remove(rtss)
        if game_started:
            subprocess.run(sim + ["game", "stop", RUN_GAME + ".exe"], capture_output=True)
    return result


def compare_traffic(pel, bare, log):
    """Says where the bare window's rates (perf/bare_window.cpp) differ from what Pelvaro's page got."""
    if not pel or not bare:
        return
    def rates(t):
        scale = 60.0 / t["seconds"]
        out = {name: n * scale for name, (n, _) in t["events"].items()}
        out.update({name: n * scale for name, (n, _, _) in t["calls"].items()})
        return out
    a, b = rates(pel), rates(bare)
    for name in sorted(set(a) | set(b)):
        x, y = a.get(name, 0), b.get(name, 0)
        if abs(x - y) > max(1.0, 0.2 * max(x, y)):
            log(f"  note: {name} {x:.0f} a minute in Pelvaro's page, {y:.0f} in the bare window (perf/bare_window.cpp, kRunCalls and kRunEvents)")


# ---------------------------------------------------------------- the table of scripts/bench-window


def last_json(path):
    try:
        with open(path) as f:
            lines = [l for l in f.read().splitlines() if l.startswith("json: ")]
        return json.loads(lines[-1][len("json: ") :]) if lines else {}
    except (OSError, ValueError):
        return {}


def ipc_figures(path):
    """The json line of scripts/bench-ipc-roundtrip; without it, the loop figures from its lines
    "get_settings: X ms per round trip" and "bare echo: Y ms per round trip"."""
    figures = last_json(path)
    if figures:
        return figures
    try:
        with open(path) as f:
            for line in f:
                for prefix, key in (("get_settings:", "loop_command_ms"), ("bare echo:", "loop_echo_ms")):
                    if line.startswith(prefix) and "ms per round trip" in line:
                        figures[key] = float(line[len(prefix) :].split("ms")[0])
    except (OSError, ValueError):
        pass
    return figures


def snapshot_share(path):
    """The "one core at a 1000 ms tick: X %" line of scripts/bench-snapshot."""
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("one core at a 1000 ms tick:"):
                    return float(line.split(":")[1].split("%")[0])
    except (OSError, ValueError):
        pass
    return None


def table(window_out, ipc_out, snapshot_out):
    w = last_json(window_out)
    ipc = ipc_figures(ipc_out) if ipc_out else {}
    snap = snapshot_share(snapshot_out) if snapshot_out else None
    pel, idle, poll = (w.get(k, {}) for k in ("pelvaro", "bare-idle", "bare-polling"))
    rows = []

    def num(v, unit, digits):
        return "–" if v is None else f"{v:.{digits}f}{unit}"

    def ratio(a, b, floor=0.0):
        """a/b; a bare figure under the measuring floor counts as the floor, and the ratio as at least."""
        if a is None or b is None:
            return None, ""
        if b <= floor:
            return (a / floor if floor else None), "≥"
        return a / b, ""

    def row(figure, a, b, c, unit, digits, r, goal, ok):
        value, prefix = r
        rows.append(
            (
                figure, num(a, unit, digits), num(b, unit, digits), num(c, unit, digits),
                "–" if value is None else f"{prefix}{value:.2f}×", goal,
                "–" if ok is None else ("ok" if ok else "missed"),
            )
        )

    def check(value, limit):
        return None if value is None else value <= limit

    # One clock tick over the window is what a CPU figure can tell from nothing.
    def tick(state):
        seconds = poll.get(f"cpu_{state}_seconds")
        return 100.0 / (seconds * CLK_TCK) if seconds else 0.0

    a, c = pel.get("cpu_open"), poll.get("cpu_open")
    r = ratio(a, c, tick("open"))
    row("CPU of the tree, open and idle", a, idle.get("cpu_open"), c, " %", 3, r, "≤ 1 % and ≤ 2× polling",
        None if a is None or r[0] is None else a <= 1.0 and r[0] <= 2.0)
    for state in ("minimised", "hidden"):
        a, c = pel.get(f"cpu_{state}"), poll.get(f"cpu_{state}")
        r = ratio(a, c, tick(state))
        row(f"CPU of the tree, {state}", a, idle.get(f"cpu_{state}"), c, " %", 3, r, "≤ 1.5× bare",
            check(r[0], 1.5))
    run_pel, run_bare = w.get("pelvaro-run", {}), w.get("bare-run", {})
    if run_pel or run_bare:
        a, c = run_pel.get("cpu_run"), run_bare.get("cpu_run")
        seconds = run_bare.get("cpu_run_seconds")
        r = ratio(a, c, 100.0 / (seconds * CLK_TCK) if seconds else 0.0)
        failed = "run_error" in run_pel or "run_error" in run_bare
        row("CPU of the tree, benchmarks page, run under way", a, None, c, " %", 3, r, "≤ 1 % and ≤ 2× polling",
            False if failed else None if a is None or r[0] is None else a <= 1.0 and r[0] <= 2.0)
    a, b = pel.get("start_ms"), idle.get("start_ms")
    r = ratio(a, b)
    row("exec to interactive (median)", a, b, poll.get("start_ms"), " ms", 0, r, "≤ 1.5× bare",
        check(r[0], 1.5))
    frames = [x.get("first_frame") for x in (pel, idle, poll)]
    rows.append(("first frame", *(f or "–" for f in frames), "", "theme background, never white",
                 "–" if not pel else ("ok" if pel.get("first_frame") == "theme" and not pel.get("white_frames") else "missed")))
    a, b = pel.get("pss_mib"), idle.get("pss_mib")
    r = ratio(a, b)
    row("PSS of the tree", a, b, poll.get("pss_mib"), " MiB", 1, r, "≤ 1.3× bare", check(r[0], 1.3))
    a, b = pel.get("private_mib"), idle.get("private_mib")
    row("  private dirty memory of the tree", a, b, poll.get("private_mib"), " MiB", 1, ratio(a, b), "", None)
    a, b = pel.get("once_mib"), idle.get("once_mib")
    row("  resident memory of the tree, each page once", a, b, poll.get("once_mib"), " MiB", 1, ratio(a, b), "", None)
    for label, key, unit, digits in (
        ("IPC round trip, loop of awaits", "loop", " ms", 3),
        ("IPC round trip, calls 2 s apart", "spaced", " ms", 3),
    ):
        a, b = ipc.get(f"{key}_command_ms"), ipc.get(f"{key}_echo_ms")
        r = ratio(a, b)
        row(label + " (command | echo)", a, b, None, unit, digits, r, "≤ 1.5× echo", check(r[0], 1.5))
    a, b = ipc.get("concurrent_command_main_us"), ipc.get("concurrent_echo_main_us")
    r = ratio(a, b)
    row("main-thread CPU per call, 8 callers (command | echo)", a, b, None, " µs", 0, r, "≤ 1.5× echo",
        check(r[0], 1.5))
    rows.append(("snapshot per tick, 1000 ms tick", num(snap, " %", 3), "", "", "", "< 0.5 % of one core",
                 "–" if snap is None else ("ok" if snap < 0.5 else "missed")))

    head = ("figure", "Pelvaro", "bare idle", "bare polling", "ratio", "goal", "")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    for r in [head] + rows:
        print("  ".join(str(v).ljust(widths[i]) for i, v in enumerate(r)).rstrip())


PROGRAMS = {
    "pelvaro": lambda a: [a.pelvaro],
    "bare-idle": lambda a: [a.bare, "idle"],
    "bare-polling": lambda a: [a.bare, "polling"],
}
# With BENCH_WITH_RUN=1: the benchmarks page with a run under way, against the bare window polling
# what that page gets.
RUN_PROGRAMS = {
    "pelvaro-run": lambda a: [a.pelvaro],
    "bare-run": lambda a: [a.bare, "running"],
}


def main():
    env_f = lambda k, d: float(os.environ.get(k, d))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pelvaro", default="build/bench/helper/Pelvaro")
    parser.add_argument("--bare", default="build/bench/perf/bare_window")
    parser.add_argument("--programs", default="pelvaro,bare-idle,bare-polling")
    parser.add_argument("--states", default=",".join(STATES))
    parser.add_argument("--idle-seconds", type=float, default=env_f("BENCH_IDLE_SECONDS", 60))
    parser.add_argument("--state-seconds", type=float, default=env_f("BENCH_STATE_SECONDS", 60))
    parser.add_argument("--settle", type=float, default=env_f("BENCH_SETTLE_SECONDS", 5))
    parser.add_argument("--starts", type=int, default=int(env_f("BENCH_STARTS", 7)))
    parser.add_argument("--pss-after", type=float, default=env_f("BENCH_PSS_AFTER", 30))
    parser.add_argument("--with-run", action="store_true", default=os.environ.get("BENCH_WITH_RUN") == "1",
                        help="also the benchmarks page with a run under way against the bare window (BENCH_WITH_RUN=1)")
    parser.add_argument("--vokt-sim", default="build/bench/tools/vokt-sim")
    parser.add_argument("--count-seconds", type=float, default=env_f("BENCH_COUNT_SECONDS", 20),
                        help="how long the page's traffic is counted before the CPU with a run")
    parser.add_argument("--check", action="store_true",
                        help="end with 1 when a window shows white or anything but the theme first")
    parser.add_argument("--table", nargs=3, metavar=("WINDOW", "IPC", "SNAPSHOT"),
                        help="print the table of the outputs of this, bench-ipc-roundtrip and bench-snapshot")
    args = parser.parse_args()
    if args.table:
        table(*args.table)
        return 0
    args.states = [s for s in args.states.split(",") if s]
    if any(s not in STATES for s in args.states) or (args.states and args.states[0] != "open"):
        parser.error(f"--states: a list of {', '.join(STATES)} starting with open")
    programs = [p for p in args.programs.split(",") if p]
    for p in programs:
        if p not in PROGRAMS:
            parser.error(f"unknown program {p}")
        exe = PROGRAMS[p](args)[0]
        if not os.access(exe, os.X_OK):
            raise SystemExit(f"window-bench: {exe} is not built")
    if args.with_run:
        for exe in (args.pelvaro, args.bare, args.vokt_sim):
            if not os.access(exe, os.X_OK):
                raise SystemExit(f"window-bench: {exe} is not built")

    def log(text):
        print(text, flush=True)

    # Ctrl+C, SIGTERM and SIGHUP end it through the clean-up below, even where a shell started it
    # with SIGINT ignored.
    def on_signal(signum, _):
        raise KeyboardInterrupt

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    session = None
    results = {}
    try:
        session = Session()
        argvs = {p: PROGRAMS[p](args) for p in programs}
        # Other work on the machine shows in every figure; the load says how much there was.
        log(f"load average {load()}")
        for p in programs:
            results[p] = first_start(session, p, argvs[p], log)
        if args.starts:
            for p, r in timed_starts(session, programs, argvs, args.starts, log).items():
                results[p].update(r)
        if args.states:
            for p in programs:
                results[p].update(idle_states(session, p, argvs[p], args, log))
        if args.with_run:
            # A run that cannot be followed costs its row, not the figures before it.
            for p, argv in RUN_PROGRAMS.items():
                try:
                    results[p] = run_under_way(session, p, argv(args), args, log)
                except BenchError as e:
                    print(f"window-bench: {e}", file=sys.stderr, flush=True)
                    results[p] = {"run_error": str(e)}
            compare_traffic(results["pelvaro-run"].get("run_traffic"), results["bare-run"].get("run_traffic"), log)
    except BenchError as e:
        print(f"window-bench: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("window-bench: interrupted", file=sys.stderr)
        return 130
    finally:
        if session:
            session.close()
    print("json: " + json.dumps(results), flush=True)
    if args.check:
        bad = [p for p, r in results.items() if r.get("first_frame") != "theme" or r.get("white_frames")]
        if bad:
            print(f"window-bench: the first frames of {', '.join(bad)} are not the theme's background", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
