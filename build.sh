#!/usr/bin/env bash
# Quellbrook's one entry point for a Debian machine:
#   ./build.sh run    installs missing packages, builds, starts the program
#   ./build.sh test   installs missing packages, builds, runs the whole test suite, then
#                     every suite (widget ones offscreen) under AddressSanitizer+UBSan, the
#                     "...Threaded..." suites under ThreadSanitizer, and the fuzz targets for
#                     one fixed CPU budget (QB_FUZZ_CPU_SECONDS) shared among them.
# Which suite runs where is decided by its name alone (see cmake/Quellbrook.cmake). Each
# configuration is built once: the ASan build holds both its tests and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
jobs=$(nproc)

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzip-dev libxxhash-dev xxhash libpcre2-dev libjpeg-dev tzdata libavcodec-dev
  libavformat-dev libswscale-dev libswresample-dev libavutil-dev libheif-dev libheif-examples ffmpeg sox
  libimage-exiftool-perl libjpeg-turbo-progs findimagedupes
  7zip zip unzip trash-cli xvfb xauth xdotool dbus fonts-dejavu-core fonts-noto-cjk
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good libsmbclient-dev
  imagemagick espeak-ng
  libmtp-dev jdupes rmlint lld
)

install_missing() {
  local missing=() installed
  # One query for the whole list; a package dpkg does not know is missing too.
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
    sed -n 's/^\([^ :]*\)\(:[^ ]*\)\{0,1\} .*ok installed$/\1/p' || true)
  for p in "${packages[@]}"; do
    grep -qx -- "$p" <<<"$installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure DIR [cmake options...]; build DIR [targets...] (none: everything)
configure() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}
build() {
  local dir=$1; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

# run_tests DIR error|ignore [ctest options...]: the second word says whether finding no test is
# a failure. Every failure is final, except in the normal run (run_tests_normal) for the tests
# labelled "timing" (suites named "...Timing...", see cmake/Quellbrook.cmake).
passed=0
run_tests() {
  local dir=$1 none=$2; shift 2
  local log="$dir/ctest-$((++ctest_runs)).out"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests="$none" "$@" | tee "$log"
  local rc=${PIPESTATUS[0]} n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  passed=$((passed + ${n:-0}))
  return "$rc"
}
ctest_runs=0

run_tests_normal() {
  local dir=$1
  run_tests "$dir" error -LE '^timing$'
  # Timing-bound tests: a loaded machine can miss their window, so a failure is run once more;
  # a fault that repeats still fails.
  run_tests "$dir" ignore -L '^timing$' --repeat until-pass:2
}

# Seconds since the stage began, for the closing table.
stage_start=$SECONDS
stage() {
  echo "== $1 (at $((SECONDS - stage_start)) s)"
}

sanitizer_runs() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$top/.ci/lsan.supp:print_suppressions=0
  export TSAN_OPTIONS="suppressions=$top/.ci/tsan.supp halt_on_error=1 second_deadlock_stack=1"
  # One clang build for AddressSanitizer+UBSan: the tests of every suite (the widget ones
  # offscreen) and the fuzz targets link the same instrumented libraries. Line tables are enough
  # for reports. The screenshot program is left out: it draws the same widgets whose own suites
  # run here, and its pictures are for looking at.
  stage "AddressSanitizer + UndefinedBehaviorSanitizer build (tests and fuzz targets)"
  CC=clang CXX=clang++ configure build-asan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DQB_SANITIZE=address,undefined -DQB_FUZZ=ON -DQB_BENCH=OFF -DQB_UNITY_TESTS=ON
  build build-asan qb_asan_tests qb_fuzz_targets
  stage "AddressSanitizer + UndefinedBehaviorSanitizer tests (every suite, widgets offscreen)"
  run_tests build-asan error -E '_NOT_BUILT$' -LE '^(nosan|screenshots)$'
  stage "ThreadSanitizer build and tests (*Threaded* suites)"
  configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQB_SANITIZE=thread -DQB_BENCH=OFF -DQB_UNITY_TESTS=ON
  build build-tsan qb_tsan_tests
  run_tests build-tsan ignore -R '^[^.]*Threaded[^.]*[.]' -LE nosan
}

# The fuzz stage has one fixed budget of CPU time, QB_FUZZ_CPU_SECONDS (default 480), shared
# equally by however many targets there are (at least QB_FUZZ_MIN_SECONDS, default 5, each), and
# runs as many targets at once as there are cores.
fuzz_runs() {
  local budget=${QB_FUZZ_CPU_SECONDS:-480} least=${QB_FUZZ_MIN_SECONDS:-5}
  local bins=(build-asan/bin/fuzz_*)
  [ -x "${bins[0]}" ] || return 0
  local seconds=$((budget / ${#bins[@]}))
  [ "$seconds" -ge "$least" ] || seconds=$least
  stage "Fuzz targets: ${#bins[@]} targets, ${seconds}s each (budget ${budget} CPU-s)"
  local pids=() names=() failed=0
  for bin in "${bins[@]}"; do
    local name=${bin##*/} corpus=build-asan/corpus/${bin##*/fuzz_}
    mkdir -p "$corpus"
    [ -d "fuzz/seeds/${name#fuzz_}" ] && cp -n fuzz/seeds/"${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
    "$bin" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=0 "$corpus" \
      >"build-asan/$name.log" 2>&1 &
    pids+=($!); names+=("$name")
    # Keep at most as many fuzzers as cores running.
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then echo "fuzz ${names[$i]}: clean"; else
      echo "fuzz ${names[$i]}: FAILED"; tail -n 60 "build-asan/${names[$i]}.log"; failed=1; fi
  done
  return $failed
}

case "${1:-}" in
  run)
    install_missing
    configure build
    build build
    shift
    exec build/bin/quellbrook "$@"
    ;;
  test)
    install_missing
    export QT_QPA_PLATFORM=offscreen
    stage "Build"
    # The test run needs no debug information in its normal build (the sanitizer builds keep
    # line tables for their reports): a good fifth less compiling and much lighter links. Every
    # build of the test run compiles the test programs in batches (QB_UNITY_TESTS).
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DQB_UNITY_TESTS=ON
    build build
    stage "Tests"
    run_tests_normal build
    sanitizer_runs
    fuzz_runs
    stage "Done"
    echo "Summary: $passed passed, 0 failed"
    ;;
  *)
    echo "usage: ./build.sh run | ./build.sh test" >&2
    exit 2
    ;;
esac
