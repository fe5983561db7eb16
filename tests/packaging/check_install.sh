#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what an installed
# tool and library give: the file list, the library's SONAME, no setuid
# file, a valid desktop entry, every program's --version, a C program built
# with pkg-config and one built with find_package, both run against the
# installed simulator, and the Debian packages with their contents and
# dependencies (and lintian's verdict on them, when lintian is installed).
#   check_install.sh BUILD_DIR PROBE_SOURCE VERSION PROGRAM...
# Runs inside a network namespace of its own (the simulator is searched on
# loopback there).
set -euo pipefail

build="$1"
probe_source="$2"
version="$3"
shift 3
programs=("$@")

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    [[ -z $sim_pid ]] || kill "$sim_pid" 2>/dev/null || true
    [[ -z $sim_pid ]] || wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}
pass() { printf 'ok: %s\n' "$*"; }

# 1. Install into DESTDIR.
dest="$work/root"
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local >"$work/install.log"
prefix="$dest/usr/local"
libdir="$(find "$prefix" -name 'libqxci_sdk.so.1' -printf '%h\n' | head -n 1)"
[[ -n $libdir ]] || {
    fail "libqxci_sdk.so.1 was not installed"
    exit 1
}

expected=(
    include/qxci_sdk.h
    share/applications/edidede.desktop
    share/icons/hicolor/scalable/apps/edidede.svg
)
for program in "${programs[@]}"; do
    expected+=("bin/$program" "share/man/man1/$program.1.gz")
done
rel_lib="${libdir#"$prefix"/}"
expected+=("$rel_lib/libqxci_sdk.so" "$rel_lib/libqxci_sdk.so.1" "$rel_lib/libqxci_sdk.so.$version"
    "$rel_lib/pkgconfig/qxci_sdk.pc" "$rel_lib/cmake/qxci_sdk/qxci_sdkConfig.cmake"
    "$rel_lib/cmake/qxci_sdk/qxci_sdkConfigVersion.cmake"
    "$rel_lib/cmake/qxci_sdk/qxci_sdkTargets.cmake")
for file in "${expected[@]}"; do
    [[ -e $prefix/$file ]] || fail "not installed: $file"
done
pass "${#expected[@]} files installed"

soname="$(readelf -d "$libdir/libqxci_sdk.so.$version" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')"
[[ $soname == libqxci_sdk.so.1 ]] || fail "SONAME is '$soname'"
[[ "$(readlink "$libdir/libqxci_sdk.so")" == libqxci_sdk.so.1 ]] || fail "link name"

setuid="$(find "$dest" -perm /6000 -type f)"
[[ -z $setuid ]] || fail "setuid or setgid files: $setuid"

desktop-file-validate "$prefix/share/applications/edidede.desktop" || fail "desktop entry"
for page in "$prefix"/share/man/man1/*.1.gz; do
    man -l "$page" >/dev/null 2>&1 || fail "manual page $page does not render"
done

# Every program says the one version (before any window or socket opens).
for program in "${programs[@]}"; do
    out="$(LD_LIBRARY_PATH="$libdir" timeout 20 "$prefix/bin/$program" --version 2>&1)" ||
        fail "$program --version failed: $out"
    [[ ${out%%$'\n'*} == "$program $version"* ]] || fail "$program --version says: $out"
done
pass "${#programs[@]} programs say version $version"

# 2. A simulator from the installed tree, and programs built against the
# installed library.
ip link set lo up 2>/dev/null || true
"$prefix/bin/tarvolink-sim" --count 3 --first-ip 127.0.0.20 --name Probe >"$work/sim.out" &
sim_pid=$!
for ((i = 0; i < 100; i++)); do
    grep -qx ready "$work/sim.out" && break
    sleep 0.1
done
grep -qx ready "$work/sim.out" || fail "the installed simulator did not start"

check_probe() {
    local what="$1" binary="$2" out
    if ! out="$(LD_LIBRARY_PATH="$libdir" timeout 20 "$binary")"; then
        fail "$what: the probe failed"
        return
    fi
    if [[ $(grep -c '^name: Probe$' <<<"$out") -eq 3 && $out == *"modules: 3"* ]]; then
        pass "$what: found and read 3 modules"
    else
        fail "$what: unexpected output: $out"
    fi
}

# The .pc file names its folders from ${prefix} with no detour through '..';
# pointed at the DESTDIR, it gives the installed header and library.
pc="$libdir/pkgconfig/qxci_sdk.pc"
if grep -n '\.\.' "$pc"; then
    fail "qxci_sdk.pc has '..' in a path"
fi
pkg_config() { PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --define-variable=prefix="$prefix" "$@"; }
[[ "$(pkg_config --modversion qxci_sdk)" == "$version" ]] || fail "qxci_sdk.pc version"
[[ "$(pkg_config --variable=includedir qxci_sdk)" == "$prefix/include" ]] ||
    fail "qxci_sdk.pc includedir: $(pkg_config --variable=includedir qxci_sdk)"
[[ "$(pkg_config --variable=libdir qxci_sdk)" == "$libdir" ]] ||
    fail "qxci_sdk.pc libdir: $(pkg_config --variable=libdir qxci_sdk)"
flags="$(pkg_config --cflags --libs qxci_sdk)"
# shellcheck disable=SC2086 # the flags are words
cc -std=c11 -Wall -Wextra -Werror -o "$work/probe-pc" "$probe_source" $flags
check_probe pkg-config "$work/probe-pc"

mkdir -p "$work/cmake-probe"
cat >"$work/cmake-probe/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(probe C)
find_package(qxci_sdk 1 REQUIRED)
add_executable(probe "$probe_source")
target_link_libraries(probe PRIVATE qxci::qxci_sdk)
CMAKE
cmake -S "$work/cmake-probe" -B "$work/cmake-probe/build" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake-probe.log" 2>&1 || fail "find_package(qxci_sdk): $(cat "$work/cmake-probe.log")"
cmake --build "$work/cmake-probe/build" >>"$work/cmake-probe.log" 2>&1 || fail "CMake probe build"
check_probe find_package "$work/cmake-probe/build/probe"

# 3. The Debian packages.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb_of() { find "$work/deb" -maxdepth 1 -name "$1_*.deb" | head -n 1; }
contents() { dpkg-deb --contents "$1" | awk '{print $6}'; }
field() { dpkg-deb --field "$1" "$2"; }

tool_deb="$(deb_of edidede)"
lib_deb="$(deb_of libqxci-sdk1)"
dev_deb="$(deb_of libqxci-sdk-dev)"
for deb in tool_deb lib_deb dev_deb; do
    [[ -n ${!deb} ]] || fail "no package for $deb"
done
if [[ -n $tool_deb && -n $lib_deb && -n $dev_deb ]]; then
    for program in "${programs[@]}"; do
        contents "$tool_deb" | grep -qx "./usr/bin/$program" || fail "edidede lacks $program"
        contents "$tool_deb" | grep -qx "./usr/share/man/man1/$program.1.gz" ||
            fail "edidede lacks the manual page of $program"
    done
    contents "$tool_deb" | grep -qx './usr/share/applications/edidede.desktop' ||
        fail "edidede lacks its desktop entry"
    contents "$lib_deb" | grep -q '/libqxci_sdk\.so\.1$' || fail "libqxci-sdk1 lacks the library"
    contents "$dev_deb" | grep -qx './usr/include/qxci_sdk.h' || fail "dev package lacks the header"
    contents "$dev_deb" | grep -q '/pkgconfig/qxci_sdk\.pc$' || fail "dev package lacks the .pc"
    depends="$(field "$tool_deb" Depends)"
    for needed in libqxci-sdk1 libqt6widgets6 libsodium23; do
        [[ $depends == *"$needed"* ]] || fail "edidede does not depend on $needed: $depends"
    done
    [[ "$(field "$dev_deb" Depends)" == *libqxci-sdk1* ]] || fail "dev package dependency"
    for deb in "$tool_deb" "$lib_deb" "$dev_deb"; do
        [[ "$(field "$deb" Version)" == "$version"-* ]] || fail "$deb: version $(field "$deb" Version)"
    done
    pass "packages: $(basename "$tool_deb") $(basename "$lib_deb") $(basename "$dev_deb")"
    if command -v lintian >/dev/null 2>&1; then
        # A build for another prefix than /usr (the default /usr/local of a
        # test build) has no multiarch library folder, so its .pc file is not
        # where a cross build looks; scripts/package builds for /usr.
        suppress=()
        if ! contents "$dev_deb" | grep '^\./usr/lib/[^/]*-linux-[^/]*/pkgconfig/' >/dev/null; then
            suppress=(--suppress-tags pkg-config-unavailable-for-cross-compilation)
        fi
        if lintian --fail-on error,warning "${suppress[@]}" "$tool_deb" "$lib_deb" "$dev_deb" \
            >"$work/lintian.log" 2>&1; then
            pass "lintian: no error, no warning"
        else
            fail "lintian: $(cat "$work/lintian.log")"
        fi
    else
        printf 'skipped: lintian is not installed\n'
    fi
fi

if [[ $failures -ne 0 ]]; then
    printf '%d check(s) failed\n' "$failures"
    exit 1
fi
printf 'every check passed\n'
