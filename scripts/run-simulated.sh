#!/bin/sh
# From a fresh Debian 12 machine: installs what the build needs, builds the
# tool and runs one whole update against the built-in simulated box in the
# terminal (about 35 s: the box's real pauses). Ends with "Update succeeded."
# and exit status 0. Extra arguments go to the tool.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# No generator named: build/release keeps the one it was made with
# (scripts/test.sh makes it with cmake's default).
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target zemk-r4b-update >/dev/null
exec build/release/app/zemk-r4b-update --cli --simulate "$@"
