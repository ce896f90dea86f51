#!/bin/sh
# Clones the current commit twice and runs `make release` in each, under everything that may
# differ between two machines, then compares the two dist/ folders byte for byte; diffoscope
# shows any difference.
#
#   tools/release/check_reproducible.sh [JOBS]
#   PUBLISHED=FOLDER [PUBLISHER_KEY=KEYFILE] tools/release/check_reproducible.sh [JOBS]
#
# With PUBLISHED, a downloaded release of this commit (its SHA256SUMS and the files it lists,
# with SHA256SUMS.asc if signed) is checked too, without any private key: the first clone's
# builds packaged again with the release's published fxtally.exe signature attached must give
# its SHA256SUMS and every file it lists byte for byte. PUBLISHER_KEY, the publisher's public
# key as obtained from somewhere other than the download, checks SHA256SUMS.asc.
#
# The first clone builds as this user, with this environment and the usual dependency cache.
# The second differs in all that a build could pick up: the checkout's folder (name, length,
# and the side of the toolchain's folder /usr it sorts on, which ld's layout of a Windows
# program's import tables could follow), a dependency cache of its own (so the Debian root
# is made again, and OpenSSL and curl are built again, from nothing), HOME, the time zone, the
# locale and the umask. Both build as root: the Linux program is compiled inside a Debian
# root, which only root can enter.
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
chmod 755 "$work"
across=$(python3 "$repo/tools/release/scratch_across.py" "$work")
work_across=$(mktemp -d "$across/fxtally-release-check.XXXXXX")
chmod 755 "$work_across"
first=$work/a
second=$work_across/second-clone-in-a-longer-folder
for clone in "$first" "$second"; do
  git clone -q --no-checkout "$repo" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
done

# Nothing of the calling make or shell may steer the clones' builds, nor sign them: both are
# built without keys.
clean_env() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u SOURCE_DATE_EPOCH -u FXTALLY_VERSION_LABEL \
    -u OPENPGP_KEY -u CODE_SIGNING_PKCS12 -u CODE_SIGNING_PASSWORD_FILE -u CODE_SIGNING_CERT \
    -u CODE_SIGNING_KEY -u TIMESTAMP_URL -u WINDOWS_SIGNATURE -u WINDOWS_SIGNATURE_CA \
    -u RELEASE_URL "$@"
}

echo "release-check: make release in $first"
clean_env make -C "$first" --no-print-directory release JOBS="$jobs" DIST=dist

home=$work_across/another-home
mkdir -p "$home"
echo "release-check: make release in $second, HOME=$home, its own dependency cache," \
  "TZ=Asia/Shanghai, LC_ALL=C, umask 077"
(
  umask 077
  clean_env HOME="$home" USER=nobody LOGNAME=nobody FXTALLY_DEPS_CACHE="$home/deps-cache" \
    TZ=Asia/Shanghai LC_ALL=C LANG=C \
    make -C "$second" --no-print-directory release JOBS="$jobs" DIST=dist
)

# The published release against the first clone's rebuild with its signature attached.
check_published() {
  published=$(cd "$PUBLISHED" && pwd)
  if [ -n "${PUBLISHER_KEY:-}" ]; then
    gpg --dearmor <"$PUBLISHER_KEY" >"$work/publisher.gpg" 2>/dev/null ||
      cp "$PUBLISHER_KEY" "$work/publisher.gpg"
    gpgv --keyring "$work/publisher.gpg" "$published/SHA256SUMS.asc" "$published/SHA256SUMS"
    echo "release-check: SHA256SUMS.asc is the publisher's signature"
  else
    echo "release-check: SHA256SUMS.asc not checked: give PUBLISHER_KEY, the publisher's key" \
      "from somewhere other than the download"
  fi
  signature=$(sed -n 's/^[0-9a-f]*  \(.*\.exe\.sig\)$/\1/p' "$published/SHA256SUMS")
  clean_env make -C "$first" --no-print-directory release JOBS="$jobs" DIST=attached \
    ${signature:+WINDOWS_SIGNATURE="$published/$signature"} \
    ${WINDOWS_SIGNATURE_CA:+WINDOWS_SIGNATURE_CA="$WINDOWS_SIGNATURE_CA"}
  cmp "$first/attached/SHA256SUMS" "$published/SHA256SUMS" || {
    echo "release-check: $published is not this commit's release; the rebuild is in" \
      "$first/attached" >&2
    exit 1
  }
  (cd "$published" && sha256sum --quiet -c SHA256SUMS)
  echo "release-check: $published is this commit's release, byte for byte"
}

if diff -r "$first/dist" "$second/dist"; then
  echo "release-check: both builds of $commit give the same bytes:"
  cat "$first/dist/SHA256SUMS"
  [ -z "${PUBLISHED:-}" ] || check_published
  rm -rf "$work" "$work_across"
else
  echo "release-check: the builds differ; they stay in $work and $work_across" >&2
  python3 "$repo/tools/release/first_difference.py" "$first/dist" "$second/dist" >&2 || true
  for file in "$first"/dist/*; do
    other=$second/dist/${file##*/}
    [ -f "$other" ] && ! cmp -s "$file" "$other" || continue
    diffoscope --text - "$file" "$other" >&2 || true
  done
  exit 1
fi
