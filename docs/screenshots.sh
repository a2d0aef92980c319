#!/bin/sh
# Takes the README's pictures (docs/*.png) anew with the demo test of the test
# build, under Xvfb with real fonts, in the environment ctest gives the test:
#   docs/screenshots.sh [build folder, build-test unless given]
# VELORIX_SCREENSHOT_DIR, when set, names another folder for them.
set -eu
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build-test}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
VELORIX_SCREENSHOT_DIR=${VELORIX_SCREENSHOT_DIR:-$src/docs} \
VELORIX_SOURCE_DIR=$src VELORIX_SCHEMA=$src/resources/schema.sql VELORIX_SHIPPED=$src/resources/shipped.sql \
QT_QPA_PLATFORM=xcb LANG=ru_RU.UTF-8 LC_ALL=C.UTF-8 \
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$src/tests/lsan.supp:print_suppressions=0 \
    xvfb-run -a "$build/tests/app/app_demo" screenshots
