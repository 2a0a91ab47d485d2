#!/usr/bin/env bash
# Sets up, builds and runs every test, without a display. After the normal
# build and its tests, its Debian package is built and checked; then come
# three more stages, each in a build folder of its own: the whole suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (leaks included), the link and download tests under ThreadSanitizer, and a
# short run of each fuzz target over its seed corpus. Each stage shows its
# ctest output; the last line sums up every stage.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# clang and its runtime build the fuzz targets.
bash "$top/scripts/setup.sh" clang libclang-rt-14-dev
bash "$top/scripts/build.sh" "$top/build"

passed=0
failed=0

# stage TITLE FOLDER [CTEST ARGUMENTS...]: runs ctest there and adds its
# counts to the totals; a stage that gives no summary counts as one failure.
stage() {
    local title=$1 dir=$2
    shift 2
    echo "=== $title"
    local log="$dir/stage.log"
    (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 "$@") 2>&1 | tee "$log" || true
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -z "$summary" ]; then
        failed=$((failed + 1))
        return
    fi
    local total=${summary##* out of }
    local bad
    bad=$(sed -E 's/^.* passed, ([0-9]+) tests? failed.*$/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# build FOLDER [CMAKE OPTIONS...] -- [TARGETS...]: configures and builds; a
# failed build shows its errors and counts as one failure of its stage.
build() {
    local dir=$1
    shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift || true
    local targets=()
    for target in "$@"; do
        targets+=(--target "$target")
    done
    mkdir -p "$dir"
    if ! { cmake -S "$top" -B "$dir" "${options[@]}" && cmake --build "$dir" -j "$(nproc)" "${targets[@]}"; } \
        >"$dir/build.log" 2>&1; then
        tail -n 50 "$dir/build.log" >&2
        return 1
    fi
}

stage "Test" "$top/build"

# The Debian package of the normal build: dpkg-deb shows its control fields
# and must list what an operator needs; lintian must find no error (its
# warnings are shown). One counted check. (set -e does not act inside an if.)
echo "=== Debian package"
if (
    cd "$top/build" || exit 1
    rm -f tessnap_*.deb
    cpack -G DEB >cpack.log 2>&1 || { tail -n 30 cpack.log; exit 1; }
    deb=$(ls tessnap_*.deb) || exit 1
    dpkg-deb --info "$deb" || exit 1
    dpkg-deb --contents "$deb" >contents.log || exit 1
    for file in usr/bin/tessnap usr/bin/tessnap-cli usr/bin/tessnap-phonebook \
        'usr/lib/[^/]*/wireshark/extcap/tessnap-extcap' usr/share/applications/tessnap.desktop \
        usr/share/icons/hicolor/scalable/apps/tessnap.svg usr/share/man/man1/tessnap-cli.1.gz \
        usr/share/doc/tessnap/copyright; do
        grep -q "\./$file\$" contents.log || { echo "manca nel pacchetto: $file"; exit 1; }
    done
    lintian --fail-on error "$deb"
); then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

# Leaks are looked for at the end of every test program; the suppressions
# name what is not ours to free, each with its reason.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$top/fuzz/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug "-DTESSNAP_SANITIZE=address,undefined"; then
    stage "AddressSanitizer, UndefinedBehaviorSanitizer" "$top/build-asan"
else
    failed=$((failed + 1))
fi

# Qt is not built with ThreadSanitizer: the suppressions say what of its
# inside cannot be seen, and why. The download tests start the simulator
# through QProcess, whose child only calls exec after the fork: it is let live.
export TSAN_OPTIONS="suppressions=$top/tests/link/tsan.supp second_deadlock_stack=1 die_after_fork=0"
if build "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DTESSNAP_SANITIZE=thread \
    -- tst_unitlink tst_unitframes tst_download; then
    stage "ThreadSanitizer" "$top/build-tsan" -R '^(tst_unitlink|tst_unitframes|tst_download)$'
else
    failed=$((failed + 1))
fi

if CC=clang CXX=clang++ build "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSNAP_FUZZ=ON \
    "-DTESSNAP_SANITIZE=address,undefined" -- fuzz_all; then
    stage "Fuzz targets, short runs" "$top/build-fuzz" -L fuzz
else
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
