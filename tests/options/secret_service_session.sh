#!/usr/bin/env bash
# Runs the secret-service cases of a test program against a keyring of their own: gnome-keyring-daemon
# in a private D-Bus session, with a throw-away home, so the user's own keyring is never touched.
# Where the machine cannot start one, says so and runs the cases anyway (they skip).
#
# Usage: secret_service_session.sh TEST_PROGRAM
set -u
program=$1
filter='--gtest_filter=*SecretService*'
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "could not start a secret service: dbus-run-session or gnome-keyring-daemon is not installed" \
         "(Debian packages dbus, gnome-keyring); the keyring path is not tested"
    exec "$program" "$filter"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
dbus-run-session -- bash -c '
    if ! printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
        echo "could not start a secret service: gnome-keyring-daemon did not start; the keyring path is not tested"
        exec "$1" "$2"
    fi
    HIRELARK_TEST_SECRET_SERVICE=1 exec "$1" "$2"' secret-service "$program" "$filter" 2> >(grep -v "Failed to set fd limit" >&2)
