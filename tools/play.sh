#!/usr/bin/env bash
# Builds timbok (installing the Debian packages that are missing) and starts the game.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh --only-game  # the game alone: no test or tool libraries
cmake --preset release
cmake --build --preset release
exec build/release/app/timbok
