#!/usr/bin/env bash
# Installs the Debian 12 packages the client needs to build, run and be tested.
# Idempotent: it asks apt only for what is missing, and does nothing when all is there.
#   scripts/bootstrap.sh          packages to build and run the client
#   scripts/bootstrap.sh --tests  also those the test suite and benchmarks use
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config ca-certificates ccache
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev
  libbrotli-dev libsodium-dev libarchive-dev
  libcpp-httplib-dev libssl-dev
  libgl1-mesa-dri fonts-dejavu-core
  libenchant-2-2 hunspell-fr
  bubblewrap xdg-dbus-proxy
  minisign
  xvfb xauth dbus dbus-x11
  libengine-pkcs11-openssl p11-kit-modules
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xdotool
  python3 python3-dbusmock python3-pyatspi python3-gi gir1.2-gtk-3.0 python3-xlib at-spi2-core
  imagemagick openssl poppler-utils libglib2.0-bin
  desktop-file-utils appstream x11-utils hunspell-en-us
  clang libclang-rt-14-dev
  weston wayland-utils tinyproxy
  krb5-kdc krb5-admin-server krb5-user python3-gssapi
  dpkg-dev lintian libgtk-3-bin
  exfat-fuse exfatprogs mount
  softhsm2 gnutls-bin
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--tests" ]]; then
  wanted+=("${test_packages[@]}")
  # axe-core comes from the npm registry: Debian's npm, unless Node.js already brought one.
  command -v npm >/dev/null || wanted+=(npm)
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed. Run this script as root" \
         "(for example: su -c '$0${*:+ $*}'), or install them yourself with:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
