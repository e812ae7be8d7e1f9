#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every file lands in its usual place,
# that the desktop file and the AppStream description pass their validators, that the man
# page renders without warnings, and that the installed programs run.
# Usage: Install_test.sh BUILD_DIR app|noapp
set -uo pipefail
build="$1"
with_app="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
passed=0
failed=0
check() {   # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@" >"$prefix/.out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/  /' "$prefix/.out"
  fi
}

check "cmake --install" cmake --install "$build" --prefix "$prefix"
check "liedtags in bin" test -x "$prefix/bin/liedtags"
check "liedtags runs" "$prefix/bin/liedtags" --version
check "man page in man1" test -f "$prefix/share/man/man1/liedtags.1"
check "man page renders without warnings" \
  bash -c "out=\$(MANWIDTH=80 man --warnings -l '$prefix/share/man/man1/liedtags.1' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
if [ "$with_app" = app ]; then
  check "liedwerk in bin" test -x "$prefix/bin/liedwerk"
  check "help document in doc" test -s "$prefix/share/doc/liedwerk/myLiedwerk.pdf"
  check "window's man page in man1" test -f "$prefix/share/man/man1/liedwerk.1"
  check "window's man page renders without warnings" \
    bash -c "out=\$(MANWIDTH=80 man --warnings -l '$prefix/share/man/man1/liedwerk.1' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
  desktop="$prefix/share/applications/de.tanvik.liedwerk.desktop"
  metainfo="$prefix/share/metainfo/de.tanvik.liedwerk.metainfo.xml"
  check "desktop file" test -f "$desktop"
  check "desktop-file-validate" desktop-file-validate "$desktop"
  check "desktop file starts liedwerk" grep -qx 'Exec=liedwerk %f' "$desktop"
  check "icon named by the desktop file" \
    test -f "$prefix/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$desktop").svg"
  check "AppStream metainfo" test -f "$metainfo"
  check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
