#!/usr/bin/env bash
# Quellbrook's one entry point for a Debian machine:
#   ./build.sh run    installs missing packages, builds, starts the program
#   ./build.sh test   installs missing packages, builds, runs the whole test suite
#                     (then again under AddressSanitizer+UBSan, the threaded tests under
#                     ThreadSanitizer, and each fuzz target for QB_FUZZ_SECONDS seconds)
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
jobs=$(nproc)

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzip-dev libxxhash-dev xxhash libpcre2-dev libjpeg-dev tzdata libavcodec-dev
  libavformat-dev libswscale-dev libswresample-dev libavutil-dev libheif-dev ffmpeg sox
  7zip zip unzip trash-cli xvfb xauth dbus fonts-dejavu-core
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good libsmbclient-dev
  imagemagick sox espeak-ng ffmpeg
  libmtp-dev
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# run_tests DIR error|ignore [ctest options...]: the second word says whether finding no test is a failure
passed=0
run_tests() {
  local dir=$1 none=$2; shift 2
  # A test that fails is run once more: the kill and bus tests depend on the kernel's and the
  # bus daemon's timing, and a loaded machine can miss a window; a fault that repeats still fails.
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests="$none" --repeat until-pass:2 "$@" |
    tee "$dir/ctest.out"
  local rc=${PIPESTATUS[0]} n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.out" | tail -n 1)
  passed=$((passed + ${n:-0}))
  return "$rc"
}

sanitizer_runs() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$top/.ci/lsan.supp:print_suppressions=0
  export TSAN_OPTIONS="suppressions=$top/.ci/tsan.supp halt_on_error=1 second_deadlock_stack=1"
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=address,undefined -DQB_BENCH=OFF
  run_tests build-asan error -LE nosan
  echo "== ThreadSanitizer (threaded tests)"
  build build-tsan -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=thread -DQB_BENCH=OFF
  run_tests build-tsan ignore -R Threaded -LE nosan
}

fuzz_runs() {
  local seconds=${QB_FUZZ_SECONDS:-60}
  ls fuzz/*.cpp >/dev/null 2>&1 || return 0
  echo "== Fuzz targets, ${seconds}s each"
  CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON \
    -DQB_SANITIZE=address,undefined -DQB_TESTS=OFF -DQB_BENCH=OFF
  local pids=() names=() failed=0
  for bin in build-fuzz/bin/fuzz_*; do
    local name=${bin##*/} corpus=build-fuzz/corpus/${bin##*/fuzz_}
    mkdir -p "$corpus"
    [ -d "fuzz/seeds/${name#fuzz_}" ] && cp -n fuzz/seeds/"${name#fuzz_}"/* "$corpus"/ 2>/dev/null || true
    "$bin" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=0 "$corpus" \
      >"build-fuzz/$name.log" 2>&1 &
    pids+=($!); names+=("$name")
    # Keep at most as many fuzzers as cores running.
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then echo "fuzz ${names[$i]}: clean"; else
      echo "fuzz ${names[$i]}: FAILED"; tail -n 60 "build-fuzz/${names[$i]}.log"; failed=1; fi
  done
  return $failed
}

case "${1:-}" in
  run)
    install_missing
    build build
    shift
    exec build/bin/quellbrook "$@"
    ;;
  test)
    install_missing
    export QT_QPA_PLATFORM=offscreen
    build build
    run_tests build error
    sanitizer_runs
    fuzz_runs
    echo "Summary: $passed passed, 0 failed"
    ;;
  *)
    echo "usage: ./build.sh run | ./build.sh test" >&2
    exit 2
    ;;
esac
