# shellcheck shell=bash
# Shared by every script: where the repository and its build directories are,
# and how a script talks to the person running it.

QX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck disable=SC2034 # used by the scripts that source this
QX_SCRIPTS="$QX_ROOT/scripts"
# Build directories live in the repository unless QX_BUILD_ROOT says otherwise
# (a developer may keep them under /tmp).
QX_BUILD_ROOT="${QX_BUILD_ROOT:-$QX_ROOT}"
QX_JOBS="${QX_JOBS:-2}"

qx_say() { printf '==> %s\n' "$*" >&2; }
qx_warn() { printf 'warning: %s\n' "$*" >&2; }
qx_die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# Runs a command as root: directly when we are root, else through sudo.
qx_as_root() {
    if [[ $EUID -eq 0 ]]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        qx_die "need root (or sudo) to run: $*"
    fi
}

# Seconds since the epoch, for the summaries.
qx_now() { date +%s; }
