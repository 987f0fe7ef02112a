#!/usr/bin/env bash
# Run as root on another user's checkout, ./scripts/test and ./scripts/package
# hand back everything they made in the build folder, also what they made
# after going into it (ctest's Testing/, cpack's _CPack_Packages and the
# package), and a package that was made says only where it is. The checkout
# holds the real scripts with a stand-in build.sh (the build folder as a
# build leaves it, made by root) and cpack (its files and its chatter).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [[ "$(id -u)" != 0 ]]; then
  echo "Only root hands a checkout back"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
checkout="$work/checkout"
mkdir -p "$checkout/scripts" "$work/bin"
cp "$root/scripts/test" "$root/scripts/package" "$root/scripts/checkout-owner.sh" "$checkout/scripts/"
cat > "$checkout/scripts/build.sh" <<'EOF'
#!/usr/bin/env bash
mkdir -p build/bin
printf 'add_test(a_test /bin/true)\n' > build/CTestTestfile.cmake
printf 'CMAKE_PROJECT_VERSION:STATIC=1.2.3\n' > build/CMakeCache.txt
touch build/bin/tamvel
EOF
cat > "$work/bin/cpack" <<'EOF'
#!/bin/sh
echo "CPackDeb: - Generating dependency list" >&2
mkdir -p _CPack_Packages/Linux/DEB && touch _CPack_Packages/Linux/DEB/control tamvel_1.2.3_amd64.deb
EOF
chmod 755 "$checkout/scripts/build.sh" "$work/bin/cpack"
# A user of this computer's own: any number that isn't root's will do.
owner=4242:4242
chown -R "$owner" "$checkout"
failed=0

if ! out="$(cd "$work" && "$checkout/scripts/test" 2>&1)"; then
  echo "FAIL: ./scripts/test failed: $out"
  failed=1
fi
if ! package="$(cd "$work" && PATH="$work/bin:$PATH" "$checkout/scripts/package" 2>"$work/package.err")"; then
  echo "FAIL: ./scripts/package failed: $(cat "$work/package.err")"
  failed=1
fi
[[ $package == "$checkout/build/tamvel_1.2.3_amd64.deb" && ! -s $work/package.err ]] \
  || { echo "FAIL: ./scripts/package said more than where the package is: $package $(cat "$work/package.err")"; failed=1; }
for made in Testing _CPack_Packages/Linux/DEB/control tamvel_1.2.3_amd64.deb bin/tamvel; do
  [[ -e $checkout/build/$made ]] || { echo "FAIL: nothing made at build/$made"; failed=1; }
done
rooted="$(find "$checkout" ! -user 4242 -printf '%P\n')"
[[ -z $rooted ]] || { echo "FAIL: left to root: $rooted"; failed=1; }

((failed == 0)) || { echo "0 passed, 1 failed"; exit 1; }
echo "1 passed, 0 failed"
