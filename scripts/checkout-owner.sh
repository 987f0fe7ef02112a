# Sourced by the scripts that write into the checkout, from its top folder.
# The rule: whatever they make in a checkout belongs to the checkout's owner.
# Run as root on a checkout that belongs to someone else, they hand the build
# folder and node_modules back to that owner when they end (wherever the
# script has gone meanwhile: test and package end in the build folder), so
# the owner's own later runs can write there; root's compiler and npm caches
# stay in root's home (also under `sudo -E`, which would keep the user's).
checkout_root="$PWD"
hand_back_checkout() {
  local build="${TAMVEL_BUILD_DIR:-build}" owner
  [[ $build == /* ]] || build="$checkout_root/$build"
  owner="$(stat -c %u:%g "$checkout_root")"
  for made in "$build" "$checkout_root/node_modules" "$checkout_root/screenshots"; do
    [[ -e $made ]] && chown -R "$owner" "$made"
  done
  return 0
}
if [[ "$(id -u)" == 0 ]]; then
  if [[ "$(stat -c %u "$checkout_root")" != 0 ]]; then
    trap hand_back_checkout EXIT
  fi
  root_home="$(getent passwd 0 | cut -d: -f6)"
  if [[ -n $root_home && "$(stat -c %u "$HOME" 2>/dev/null || echo 0)" != 0 ]]; then
    export HOME="$root_home"
  fi
fi
