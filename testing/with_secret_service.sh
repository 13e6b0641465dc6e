#!/bin/sh
# Runs a command with a desktop secret store of its own: a private D-Bus
# session (dbus-run-session) with gnome-keyring's Secret Service, its login
# keyring made unlocked in a temporary home, so a test never touches the
# secret store of whoever runs it. Both end with the session.
# Usage: with_secret_service.sh COMMAND [ARG...]
set -eu
if [ -z "${TRELVO_SECRET_HOME:-}" ]; then
  for program in dbus-run-session gnome-keyring-daemon; do
    command -v "$program" >/dev/null || { echo "$program is missing (Debian packages dbus-daemon, gnome-keyring)" >&2; exit 1; }
  done
  TRELVO_SECRET_HOME=$(mktemp -d)
  export TRELVO_SECRET_HOME
  trap 'rm -rf "$TRELVO_SECRET_HOME"' EXIT
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi
export HOME="$TRELVO_SECRET_HOME" XDG_DATA_HOME="$TRELVO_SECRET_HOME/data" XDG_RUNTIME_DIR="$TRELVO_SECRET_HOME/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The login keyring is made with the password on standard input and left
# unlocked (with an empty password none would be made).
printf 'trelvo-tests' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export TRELVO_SECRET_SERVICE=private
exec "$@"
