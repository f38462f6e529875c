#!/usr/bin/env bash
# Starts a suite program: in the SDL window when a display is there, else
# headless, writing a screenshot once every task is idle.
set -euo pipefail
prog=$1; shift
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$prog" "$@"
fi
shot=${SUITE_SCREENSHOT:-$PWD/build/screenshot.png}
echo "No display: running headless; the screenshot goes to $shot"
exec "$prog" --headless --screenshot "$shot" "$@"
