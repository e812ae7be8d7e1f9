#!/usr/bin/env python3
"""What a user pays for a playlist run and a scan on a real library: `liedtags playlists` and
the scan listing, each as a process of its own, side by side with the minimal loops of
bench/process, in one interleaved run over a library made by bench/make_library.py.

    bench/library_bench.py BUILD_DIR LIBRARY [--runs N] [--jobs N] [--cold N] [--no-strace]

For every program it reports the median wall time and CPU time (user + system) of the runs,
both as ratios to the minimal loop, the system calls per file (strace -f -c, one extra run),
the bytes read per file (rchar of /proc/PID/io, taken before the finished child is reaped)
and the peak resident memory. Every program but one starts without playlists in the library
(the driver removes them, untimed); the row "nothing changed" runs liedtags again right after
it wrote them, so that it finds every playlist holding its bytes already. --cold N adds N rounds with the page cache dropped before each
program (root only), for the single-threaded run, the run with --jobs requests in flight and
the minimal loop. The playlists of every liedtags run must be byte-identical to the first.
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile


def count_mp3(library):
    n = 0
    for _, _, files in os.walk(library):
        n += sum(1 for f in files if f.lower().endswith(".mp3"))
    return n


def playlists_digest(library):
    h = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(library)):
        dirs.sort()
        if "playlist.m3u" in files:
            h.update(folder.encode("utf-8", "surrogateescape"))
            with open(os.path.join(folder, "playlist.m3u"), "rb") as f:
                h.update(f.read())
    return h.hexdigest()


def run_once(launcher, argv):
    """Runs argv through the launcher; returns wall and CPU seconds, peak RSS in KB, rchar and
    read_bytes."""
    out = subprocess.run([launcher] + argv, check=True, capture_output=True, text=True).stdout
    wall, cpu, rss, rchar, read_bytes, code = out.split()
    if int(code) not in (0, 1):
        sys.exit("%s failed with %s" % (argv[0], code))
    return {"wall": float(wall), "cpu": float(cpu), "rss": int(rss), "rchar": int(rchar),
            "read_bytes": int(read_bytes)}


def syscalls(argv):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name] + argv, check=False,
                       stdout=subprocess.DEVNULL)
        for line in out.read().splitlines():
            parts = line.split()
            if parts and parts[-1] == "total":
                return int(parts[3])
    return None


def remove_playlists(library):
    for folder, _, files in os.walk(library):
        if "playlist.m3u" in files:
            os.remove(os.path.join(folder, "playlist.m3u"))


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def table(title, rows, files, base, show_syscalls):
    print()
    print(title)
    print()
    print("| program | wall | x minimal (wall) | CPU | x minimal (CPU) | syscalls/file | KB read/file | peak RSS |")
    print("|---|---|---|---|---|---|---|---|")
    b = rows[base]
    bwall = statistics.median(b["wall"])
    bcpu = statistics.median(b["cpu"])
    for name, r in rows.items():
        wall = statistics.median(r["wall"])
        cpu = statistics.median(r["cpu"])
        sc = "%.1f" % (r["syscalls"] / files) if show_syscalls and r.get("syscalls") else "-"
        print("| %s | %.3f s | %.2f | %.3f s | %.2f | %s | %.2f | %.1f MB |" % (
            name, wall, wall / bwall, cpu, cpu / bcpu, sc,
            statistics.median(r["rchar"]) / files / 1024, max(r["rss"]) / 1024))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("library")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--jobs", type=int, default=8, help="0: no parallel run")
    ap.add_argument("--cold", type=int, default=0)
    ap.add_argument("--no-strace", action="store_true")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    library = os.path.abspath(args.library)
    files = count_mp3(library)
    liedtags = os.path.join(build, "liedtags")
    bench = os.path.join(build, "bench")
    launcher = os.path.join(bench, "run_measured")
    programs = {
        "minimal loop (playlists)": [os.path.join(bench, "minimal_playlists"), library],
        "minimal loop, playlists synced": [os.path.join(bench, "minimal_playlists"), "--durable",
                                           library],
        "liedtags playlists": [liedtags, "playlists", library],
        "liedtags playlists, nothing changed": [liedtags, "playlists", library],
    }
    if args.jobs > 0:
        programs["liedtags playlists --jobs %d" % args.jobs] = [
            liedtags, "playlists", "--jobs", str(args.jobs), library]
    scans = {
        "minimal loop (scan)": [os.path.join(bench, "minimal_scan"), library],
        "scan listing": [os.path.join(bench, "scan_listing"), library],
    }
    print("library: %s, %d MP3 files; %d interleaved runs; load average %s" % (
        library, files, args.runs, open("/proc/loadavg").read().split()[0]))

    reference = None
    rows = {name: {"wall": [], "cpu": [], "rss": [], "rchar": []} for name in programs}
    srows = {name: {"wall": [], "cpu": [], "rss": [], "rchar": []} for name in scans}
    for i in range(args.runs + 1):  # the first round warms the cache and is not counted
        for group, out in ((programs, rows), (scans, srows)):
            for name, argv in group.items():
                if group is programs and not name.endswith("nothing changed"):
                    remove_playlists(library)
                r = run_once(launcher, argv)
                if argv[0] == liedtags:
                    digest = playlists_digest(library)
                    if reference is None:
                        reference = digest
                    elif digest != reference:
                        sys.exit("the playlists of '%s' differ from the first run" % name)
                if i == 0:
                    continue
                for k in ("wall", "cpu", "rss", "rchar"):
                    out[name][k].append(r[k])
    if not args.no_strace:
        for group, out in ((programs, rows), (scans, srows)):
            for name, argv in group.items():
                if group is programs and not name.endswith("nothing changed"):
                    remove_playlists(library)
                out[name]["syscalls"] = syscalls(argv)
    table("Playlist run, warm page cache", rows, files, "minimal loop (playlists)",
          not args.no_strace)
    table("Scan listing, warm page cache", srows, files, "minimal loop (scan)", not args.no_strace)

    if args.cold:
        if os.geteuid() != 0:
            print("\n(cold-cache rounds skipped: dropping the page cache needs root)")
            return 0
        crows = {name: {"wall": [], "cpu": [], "rss": [], "rchar": [], "read_bytes": []}
                 for name in programs if not name.endswith("nothing changed")}
        for _ in range(args.cold):
            for name, argv in programs.items():
                if name.endswith("nothing changed"):
                    continue
                remove_playlists(library)
                drop_caches()
                r = run_once(launcher, argv)
                for k in crows[name]:
                    crows[name][k].append(r[k])
                if argv[0] == liedtags and playlists_digest(library) != reference:
                    sys.exit("the playlists of '%s' (cold) differ from the first run" % name)
        table("Playlist run, page cache dropped before each program", crows, files,
              "minimal loop (playlists)", False)
        for name, r in crows.items():
            print("%s: %.1f KB from the disk per file" % (
                name, statistics.median(r["read_bytes"]) / files / 1024))
    print("\nplaylists of every liedtags run byte-identical: yes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
