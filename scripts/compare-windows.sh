#!/usr/bin/env bash
# Runs the Linux liedtags and the Windows liedtags.exe (under wine) on the same small folder of
# real MP3 files (encoded by lame and ffmpeg, tagged by mutagen) and fails unless both give the
# same `info --json`, the same playlists in all three path forms and the same bytes after
# `set` and `remove`. Paths may differ only in their delimiter and drive, which are evened
# out before comparing.
# Usage: compare-windows.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
linux_tool="$(realpath "$1")/liedtags"
windows_tool="$(realpath "$2")/liedtags.exe"
export WINEPREFIX="$(realpath "$2")/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/Musik/Live" "$tree/Musik/Кино"

# Three real files: constant and variable bitrate from lame, one from ffmpeg's own encoder
# settings, in a folder with a Cyrillic name beside ASCII ones.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=4" -ac 2 -ar 44100 "$work/tone.wav"
lame --quiet -b 128 "$work/tone.wav" "$tree/Musik/a.mp3"
lame --quiet -V 2 "$work/tone.wav" "$tree/Musik/Live/b.mp3"
ffmpeg -loglevel error -i "$work/tone.wav" -codec:a libmp3lame -b:a 96k -ar 32000 \
       "$tree/Musik/Кино/Группа крови.mp3"
/usr/bin/python3 - "$tree/Musik" <<'EOF'  # Debian's python, which has python3-mutagen
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, COMM
folder = sys.argv[1]
for name, title, artist, v1 in [("a.mp3", "Grüße", "Die Ärzte", 2),
                                ("Live/b.mp3", "Live in Köln", "Band", 0),
                                ("Кино/Группа крови.mp3", "Группа крови", "Кино", 2)]:
    tags = ID3()
    tags.add(TIT2(encoding=1, text=title))
    tags.add(TPE1(encoding=1, text=artist))
    tags.add(TALB(encoding=3, text="Sammlung"))
    tags.add(TRCK(encoding=0, text="3/12"))
    tags.add(COMM(encoding=1, lang="deu", desc="", text="ein Kommentar"))
    tags.save(f"{folder}/{name}", v1=v1, v2_version=3)
EOF

files=("Musik/a.mp3" "Musik/Live/b.mp3" "Musik/Кино/Группа крови.mp3")

# The Windows program's output with its paths spelled as on Linux: "\" becomes "/" (JSON
# escapes it as "\\") and the drive wine gives the Linux root goes.
even_out() {
  sed -e 's#\\\\#/#g' -e 's#\\#/#g' -e 's#Z:/#/#g'
}

# run SYSTEM ARGS...: the tool of SYSTEM in the tree's folder.
run() {
  local system="$1"
  shift
  if [ "$system" = linux ]; then
    (cd "$tree" && "$linux_tool" "$@")
  else
    (cd "$tree" && wine "$windows_tool" "$@" 2> >(grep -v '^wine: ' >&2))
  fi
}

failed=0
compare() {  # compare WHAT LINUX_FILE WINDOWS_FILE
  if ! cmp -s "$2" "$3"; then
    echo "DIFFERENT: $1"
    diff <(od -c "$2") <(od -c "$3") | head -20 || true
    failed=1
  fi
}

mkdir -p "$work/out"
for system in linux windows; do
  run "$system" info --json "${files[@]}" > "$work/out/info.$system" || true
  for form in relative full nodrive; do
    find "$tree" -name playlist.m3u -delete
    run "$system" playlists --paths "$form" Musik > "$work/out/count.$form.$system" || true
    (cd "$tree" && find . -name playlist.m3u | LC_ALL=C sort | while read -r p; do
       echo "== $p"
       cat "$p"
     done) > "$work/out/playlists.$form.$system"
  done
  find "$tree" -name playlist.m3u -delete
  # Writing: the same edits on copies give the same bytes.
  for f in "${files[@]}"; do cp "$tree/$f" "$work/out/set.$(basename "$f").$system"; done
  (cd "$work/out" && for f in "${files[@]}"; do
     copy="set.$(basename "$f").$system"
     if [ "$system" = linux ]; then
       "$linux_tool" set --v1 --v2 --title "Neu" --artist "Кто-то" --fit --year 2001 "$copy" >/dev/null 2>&1 || true
       cp "$copy" "removed.$(basename "$f").$system"
       "$linux_tool" remove --v1 --v2 "removed.$(basename "$f").$system" >/dev/null 2>&1 || true
     else
       wine "$windows_tool" set --v1 --v2 --title "Neu" --artist "Кто-то" --fit --year 2001 "$copy" >/dev/null 2>&1 || true
       cp "$copy" "removed.$(basename "$f").$system"
       wine "$windows_tool" remove --v1 --v2 "removed.$(basename "$f").$system" >/dev/null 2>&1 || true
     fi
   done)
done

even_out < "$work/out/info.windows" > "$work/out/info.windows.even"
compare "info --json" "$work/out/info.linux" "$work/out/info.windows.even"
for form in relative full nodrive; do
  compare "playlists count ($form)" "$work/out/count.$form.linux" "$work/out/count.$form.windows"
  even_out < "$work/out/playlists.$form.windows" > "$work/out/playlists.$form.windows.even"
  compare "playlists --paths $form" "$work/out/playlists.$form.linux" "$work/out/playlists.$form.windows.even"
done
for f in "${files[@]}"; do
  b="$(basename "$f")"
  compare "set on $b" "$work/out/set.$b.linux" "$work/out/set.$b.windows"
  compare "remove on $b" "$work/out/removed.$b.linux" "$work/out/removed.$b.windows"
done

if [ "$failed" -ne 0 ]; then
  echo "liedtags.exe and liedtags differ"
  exit 1
fi
echo "liedtags.exe and liedtags agree: info --json, playlists in three path forms, set, remove"
