#!/usr/bin/env python3
"""Playing times of liedtags against a full decode, on files that lame and ffmpeg encode at
every bitrate and sample rate they offer (CBR, VBR, ABR, free format, no VBR header, MPEG
Layer II from ffmpeg's mp2 encoder).

    python3 bench/duration_table.py build/release/liedtags [--seconds 37] [--long 120,600,1200]
                                    [--compare OLD_LIEDTAGS] [--keep DIR] [--only TEXT]

Each file is decoded in full (ffmpeg, or mpg123 where ffmpeg cannot, as for free format) and
its samples counted; liedtags must show that time within one second. Prints one row per file
and a summary; exits with 1 when any file is a second or more off. Needs sox, lame, ffmpeg and
mpg123. Not part of the tests: it encodes several hundred files and takes minutes.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SAMPLE_RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000]
# Layer III bitrates (kbit/s) by MPEG version: MPEG 1 for 32-48 kHz, MPEG 2 for 16-24 kHz,
# MPEG 2.5 for 8-12 kHz (which lame stops at 64 kbit/s).
MPEG1_RATES = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
MPEG2_RATES = [8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
MPEG25_RATES = [8, 16, 24, 32, 40, 48, 56, 64]
# Layer II (ffmpeg's mp2 encoder): MPEG 1 at 32-48 kHz, MPEG 2 at 16-24 kHz.
MP2_MPEG1_RATES = [32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384]
MP2_MPEG2_RATES = [8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]


def layer3_rates(rate):
    if rate >= 32000:
        return MPEG1_RATES
    if rate >= 16000:
        return MPEG2_RATES
    return MPEG25_RATES


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def source_wav(path, seconds):
    """Stereo noise and a tone whose loudness changes every few seconds, so VBR frames differ."""
    r = run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", str(seconds),
             "pinknoise", "sine", "440", "remix", "1,2", "1,2", "tremolo", "0.2", "80", "vol", "0.6"])
    if r.returncode != 0:
        sys.exit("sox failed: " + r.stderr.decode(errors="replace"))


def encodings(wav):
    """(name, command writing OUT) for every setting."""
    out = []
    for rate in SAMPLE_RATES:
        khz = {8000: "8", 11025: "11.025", 12000: "12", 16000: "16", 22050: "22.05", 24000: "24",
               32000: "32", 44100: "44.1", 48000: "48"}[rate]
        for b in layer3_rates(rate):
            out.append((f"lame -b {b} --resample {khz}", ["lame", "--quiet", "--resample", khz, "-b", str(b), wav, "OUT"]))
            out.append((f"ffmpeg mp3 -ar {rate} -b:a {b}k",
                        ["ffmpeg", "-v", "error", "-y", "-i", wav, "-ar", str(rate), "-c:a", "libmp3lame", "-b:a", f"{b}k", "OUT"]))
        for v in range(10):
            out.append((f"lame -V{v} --resample {khz}", ["lame", "--quiet", "--resample", khz, f"-V{v}", wav, "OUT"]))
            out.append((f"ffmpeg mp3 -ar {rate} -q:a {v}",
                        ["ffmpeg", "-v", "error", "-y", "-i", wav, "-ar", str(rate), "-c:a", "libmp3lame", "-q:a", str(v), "OUT"]))
        abr = layer3_rates(rate)[len(layer3_rates(rate)) // 2]
        out.append((f"lame --abr {abr} --resample {khz}", ["lame", "--quiet", "--resample", khz, "--abr", str(abr), wav, "OUT"]))
        # No VBR header at all: the frames are counted.
        out.append((f"lame -V5 -t --resample {khz}", ["lame", "--quiet", "--resample", khz, "-V5", "-t", wav, "OUT"]))
        out.append((f"lame -b {abr} -t --resample {khz}", ["lame", "--quiet", "--resample", khz, "-b", str(abr), "-t", wav, "OUT"]))
        if rate in (44100, 22050, 8000):
            for b in ([100, 200, 450] if rate == 44100 else [50, 100] if rate == 22050 else [20]):
                out.append((f"lame --freeformat -b {b} --resample {khz}",
                            ["lame", "--quiet", "--freeformat", "--resample", khz, "-b", str(b), wav, "OUT"]))
        if rate >= 16000:
            for b in MP2_MPEG1_RATES if rate >= 32000 else MP2_MPEG2_RATES:
                # A raw Layer II stream: the mp3 muxer takes no other codec.
                out.append((f"ffmpeg mp2 -ar {rate} -b:a {b}k",
                            ["ffmpeg", "-v", "error", "-y", "-i", wav, "-ar", str(rate), "-c:a", "mp2", "-b:a", f"{b}k",
                             "-f", "mp2", "OUT"]))
    return out


def decoded_seconds(path):
    """Samples of a full decode over the sample rate, and the decoder that gave them."""
    probe = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=sample_rate,channels", "-of", "json", path])
    try:
        s = json.loads(probe.stdout)["streams"][0]
        rate, channels = int(s["sample_rate"]), int(s["channels"])
        pcm = run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"])
        if pcm.returncode == 0 and pcm.stdout:
            return len(pcm.stdout) / (2 * channels) / rate, "ffmpeg"
    except (KeyError, IndexError, ValueError):
        pass
    # mpg123 decodes free format, which ffmpeg refuses; its WAV header names rate and channels.
    wav = run(["mpg123", "-q", "-w", "-", path])
    if wav.returncode != 0 or len(wav.stdout) < 44:
        return None, "none"
    channels = int.from_bytes(wav.stdout[22:24], "little")
    rate = int.from_bytes(wav.stdout[24:28], "little")
    return (len(wav.stdout) - 44) / (2 * channels) / rate, "mpg123"


def liedtags_mpeg(binary, path):
    r = run([binary, "info", "--json", path])
    try:
        return json.loads(r.stdout)[0]["mpeg"]
    except (ValueError, IndexError, KeyError):
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("liedtags")
    ap.add_argument("--seconds", type=float, default=37)
    ap.add_argument("--long", default="120,600,1200",
                    help="lengths in seconds of a few long VBR files (comma separated, empty for none)")
    ap.add_argument("--compare", help="another liedtags whose durations are shown beside")
    ap.add_argument("--keep", help="folder to keep the encoded files in")
    ap.add_argument("--only", help="only the settings whose name holds this text")
    args = ap.parse_args()
    for tool in ("sox", "lame", "ffmpeg", "ffprobe", "mpg123"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")

    work = args.keep or tempfile.mkdtemp(prefix="liedwerk-durations-")
    os.makedirs(work, exist_ok=True)
    jobs = []
    wav = os.path.join(work, "source.wav")
    source_wav(wav, args.seconds)
    jobs += [(name, cmd) for name, cmd in encodings(wav)]
    for length in [int(x) for x in args.long.split(",") if x]:
        long_wav = os.path.join(work, f"source{length}.wav")
        source_wav(long_wav, length)
        for v, khz in ((9, "44.1"), (4, "44.1"), (2, "44.1"), (7, "22.05"), (5, "11.025")):
            jobs.append((f"lame -V{v} --resample {khz} ({length} s)", ["lame", "--quiet", "--resample", khz, f"-V{v}", long_wav, "OUT"]))
        jobs.append((f"ffmpeg mp3 -q:a 6 ({length} s)", ["ffmpeg", "-v", "error", "-y", "-i", long_wav, "-c:a", "libmp3lame", "-q:a", "6", "OUT"]))
        jobs.append((f"ffmpeg mp3 -ar 8000 -b:a 24k ({length} s)",
                     ["ffmpeg", "-v", "error", "-y", "-i", long_wav, "-ar", "8000", "-c:a", "libmp3lame", "-b:a", "24k", "OUT"]))

    if args.only:
        jobs = [(name, cmd) for name, cmd in jobs if args.only in name]

    header = "| setting | MPEG | kbit/s | source | liedtags s | decoded s | off |"
    if args.compare:
        header += " before |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    off_by_a_second = []
    refused = []
    worst = 0.0
    for i, (name, cmd) in enumerate(jobs):
        path = os.path.join(work, f"{i:04d}.mp3")
        r = run([path if c == "OUT" else c for c in cmd])
        if r.returncode != 0 or not os.path.exists(path):
            refused.append(name)
            continue
        truth, decoder = decoded_seconds(path)
        m = liedtags_mpeg(args.liedtags, path)
        if truth is None or m is None:
            refused.append(name + " (no decode)")
            continue
        off = m["duration"] - truth
        worst = max(worst, abs(off))
        if abs(off) >= 1:
            off_by_a_second.append(name)
        version = {1: "1", 2: "2", 3: "2.5"}.get(m["version"], "?")
        row = (f"| {name} | {version} L{m['layer']} {m['samplerate']} | {m['bitrate']} | "
               f"{m['duration_source']} | {m['duration']} | {truth:.2f} ({decoder}) | {off:+.2f} |")
        if args.compare:
            old = liedtags_mpeg(args.compare, path)
            row += f" {old['duration'] if old and old['valid'] else 'none'} |"
        print(row, flush=True)
        if not args.keep:
            os.remove(path)

    print()
    print(f"{len(jobs) - len(refused)} files, largest difference {worst:.2f} s, "
          f"{len(off_by_a_second)} a second or more off")
    for name in off_by_a_second:
        print("  off:", name)
    for name in refused:
        print("  not encoded:", name)
    if not args.keep:
        shutil.rmtree(work)
    return 1 if off_by_a_second else 0


if __name__ == "__main__":
    sys.exit(main())
