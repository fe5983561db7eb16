# shellcheck shell=bash
# Configuring and building the project in one build directory.

# Build directories, under QX_BUILD_ROOT (the repository by default).
qx_build_dir() { printf '%s/%s' "$QX_BUILD_ROOT" "$1"; }

# qx_build DIR [CMAKE_ARGS...] [-- TARGETS...]: configure (RelWithDebInfo
# unless an argument says otherwise) and build DIR with QX_JOBS jobs.
qx_build() {
    local dir="$1"
    shift
    local -a args=() targets=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        args+=("$1")
        shift
    done
    if [[ ${1:-} == -- ]]; then
        shift
        targets=("$@")
    fi
    qx_say "configure $dir ${args[*]}"
    # Explicit returns: callers test this function in `if`, where set -e is off.
    cmake -S "$QX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" || return
    qx_say "build $dir${targets[*]:+ (${targets[*]})}"
    local -a target_args=()
    [[ ${#targets[@]} -eq 0 ]] || target_args=(--target "${targets[@]}")
    cmake --build "$dir" -j "$QX_JOBS" "${target_args[@]}" || return
}

# Path of the executable NAME built in DIR (fails when there is none).
qx_built_binary() {
    local dir="$1" name="$2" found
    found="$(find "$dir" -path "$dir/CMakeFiles" -prune -o -type f -name "$name" -perm -u+x -print -quit)"
    [[ -n $found ]] || qx_die "$name was not built in $dir"
    printf '%s' "$found"
}
