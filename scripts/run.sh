#!/usr/bin/env bash
# Installs what the build needs, builds the window program and starts it on a folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup-deps.sh"
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" -j"$(nproc)" --target liedwerk
exec "$here/build/release/app/liedwerk" "$@"
