#!/bin/bash
# Installs what is missing, builds in Release, lays out the program folder
# (velorix, docs.db and its folders) and starts velorix from it.
set -euo pipefail
cd "$(dirname "$0")"
. .ci/packages.sh
velorix_install $VELORIX_PACKAGES
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELORIX_TESTS=OFF -DVELORIX_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" >/dev/null
exec build-release/program/velorix "$@"
