#!/bin/bash
# Builds the workbook reader's libFuzzer target with clang (ASan, UBSan) and
# runs it for a given time: run_fuzz.sh [seconds] [workers] [build folder].
# New inputs go to <build folder>/corpus, crashes to <build folder>/findings;
# add each crash to tests/fuzz/crashes so that the suite replays it.
set -eu
seconds=${1:-1800}
workers=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=${3:-$source/build-fuzz}

# shellcheck source=../../.ci/packages.sh
. "$source/.ci/packages.sh"
velorix_install $VELORIX_FUZZ_PACKAGES
CC=clang CXX=clang++ cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELORIX_FUZZ=ON -DVELORIX_SANITIZE=OFF -DVELORIX_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_xlsxreader -j"$workers"

mkdir -p "$build/corpus" "$build/findings"
cd "$build/findings"
# -fork keeps going after a crash (each one is saved as crash-*).
exec "$build/tests/fuzz/fuzz_xlsxreader" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$here/xlsx.dict" -artifact_prefix="$build/findings/" -print_final_stats=1 \
    "$build/corpus" "$here/corpus" "$here/crashes" "$source/resources/templates"
