#!/usr/bin/env python3
"""Writes a synthetic music library for the separate-process benchmarks: by default 2,000 MP3
files of about 2.75 MB each in 40 folders, as real libraries hold them: CBR and VBR (with a
Xing frame), MPEG 1 and MPEG 2 Layer III, ID3v2.3 and 2.4 tags with the usual text frames and
padding, a cover picture in about 13 % of the files, an ID3v1 record in most, a few files
without an ID3v2 tag, and a cover image beside the songs of each folder.

    bench/make_library.py FOLDER [--files N] [--folders N] [--seed S]

The files are made deterministically from the seed, so two runs give the same bytes.
"""
import argparse
import os
import random
import struct
import sys

# Layer III bitrate tables (kbit/s) by bitrate index.
MPEG1_L3 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
MPEG2_L3 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]


def frame_header(mpeg1, bitrate_index, sr_index, padding, mode):
    b1 = 0xFB if mpeg1 else 0xF3          # sync, version, Layer III, no CRC
    b2 = (bitrate_index << 4) | (sr_index << 2) | (0x02 if padding else 0)
    b3 = (mode << 6) | 0x04               # channel mode, original
    return bytes([0xFF, b1, b2, b3])


def frame_length(mpeg1, bitrate, samplerate, padding):
    factor = 144 if mpeg1 else 72
    return factor * bitrate * 1000 // samplerate + (1 if padding else 0)


def payload(rng, n):
    # Compressed audio: any byte may occur, 0xFF included, as in real streams.
    return rng.randbytes(n)


def make_frames(rng, mpeg1, samplerate, sr_index, vbr, cbr_index, mode, count_target_bytes):
    """A run of frames of roughly count_target_bytes bytes; returns (bytes, frames)."""
    table = MPEG1_L3 if mpeg1 else MPEG2_L3
    # A pool of distinct frames, repeated, keeps the generator fast.
    pool = []
    for i in range(64):
        index = rng.choice(range(6, 15)) if vbr else cbr_index
        bitrate = table[index]
        length = frame_length(mpeg1, bitrate, samplerate, False)
        hdr = frame_header(mpeg1, index, sr_index, False, mode)
        pool.append(hdr + payload(rng, length - 4))
    out = []
    total = 0
    frames = 0
    i = 0
    while total < count_target_bytes:
        f = pool[i % len(pool)]
        out.append(f)
        total += len(f)
        frames += 1
        i += 1
    return b"".join(out), frames


def xing_frame(mpeg1, samplerate, sr_index, mode, frames, stream_bytes, tag=b"Xing", index=None):
    # An encoder writes the header frame at the stream's bitrate (CBR) or at one that holds it.
    if index is None:
        index = 9 if mpeg1 else 8        # 128 kbit/s or 64 kbit/s
    bitrate = (MPEG1_L3 if mpeg1 else MPEG2_L3)[index]
    length = frame_length(mpeg1, bitrate, samplerate, False)
    single = mode == 3
    offset = (21 if single else 36) if mpeg1 else (13 if single else 21)
    body = bytearray(length)
    body[0:4] = frame_header(mpeg1, index, sr_index, False, mode)
    body[offset:offset + 4] = tag
    body[offset + 4:offset + 8] = struct.pack(">I", 0x0F)  # frames, bytes, TOC, quality
    body[offset + 8:offset + 12] = struct.pack(">I", frames)
    body[offset + 12:offset + 16] = struct.pack(">I", stream_bytes)
    for i in range(100):
        body[offset + 16 + i] = i * 255 // 100
    body[offset + 116:offset + 120] = struct.pack(">I", 78)
    return bytes(body)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def text_frame(version, fid, text):
    if version == 4:
        data = b"\x03" + text.encode("utf-8")
        return fid + synchsafe(len(data)) + b"\x00\x00" + data
    try:
        data = b"\x00" + text.encode("latin-1")
    except UnicodeEncodeError:
        data = b"\x01" + text.encode("utf-16")
    return fid + struct.pack(">I", len(data)) + b"\x00\x00" + data


def raw_frame(version, fid, data):
    size = synchsafe(len(data)) if version == 4 else struct.pack(">I", len(data))
    return fid + size + b"\x00\x00" + data


def id3v2_tag(rng, version, title, artist, album, track, year, picture):
    frames = [
        text_frame(version, b"TIT2", title),
        text_frame(version, b"TPE1", artist),
        text_frame(version, b"TALB", album),
        text_frame(version, b"TRCK", "%d/%d" % track),
        text_frame(version, b"TDRC" if version == 4 else b"TYER", str(year)),
        text_frame(version, b"TCON", rng.choice(["Rock", "Pop", "Jazz", "(17)", "Klassik"])),
        text_frame(version, b"TSSE", "LAME 64bits version 3.100"),
    ]
    if rng.random() < 0.5:
        comment = b"\x00eng\x00" + ("Aufgenommen %d" % year).encode("latin-1")
        frames.append(raw_frame(version, b"COMM", comment))
    if picture:
        # A JPEG cover of 40 to 160 KB.
        size = rng.randint(40_000, 160_000)
        jpeg = b"\xFF\xD8\xFF\xE0" + rng.randbytes(size - 6) + b"\xFF\xD9"
        data = b"\x00image/jpeg\x00\x03\x00" + jpeg
        frames.append(raw_frame(version, b"APIC", data))
    body = b"".join(frames)
    padding = rng.choice([0, 256, 1024, 2048, 4096])
    body += bytes(padding)
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(body)) + body


def id3v1_record(title, artist, album, year, track, genre):
    def field(s, n):
        return s.encode("latin-1", "replace")[:n].ljust(n, b"\x00")
    # The record's track byte holds 1 to 255; a larger number is left out (0).
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) +
            field(str(year), 4) + field("", 28) + b"\x00" + bytes([track if track <= 255 else 0]) + bytes([genre]))


def make_file(rng, folder_no, track_no, tracks):
    mpeg1 = rng.random() < 0.8
    if mpeg1:
        samplerate, sr_index = rng.choice([(44100, 0), (44100, 0), (48000, 1)])
        cbr_index = rng.choice([9, 11, 14])        # 128, 192, 320 kbit/s
    else:
        samplerate, sr_index = rng.choice([(22050, 0), (24000, 1)])
        cbr_index = rng.choice([8, 10])            # 64, 96 kbit/s
    vbr = rng.random() < 0.4
    mode = rng.choice([0, 1, 1, 3])
    size_target = int(rng.triangular(1_200_000, 5_000_000, 2_050_000))

    artist = "Künstler %02d" % folder_no
    album = "Album %02d" % folder_no
    title = "Lied %d" % track_no
    year = 1970 + (folder_no * 7 + track_no) % 55

    parts = []
    if rng.random() < 0.97:
        version = 4 if rng.random() < 0.4 else 3
        parts.append(id3v2_tag(rng, version, title, artist, album, (track_no, tracks), year,
                               picture=rng.random() < 0.13))
    audio, frames = make_frames(rng, mpeg1, samplerate, sr_index, vbr, cbr_index, mode,
                                size_target)
    if vbr:
        parts.append(xing_frame(mpeg1, samplerate, sr_index, mode, frames, len(audio)))
    elif rng.random() < 0.5:
        parts.append(xing_frame(mpeg1, samplerate, sr_index, mode, frames, len(audio),
                                tag=b"Info", index=cbr_index))
    parts.append(audio)
    if rng.random() < 0.85:
        parts.append(id3v1_record(title, artist, album, year, track_no, 17))
    return b"".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("folder")
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--folders", type=int, default=40)
    ap.add_argument("--seed", type=int, default=15)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    per_folder = max(1, args.files // args.folders)
    total = 0
    written = 0
    for f in range(1, args.folders + 1):
        folder = os.path.join(args.folder, "Künstler %02d - Album %02d" % (f, f))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "folder.jpg"), "wb") as out:
            out.write(b"\xFF\xD8\xFF\xE0" + rng.randbytes(20_000) + b"\xFF\xD9")
        for t in range(1, per_folder + 1):
            if written == args.files:
                break
            data = make_file(rng, f, t, per_folder)
            with open(os.path.join(folder, "%02d Lied %d.mp3" % (t, t)), "wb") as out:
                out.write(data)
            total += len(data)
            written += 1
    print("%d files, %.2f GB, %.2f MB a file" % (written, total / 1e9, total / 1e6 / written))
    return 0


if __name__ == "__main__":
    sys.exit(main())
