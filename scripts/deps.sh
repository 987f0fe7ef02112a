#!/usr/bin/env bash
# Installs the Debian and npm packages that building, running and testing need.
# Safe to run repeatedly: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git zip unzip
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-pdf-dev qt6-declarative-dev qt6-l10n-tools
  libqt6opengl6-dev libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libssh-dev libqpdf-dev libpam0g-dev libjavascriptcoregtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools openbox xdotool imagemagick
  poppler-utils python3-pyftpdlib openssh-server
  fonts-dejavu-core
)

# One dpkg-query for every package: this runs before each start.
declare -A installed=()
while read -r name status; do
  [[ $status == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${DEB_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${DEB_PACKAGES[@]}"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
done
command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f package.json ]]; then
  if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
    echo "Installing npm packages"
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
