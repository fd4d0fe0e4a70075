#!/usr/bin/env bash
# Runs a Windows program in the test run's Wine session (see wine_session.sh), within a time
# limit. Usage: wine_run.sh <build-dir> <program.exe> [arguments...]
set -euo pipefail
dir=$(realpath -m "$1")/wine
shift
# shellcheck disable=SC1090
. "$dir/session.env"
exec timeout -k 5 "${VELKARO_WINE_TIMEOUT:-120}" wine "$@"
