#!/bin/sh
# Clones the current commit twice, into folders of different names and lengths, runs
# `make release` in each and compares the two dist/ folders byte for byte.
#
#   tools/release/check_reproducible.sh [JOBS]
#
# Each clone takes its version label and SOURCE_DATE_EPOCH from its own git history, as a
# release does. The clones are removed when they agree and kept for a look when not.
set -eu
jobs=${1:-2}
repo=$(git rev-parse --show-toplevel)
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release-check: uncommitted changes are not in the clones; checking $commit" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fxtally-release-check.XXXXXX")
first=$work/a
second=$work/second-clone-in-a-longer-folder
for clone in "$first" "$second"; do
  git clone -q --no-checkout "$repo" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  echo "release-check: make release in $clone"
  # Nothing of the calling make or shell may steer the clones' builds.
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u SOURCE_DATE_EPOCH -u FXTALLY_VERSION_LABEL \
    make -C "$clone" --no-print-directory release JOBS="$jobs" DIST=dist
done

if diff -r "$first/dist" "$second/dist"; then
  echo "release-check: both clones of $commit give the same bytes:"
  cat "$first/dist/SHA256SUMS"
  rm -rf "$work"
else
  echo "release-check: the clones differ; they stay in $work" >&2
  exit 1
fi
