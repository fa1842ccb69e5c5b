#!/usr/bin/env bash
# Builds timbok and runs every test, installing the Debian packages that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh --with-desktop-tests --with-package
cmake --preset dev
cmake --build --preset dev
ctest --preset dev
