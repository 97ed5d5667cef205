#!/usr/bin/env bash
# Builds the program, its tools and QelMain.zpk (no tests, no benchmarks) and
# starts the program in the folder that holds the pack (under xvfb-run when
# there is no display).
# The program keeps its log (QelClient.log) and saves in its data folder,
# ~/.local/share/com.torvane.qel/ unless XDG_DATA_HOME says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qel packtool contenttool QelMain
cd build/bin
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ./qel
fi
exec ./qel
