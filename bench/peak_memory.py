#!/usr/bin/env python3
"""Peak memory of liedtags on ID3v2 tags of tiny frames, the most memory per byte of a file a tag
can ask for: writes MP3 files whose tag holds 4 MB and 40 MB of 11-byte frames and prints the
peak resident memory of info, info --json, set --v2 and playlists on each, beside the tag's size.

    bench/peak_memory.py BUILD [--sizes 4 40] [--folder DIR]

BUILD is a build folder with liedtags and bench/run_measured (cmake --build BUILD). Each
command runs as a process of its own under run_measured, so that nothing of this script counts
as the program's memory.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TINY_FRAME = b"TXXX" + struct.pack(">I", 1) + b"\0\0" + b"\0"
# MPEG 1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes a frame.
AUDIO = (bytes([0xFF, 0xFB, 0x90, 0x64]) + bytes(413)) * 40


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def write_tiny_frame_file(path, megabytes):
    count = megabytes * 1024 * 1024 // len(TINY_FRAME)
    with open(path, "wb") as f:
        f.write(b"ID3\x03\x00\x00" + synchsafe(count * len(TINY_FRAME)))
        chunk = TINY_FRAME * 4096
        for done in range(0, count, 4096):
            f.write(chunk[: min(4096, count - done) * len(TINY_FRAME)])
        f.write(AUDIO)
    return count * len(TINY_FRAME) + 10


def peak(run_measured, command):
    fields = subprocess.run([run_measured] + command, capture_output=True, text=True, check=True).stdout.split()
    return int(fields[2]) * 1024, int(fields[5])  # bytes, exit code


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--sizes", type=int, nargs="+", default=[4, 40], help="tag sizes in MiB")
    ap.add_argument("--folder", help="where the files go (default: a temporary folder)")
    args = ap.parse_args()
    liedtags = os.path.join(args.build, "liedtags")
    run_measured = os.path.join(args.build, "bench", "run_measured")
    for program in (liedtags, run_measured):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build {args.build} first")
    folder = args.folder or tempfile.mkdtemp(prefix="liedtags-peak-")
    try:
        for size in args.sizes:
            tag_bytes = 0
            for name, command in (("info", ["info"]), ("info --json", ["info", "--json"]),
                                  ("set --v2", ["set", "--v2", "--title", "Titel"]), ("playlists", ["playlists"])):
                # A fresh file for each command: set changes it.
                songs = os.path.join(folder, f"tiny{size}")
                shutil.rmtree(songs, ignore_errors=True)
                os.makedirs(songs)
                song = os.path.join(songs, "tiny.mp3")
                tag_bytes = write_tiny_frame_file(song, size)
                target = songs if name == "playlists" else song
                bytes_, code = peak(run_measured, [liedtags] + command + [target])
                print(f"{size:3d} MiB tag  {name:12s} peak {bytes_ / 1e6:8.1f} MB  "
                      f"{bytes_ / tag_bytes:5.1f}x the tag  exit {code}")
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
