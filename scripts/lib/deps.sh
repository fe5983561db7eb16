# shellcheck shell=bash
# The Debian 12 packages the project needs, kept in this one list.

QX_PACKAGES=(
    build-essential cmake pkg-config         # toolchain
    qt6-base-dev qt6-base-dev-tools libgl-dev # Qt 6 Core, Network, Widgets, Test
    libsodium-dev                            # protocol crypto
    libnl-route-3-dev                        # interface and address listing
    libcli11-dev nlohmann-json3-dev libcsv-dev # qxci: options, JSON, CSV
    nftables iproute2 util-linux             # namespaces, test bed, packet loss
    clang libclang-rt-14-dev                 # fuzzing and sanitizer runtimes
    xvfb xauth xdotool x11-apps netpbm       # the desktop tool without a display
    help2man dpkg-dev file desktop-file-utils # manual pages, Debian packages
    lintian                                  # checks the Debian packages
)

# Prints the packages of QX_PACKAGES that are not installed.
qx_missing_packages() {
    local p
    for p in "${QX_PACKAGES[@]}"; do
        # Read all of dpkg's output (no grep -q): an early exit would make
        # pipefail report a SIGPIPE.
        if [[ "$(dpkg -s "$p" 2>/dev/null | sed -n 's/^Status: //p')" != 'install ok installed' ]]; then
            printf '%s\n' "$p"
        fi
    done
}

# Installs whatever is missing; the package lists are refreshed only then.
qx_install_deps() {
    command -v dpkg >/dev/null 2>&1 || qx_die "not a Debian system: install by hand: ${QX_PACKAGES[*]}"
    local missing
    mapfile -t missing < <(qx_missing_packages)
    if [[ ${#missing[@]} -eq 0 ]]; then
        qx_say "packages: all ${#QX_PACKAGES[@]} installed"
        return 0
    fi
    qx_say "installing: ${missing[*]}"
    qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    qx_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}
