#!/usr/bin/env bash
# Installs the Debian and npm packages that building and running need; with
# --test also those that only the tests, benchmarks and package checks use
# (test servers, a virtual display, GoogleTest, the desktop file and package
# validators). Safe to run repeatedly: it only installs what is missing. As a
# user other than root it installs nothing: it names the command to run as
# root instead.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git zip xdg-utils
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-webengine-dev qt6-pdf-dev qt6-declarative-dev
  libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev libssh-dev libpam0g-dev libacl1-dev libjavascriptcoregtk-4.1-dev
  fonts-dejavu-core
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools openbox xdotool imagemagick
  poppler-utils python3-pyftpdlib openssh-server unzip locales
  desktop-file-utils appstream lintian
)
if [[ ${1:-} == --test ]]; then
  DEB_PACKAGES+=("${TEST_PACKAGES[@]}")
fi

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

# The tests run sshd themselves, on loopback under their own configuration;
# the system's ssh service that the package would start and enable stays off.
policy=/usr/sbin/policy-rc.d
own_policy=""
restore_services() {
  [[ -n $own_policy ]] && rm -f "$policy"
  own_policy=""
}
trap restore_services EXIT
new_ssh_server=""
if [[ " ${missing[*]} " == *" openssh-server "* ]]; then
  new_ssh_server=1
  if [[ ! -e $policy ]]; then
    # 101: "action forbidden", for invoke-rc.d and deb-systemd-invoke alike.
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    own_policy=1
  fi
fi

if ((${#missing[@]})) && [[ "$(id -u)" != 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  sudo $PWD/scripts/deps.sh${1:+ $1}" >&2
  exit 1
fi

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -n $new_ssh_server ]]; then
  deb-systemd-helper disable ssh.service ssh.socket >/dev/null 2>&1 || true
  update-rc.d ssh disable >/dev/null 2>&1 || true
  if [[ -d /run/systemd/system ]]; then
    systemctl stop ssh.service ssh.socket >/dev/null 2>&1 || true
  fi
fi
restore_services

# node_modules holds exactly what the lock names (npm's own record of what it
# installed, and each package's folder): npm isn't run, so no network is asked.
node_modules_match_lock() {
  [[ -f node_modules/.package-lock.json ]] || return 1
  node -e '
    const fs = require("fs");
    const packages = (path) => JSON.parse(fs.readFileSync(path, "utf8")).packages || {};
    const wanted = packages("package-lock.json"), installed = packages("node_modules/.package-lock.json");
    const names = Object.keys(wanted).filter((name) => name !== "");
    const same = names.length === Object.keys(installed).length && names.every((name) =>
      installed[name] && installed[name].version === wanted[name].version
      && installed[name].integrity === wanted[name].integrity && fs.existsSync(name));
    process.exit(same ? 0 : 1);
  ' 2>/dev/null
}

if [[ -f package.json ]] && ! node_modules_match_lock; then
  echo "Installing npm packages"
  # From npm's cache when it has them: only what it lacks is fetched.
  if ! npm ci --prefer-offline --no-audit --no-fund --loglevel=error; then
    echo "npm couldn't install the packages package-lock.json names (monaco-editor, lucide-static)." >&2
    echo "The first run downloads them from the npm registry unless npm's cache (~/.npm) already has them." >&2
    exit 1
  fi
fi
