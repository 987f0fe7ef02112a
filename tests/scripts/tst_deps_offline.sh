#!/usr/bin/env bash
# deps.sh's npm packages on a machine that has none of them: a lock of two
# small packages (one scoped) served by a registry of ours on loopback.
#  - The first root run, its npm cache empty, installs them with npm ci and
#    leaves both tarballs in /var/cache/tamvel/npm with the lock's integrity,
#    readable by everyone.
#  - Run again, it runs neither npm nor apt and prints nothing.
#  - A new user, offline and with an empty npm cache, installs them from there.
#  - A checkout whose node_modules holds what the lock names runs no npm,
#    however new the lock; one that lacks a package asks npm's cache first,
#    and says what a first run downloads when npm can't.
# As root the runs happen in a mount namespace of their own whose /var/cache
# is empty; the first three need root (a namespace, a user) and are left out
# for other users.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [[ "$(id -u)" == 0 && -z ${TAMVEL_DEPS_PRIVATE_CACHE:-} ]]; then
  exec unshare --mount --propagation private env TAMVEL_DEPS_PRIVATE_CACHE=1 "$0" "$@"
fi
as_root=""
if [[ "$(id -u)" == 0 ]]; then
  mount -t tmpfs -o mode=755 tamvel-test-cache /var/cache
  as_root=1
fi

work="$(mktemp -d)"
chmod 755 "$work"
user="" registry_pid=""
cleanup() {
  [[ -n $registry_pid ]] && kill "$registry_pid" 2>/dev/null
  [[ -n $user ]] && userdel "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0 passed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { if (($1 == failed)); then passed=$((passed + 1)); fi; }

# The packages and the lock that names them where our registry serves them.
mkdir -p "$work/registry/tiny-a/-" "$work/registry/@tamvel-test/tiny-b/-" "$work/pack"
make_package() { # name version tarball
  rm -rf "$work/pack/package" && mkdir -p "$work/pack/package"
  printf '{"name": "%s", "version": "%s"}\n' "$1" "$2" > "$work/pack/package/package.json"
  printf 'module.exports = "%s";\n' "$1" > "$work/pack/package/index.js"
  tar -czf "$3" -C "$work/pack" package
}
make_package tiny-a 1.0.0 "$work/registry/tiny-a/-/tiny-a-1.0.0.tgz"
make_package @tamvel-test/tiny-b 2.0.0 "$work/registry/@tamvel-test/tiny-b/-/tiny-b-2.0.0.tgz"
integrity() { node -e 'const c = require("crypto"), fs = require("fs");
  console.log("sha512-" + c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"));' "$1"; }
python3 -c '
import functools, http.server, sys
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
    functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1]))
print(server.server_port, flush=True)
server.serve_forever()' "$work/registry" > "$work/registry.port" 2>/dev/null &
registry_pid=$!
for _ in $(seq 3600); do [[ -s $work/registry.port ]] && break; sleep 0.05; done
port="$(cat "$work/registry.port")"
address="http://127.0.0.1:$port"

checkout="$work/checkout"
mkdir -p "$checkout/scripts"
cp "$root/scripts/deps.sh" "$checkout/scripts/"
printf '{"name": "fixture", "private": true, "dependencies": {"tiny-a": "1.0.0", "@tamvel-test/tiny-b": "2.0.0"}}\n' \
  > "$checkout/package.json"
node -e '
  const [address, a, b] = process.argv.slice(1);
  const entry = (path, version, integrity) => ({version, resolved: address + path, integrity});
  console.log(JSON.stringify({name: "fixture", lockfileVersion: 3, requires: true, packages: {
    "": {name: "fixture", dependencies: {"tiny-a": "1.0.0", "@tamvel-test/tiny-b": "2.0.0"}},
    "node_modules/tiny-a": entry("/tiny-a/-/tiny-a-1.0.0.tgz", "1.0.0", a),
    "node_modules/@tamvel-test/tiny-b": entry("/@tamvel-test/tiny-b/-/tiny-b-2.0.0.tgz", "2.0.0", b),
  }}, null, 2));
' "$address" "$(integrity "$work/registry/tiny-a/-/tiny-a-1.0.0.tgz")" \
  "$(integrity "$work/registry/@tamvel-test/tiny-b/-/tiny-b-2.0.0.tgz")" > "$checkout/package-lock.json"
lock_integrity() { node -e 'console.log(require(process.argv[1]).packages["node_modules/" + process.argv[2]].integrity)' \
  "$checkout/package-lock.json" "$1"; }

# Stand-ins for apt-get and npm fail the run if they are called at all; npm
# must still be found by `command -v`, so they sit first on PATH.
stubs="$work/stubs"
mkdir -p "$stubs"
for tool in apt-get apt npm; do
  printf '#!/bin/sh\necho "deps.sh called %s $*" >&2\nexit 97\n' "$tool" > "$stubs/$tool"
  chmod 755 "$stubs/$tool"
done
# deps.sh with an environment of its own: a home (so an npm cache) of its own, no retries of a failed fetch.
deps() { # home deps.sh arguments…
  local home=$1
  shift
  env -i PATH="${path_first:+$path_first:}/usr/sbin:/usr/bin:/sbin:/bin" HOME="$home" LANG=C.UTF-8 \
    npm_config_fetch_retries=0 bash "$@"
}
shared=/var/cache/tamvel/npm

if [[ -n $as_root ]]; then
  # The first run as root, on a machine whose npm cache is empty.
  before=$failed
  mkdir -p "$work/root-home"
  if ! out="$(path_first="" deps "$work/root-home" "$checkout/scripts/deps.sh" 2>&1)"; then
    fail "the first root run failed: $out"
  fi
  for kept in "tiny-a tiny-a-1.0.0.tgz" "@tamvel-test/tiny-b tamvel-test-tiny-b-2.0.0.tgz"; do
    package="${kept% *}" file="$shared/${kept#* }"
    if [[ ! -f $file ]]; then
      fail "the first root run left no $file: $out"
    else
      [[ "$(integrity "$file")" == "$(lock_integrity "$package")" ]] || fail "$file hasn't the lock's integrity"
      [[ "$(stat -c %a "$file")" == 644 ]] || fail "$file is not readable by everyone"
    fi
  done
  [[ "$(stat -c %a "$shared")" == 755 ]] || fail "$shared is not open to everyone"
  [[ -z "$(find "$shared" -mindepth 1 ! -name '*.tgz')" ]] || fail "the first root run left more in $shared: $(ls -A "$shared")"
  if grep -qiE "error|couldn't" <<<"$out"; then fail "the first root run printed errors: $out"; fi
  check "$before"

  # Everything installed: neither npm nor apt, nothing printed, for the test packages too.
  before=$failed
  if ! out="$(path_first="$stubs" deps "$work/root-home" "$checkout/scripts/deps.sh" --test 2>&1)" || [[ -n $out ]]; then
    fail "deps.sh on an installed machine ran something or spoke: $out"
  fi
  check "$before"

  # A new user of this computer, offline, with an empty npm cache and a new checkout.
  before=$failed
  user="tamvel-deps-$$"
  useradd --no-create-home --home-dir "$work/user-home" --shell /bin/sh --user-group "$user"
  mkdir -p "$work/user-home" "$work/user-checkout/scripts"
  cp "$checkout/package.json" "$checkout/package-lock.json" "$work/user-checkout/"
  cp "$checkout/scripts/deps.sh" "$work/user-checkout/scripts/"
  chown -R "$user:$user" "$work/user-home" "$work/user-checkout"
  kill "$registry_pid" && wait "$registry_pid" 2>/dev/null || true
  registry_pid=""
  if ! out="$(unshare --net setpriv --reuid="$user" --regid="$user" --init-groups \
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/user-home" LANG=C.UTF-8 npm_config_fetch_retries=0 \
      bash "$work/user-checkout/scripts/deps.sh" 2>&1)"; then
    fail "a new user offline couldn't install from $shared: $out"
  fi
  for package in tiny-a @tamvel-test/tiny-b; do
    [[ -f $work/user-checkout/node_modules/$package/index.js ]] || fail "the new user's checkout lacks $package"
  done
  if grep -qi "error" <<<"$out"; then fail "the new user's run printed errors: $out"; fi
  check "$before"
else
  echo "Without root: the first root run and the new user's offline run are left out"
fi

# A checkout whose node_modules holds what the lock names (npm's own record
# of it and each package's folder), its lock newer: npm isn't asked.
before=$failed
other="$work/other-checkout"
mkdir -p "$other/scripts" "$other/node_modules/tiny-a" "$other/node_modules/@tamvel-test/tiny-b"
cp "$checkout/package.json" "$checkout/package-lock.json" "$other/"
cp "$checkout/scripts/deps.sh" "$other/scripts/"
node -e 'const lock = require(process.argv[1]); delete lock.packages[""]; console.log(JSON.stringify(lock));' \
  "$other/package-lock.json" > "$other/node_modules/.package-lock.json"
touch -d '+1 minute' "$other/package-lock.json"
if [[ -z $as_root ]]; then
  # As another user, everything installed: nothing runs and nothing is said, for the test packages too.
  if ! out="$(path_first="$stubs" deps "$work" "$other/scripts/deps.sh" --test 2>&1)" || [[ -n $out ]]; then
    fail "deps.sh on an installed machine ran something or spoke: $out"
  fi
fi
if ! out="$(path_first="$stubs" deps "$work" "$other/scripts/deps.sh" 2>&1)" || [[ -n $out ]]; then
  fail "deps.sh ran npm for node_modules that match the lock: $out"
fi
check "$before"

# A package gone: npm is asked, from its cache first; when it can't, the run
# says what the first run downloads.
before=$failed
rm -rf "$other/node_modules/tiny-a"
if out="$(path_first="$stubs" deps "$work" "$other/scripts/deps.sh" 2>&1)"; then
  fail "deps.sh went on without the missing package"
fi
grep -q -- 'deps.sh called npm ci --prefer-offline' <<<"$out" || fail "npm was not asked to prefer its cache: $out"
grep -q 'The first run downloads them from the npm registry' <<<"$out" || fail "the failure does not say what is fetched: $out"
check "$before"

echo "$passed passed, $failed failed"
((failed == 0))
