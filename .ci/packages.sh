# Shared by run.sh and test.sh: installs the Debian packages the build, the
# program and the tests need, when any is missing.
VELORIX_PACKAGES="cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite \
libsqlite3-dev sqlite3 libpng-dev libquazip1-qt5-dev fonts-roboto fonts-liberation gcc-multilib g++-multilib \
qttranslations5-l10n"
VELORIX_TEST_PACKAGES="xvfb xauth openbox zbar-tools poppler-utils python3-openpyxl qemu-user libxlsxwriter-dev python3-pil \
libreoffice-calc-nogui cups printer-driver-cups-pdf g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 \
binutils-mingw-w64-i686 wine64"
VELORIX_DEMO_PACKAGES="python3 python3-pil"
# tests/fuzz/run_fuzz.sh: clang with its libFuzzer and sanitizer runtimes.
VELORIX_FUZZ_PACKAGES="clang libclang-rt-14-dev"

velorix_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
