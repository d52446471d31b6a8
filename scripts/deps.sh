#!/usr/bin/env bash
# Installs the Debian 12 packages Hirelark needs to build, test and run. As root it installs what is
# missing; as another user it names the packages to install and stops.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
    # libraries
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
    # tests, benchmarks and their peers
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev liblz4-dev
    php-cli python3 python3-aiosmtpd
    # the CV document: its serif (metric-compatible with Times New Roman) and the readers its tests use
    fonts-liberation poppler-utils unrtf odt2txt unzip
    # desktop integration and running the window without a screen
    shared-mime-info desktop-file-utils libglib2.0-bin git xvfb xauth
    # installing and packaging: icons rendered from SVG, manual pages from --help, the Debian
    # package with its dependencies read off the binaries, and the checks a distribution runs
    librsvg2-bin help2man gzip dpkg-dev lintian appstream
    # the desktop keyring for mail and proxy passwords, and a secret service to test it against
    qtkeychain-qt6-dev dbus gnome-keyring
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Hirelark needs these Debian packages; install them as root and run this command again:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
