# Sourced by the scripts: the Debian packages each purpose needs, and the routines that install
# what is missing and build. The project needs nothing that Debian 12 does not package.

# Building and running the window and tarvo-cli; rsvg-convert renders the icon's sizes;
# libmicrohttpd serves tarvo-cli serve, and libqrencode draws the QR code of its address.
TARVO_PACKAGES_BUILD=(
    cmake g++ ninja-build pkg-config
    libmicrohttpd-dev libqrencode-dev
    libcurl4-openssl-dev ca-certificates
    duktape-dev libjs-json nlohmann-json3-dev
    qt6-base-dev libgl-dev fonts-wqy-microhei fonts-noto-color-emoji
    libxcb1-dev qt6-translations-l10n librsvg2-bin
)
# Building and running the tests: GoogleTest, OpenSSL for the loopback test servers, and an
# X server of the tests' own with a compositing manager, pointer and clipboard clients, and
# curl and wget, which run the commands of --print-command.
# zbarimg reads back the QR code that tarvo-cli serve prints; headless Chromium, driven
# through chromedriver by python3-selenium, tries the page of tarvo-cli serve.
TARVO_PACKAGES_TEST=(
    libgtest-dev libgmock-dev libssl-dev
    xvfb xcompmgr xdotool xclip
    curl wget
    zbar-tools chromium chromium-driver python3-selenium
)
# Making the Debian package: dpkg-shlibdeps, and file, with which CPack finds the programs.
TARVO_PACKAGES_PACKAGE=(
    dpkg-dev file
)
# Checking the package and the documents it installs: lintian, the validators of the menu
# entry and the AppStream metadata, man to render the manual pages, and the shells whose
# completions the tests ask.
TARVO_PACKAGES_PACKAGE_CHECK=(
    lintian desktop-file-utils appstream man-db zsh fish
)
# The libFuzzer targets: clang and its runtime.
TARVO_PACKAGES_FUZZ=(
    clang libclang-rt-14-dev
)
# The benchmarks: Google Benchmark, python3 for the summary table, curl to measure against.
TARVO_PACKAGES_BENCH=(
    libbenchmark-dev python3 curl
)

# Installs the packages named that are missing: tarvo_install_packages PACKAGE...
tarvo_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds into the given folder: tarvo_build DIR [cmake options...]
# TARVO_WERROR=ON in the environment makes warnings errors, OFF lets them pass; unset, the
# folder keeps what it was configured with, so that a script that shares scripts/test's
# build (scripts/demo, scripts/screenshots-serve) does not make it build everything again.
tarvo_build() {
    local dir="$1"
    shift
    cmake -S "$TARVO_ROOT" -B "$dir" -G Ninja ${TARVO_WERROR:+-DTARVO_WERROR="$TARVO_WERROR"} "$@" \
        >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
