#!/bin/sh
# Inside the Debian 13 root (tests/trixie/packagers_build.sh): the packagers' build of /src
# in /build, its unit and end-to-end suites, and the ClientHello of a quote run.
set -eu
jobs=${1:-2}
cmake -S /src -B /build -DFXTALLY_USE_SYSTEM_LIBS=ON -DCMAKE_BUILD_TYPE=Release >/build/configure.log
nice -n 10 cmake --build /build -j "$jobs" -- --no-print-directory >/build/build.log 2>&1 ||
  { tail -n 60 /build/build.log; exit 1; }
echo "[trixie] compiler warnings: $(grep -c 'warning:' /build/build.log || true)"
status=0
ctest --test-dir /build --output-on-failure -j "$jobs" >/build/ctest.log 2>&1 || status=$?
cat /build/ctest.log
[ "$status" -eq 0 ]
# Everything a check needs is in the root: a skipped check is a failure here.
if grep -q '\*\*\*Skipped' /build/ctest.log; then
  echo "[trixie] error: checks were skipped"
  exit 1
fi
python3 /src/tests/roots/quote_run.py /build
