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
  libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev libssh-dev libpam0g-dev libacl1-dev libjavascriptcoregtk-4.1-dev libfontconfig-dev
  fonts-dejavu-core
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools openbox xdotool imagemagick
  poppler-utils python3-pyftpdlib openssh-server lftp unzip locales
  dosfstools fusefat exfatprogs exfat-fuse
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

if ((${#missing[@]})) && [[ "$(id -u)" != 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  sudo $PWD/scripts/deps.sh${1:+ $1}" >&2
  exit 1
fi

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

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # apt's and dpkg's thousands of lines (each package unpacked and set up,
  # the services kept off) are shown only when the install fails.
  apt_log="$(mktemp)"
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } > "$apt_log" 2>&1; then
    cat "$apt_log" >&2
    rm -f "$apt_log"
    echo "apt couldn't install them; what it said is above." >&2
    exit 1
  fi
  rm -f "$apt_log"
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

# The first run as root leaves the npm packages' tarballs here, readable by
# every user of this computer: a user's first run then fills their own npm
# cache from them and needs no network.
SHARED_NPM=/var/cache/tamvel/npm

# The packages the lock names, as "name version resolved integrity" lines
# (a value the lock leaves out is "-").
locked_packages() {
  node -e '
    const packages = JSON.parse(require("fs").readFileSync("package-lock.json", "utf8")).packages || {};
    for (const [path, entry] of Object.entries(packages))
      if (path.startsWith("node_modules/"))
        console.log(path.slice("node_modules/".length), entry.version, entry.resolved || "-", entry.integrity || "-");
  '
}

# Whether the file's bytes have the integrity the lock names ("sha512-<base64>", any one of several).
has_integrity() {
  node -e '
    const [file, integrity] = process.argv.slice(1);
    const bytes = require("fs").readFileSync(file);
    const crypto = require("crypto");
    process.exit(integrity.split(/\s+/).some((entry) => {
      const [algorithm, digest] = [entry.slice(0, entry.indexOf("-")), entry.slice(entry.indexOf("-") + 1)];
      return crypto.getHashes().includes(algorithm) && crypto.createHash(algorithm).update(bytes).digest("base64") === digest;
    }) ? 0 : 1);
  ' "$1" "$2" 2>/dev/null
}

if [[ -f package.json ]] && ! node_modules_match_lock; then
  echo "Installing npm packages"
  shared=()
  for tarball in "$SHARED_NPM"/*.tgz; do
    [[ -f $tarball ]] && shared+=("$tarball")
  done
  if ((${#shared[@]})); then
    npm cache add "${shared[@]}" --no-update-notifier --loglevel=error >/dev/null 2>&1 || true
  fi
  # From npm's cache when it has them: only what it lacks is fetched.
  if ! npm ci --prefer-offline --no-audit --no-fund --no-update-notifier --loglevel=error; then
    echo "npm couldn't install the packages package-lock.json names (monaco-editor, lucide-static)." >&2
    echo "The first run downloads them from the npm registry unless npm's cache (~/.npm) or $SHARED_NPM" >&2
    echo "(left by a first run as root) already has them." >&2
    exit 1
  fi
fi

# As root, with the packages in npm's cache now: their tarballs for every user,
# the very bytes the lock names. They are asked for by the lock's address:
# `npm ci` caches a tarball under its address alone, so asking by name and
# version would need the package's registry document, which it never fetched.
if [[ -f package.json && "$(id -u)" == 0 ]]; then
  while read -r name version resolved integrity; do
    # npm pack's own name: "@scope/name" gives "scope-name-<version>.tgz".
    name_file="${name#@}"
    file="$SHARED_NPM/${name_file//\//-}-$version.tgz"
    [[ -f $file ]] && continue
    install -d -m 755 "$SHARED_NPM"
    wanted="$resolved"
    [[ $wanted == - ]] && wanted="$name@$version"
    # Packed beside the others and renamed into place once checked, so a user's run never takes half a file.
    staging="$(mktemp -d "$SHARED_NPM/.new.XXXXXX")"
    packed=""
    if (cd "$staging" && npm pack "$wanted" --prefer-offline --no-update-notifier --loglevel=silent >/dev/null 2>&1); then
      packed="$(find "$staging" -maxdepth 1 -name '*.tgz' -print -quit)"
    fi
    if [[ -n $packed ]] && { [[ $integrity == - ]] || has_integrity "$packed" "$integrity"; }; then
      chmod 644 "$packed"
      mv -f "$packed" "$file"
    else
      echo "Couldn't keep $name $version in $SHARED_NPM for other users' first runs." >&2
    fi
    rm -rf "$staging"
  done < <(locked_packages)
fi
