# shellcheck shell=bash
# Network namespaces. Everything that opens a socket (simulator, tests,
# benchmarks) runs in a fresh namespace of its own, never in the machine's:
# the machine shares its network with others.

# Identity of the network namespace a process is in, e.g. "net:[4026532281]".
qx_netns_id() { readlink "/proc/${1:-self}/ns/net" 2>/dev/null || true; }

# True when we are, visibly, in the network namespace of the machine's init
# process. Where init's namespace cannot be read (a sandbox), this says
# nothing and the other checks below decide.
qx_in_init_netns() {
    local mine init
    mine="$(qx_netns_id self)"
    init="$(qx_netns_id 1)"
    [[ -n $init && $mine == "$init" ]]
}

# Runs "$@" in a fresh network and mount namespace: only loopback, up; a
# private tmpfs on /run/netns so that `ip netns add` works in it and its names
# are seen by nobody else; QXTB_ALLOW set to this namespace's identity, which
# is what scripts/testbed checks before it builds anything. Replaces the
# calling shell (same PID, so signals and time-outs reach the command).
qx_exec_in_fresh_netns() {
    local -a unshare_args=(--net --mount --propagation private)
    # Without root, a user namespace maps us to root inside the new one.
    [[ $EUID -eq 0 ]] || unshare_args=(--user --map-root-user "${unshare_args[@]}")
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec unshare "${unshare_args[@]}" bash -c '
        set -euo pipefail
        ip link set lo up
        mkdir -p /run/netns
        mount -t tmpfs -o mode=0755,size=1m qxnetns /run/netns
        QXTB_ALLOW="$(readlink /proc/self/ns/net)"
        export QXTB_ALLOW
        exec "$@"' qx-netns "$@"
}

# Refuses (exit 1) unless this is a namespace that qx_exec_in_fresh_netns made
# and that holds nothing but loopback and test-bed links: the place where
# scripts/testbed may build bridges and namespaces.
qx_require_private_netns() {
    local what="$1"
    if qx_in_init_netns; then
        qx_die "$what: refusing to run in the machine's own network namespace (use scripts/netns)"
    fi
    if [[ -z ${QXTB_ALLOW:-} || ${QXTB_ALLOW} != "$(qx_netns_id self)" ]]; then
        qx_die "$what: QXTB_ALLOW does not name this network namespace (use scripts/netns)"
    fi
    local foreign
    foreign="$(qx_foreign_links)"
    if [[ -n $foreign ]]; then
        qx_die "$what: refusing: this namespace has other network interfaces: $foreign"
    fi
}

# Names of the interfaces here that are neither loopback, nor test-bed links
# (tagged with the alias "qxtb:<name>"), nor the fallback tunnel devices the
# kernel puts, down, into every namespace.
qx_foreign_links() {
    local line name flags foreign=()
    while IFS= read -r line; do
        # "2: name@peer: <FLAGS> ... alias qxtb:N"
        name="${line#*: }"
        name="${name%%:*}"
        name="${name%%@*}"
        flags="${line#*<}"
        flags="${flags%%>*}"
        [[ $name == lo ]] && continue
        [[ $line =~ \ alias\ qxtb: ]] && continue
        if [[ $name =~ ^(tunl0|gre0|gretap0|erspan0|ip_vti0|ip6_vti0|sit0|ip6tnl0|ip6gre0)$ &&
            ! ,$flags, =~ ,UP, ]]; then
            continue
        fi
        foreign+=("$name")
    done < <(ip -o link show)
    printf '%s' "${foreign[*]}"
}
