#!/bin/bash
# Installs what is missing, builds with AddressSanitizer and UBSan and runs
# every test; exits non-zero on any failure. VELORIX_JOBS sets how many
# compilers and tests run at once (every core unless set).
set -euo pipefail
cd "$(dirname "$0")"
. .ci/packages.sh
velorix_install $VELORIX_PACKAGES $VELORIX_TEST_PACKAGES
jobs=${VELORIX_JOBS:-$(nproc)}
# No test runs the benchmarks; the tests read Qt's headers precompiled.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVELORIX_SANITIZE=ON -DVELORIX_BENCH=OFF -DVELORIX_PCH=ON >/dev/null
if ! cmake --build build-test -j"$jobs" >build-test/build.log 2>&1; then
    grep -E "error|Error" -A3 build-test/build.log | head -80
    exit 1
fi
grep -E "warning:" build-test/build.log || true
cd build-test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 300
