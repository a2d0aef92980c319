#!/bin/bash
# Installs what is missing, builds with AddressSanitizer and UBSan and runs
# every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. .ci/packages.sh
velorix_install $VELORIX_PACKAGES $VELORIX_TEST_PACKAGES
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVELORIX_SANITIZE=ON >/dev/null
if ! cmake --build build-test -j"$(nproc)" >build-test/build.log 2>&1; then
    grep -E "error|Error" -A3 build-test/build.log | head -80
    exit 1
fi
grep -E "warning:" build-test/build.log || true
cd build-test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 300
