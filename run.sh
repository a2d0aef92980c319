#!/bin/bash
# Installs what is missing, builds in Release, lays out the program folder
# (velorix, docs.db and its folders) and starts velorix from it.
#   ./run.sh --demo   starts it on a fresh copy of the sample program folder
#                     (build-release/demo, rebuilt every time)
# VELORIX_JOBS sets how many compilers run at once (every core unless set).
set -euo pipefail
cd "$(dirname "$0")"
demo=0
if [ "${1:-}" = "--demo" ]; then
    demo=1
    shift
fi
. .ci/packages.sh
velorix_install $VELORIX_PACKAGES
[ $demo -eq 1 ] && velorix_install $VELORIX_DEMO_PACKAGES
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELORIX_TESTS=OFF -DVELORIX_BENCH=OFF >/dev/null
cmake --build build-release -j"${VELORIX_JOBS:-$(nproc)}" >/dev/null
if [ $demo -eq 1 ]; then
    /usr/bin/python3 resources/demo/make_demo.py build-release/program build-release/demo
    # The sample organisation's details live in the demo folder, not in the user's own.
    export XDG_DATA_HOME="$PWD/build-release/demo/userdata"
    exec build-release/demo/velorix "$@"
fi
exec build-release/program/velorix "$@"
