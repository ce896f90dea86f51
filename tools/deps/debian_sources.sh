# Where this machine gets Debian from, as its own apt sources say: the one look-up that
# build_deps.sh (the pinned sources), debian13_sources.sh (the pin tools' suites) and
# tools/root/debian_root.sh (debootstrap) share. Sourced, not run; the caller defines
# die MESSAGE. The machine's apt files are only read, and no mirror is ever written down.
# FXTALLY_ETC names another folder to read apt/ and os-release from (the tests' own machine).
#
#   . tools/deps/debian_sources.sh
#   debian_mirror main|security DIR   sets mirror_uri and mirror_keyring (a keyring path, or
#                                     DIR/keyring.asc when the entry holds the key itself)
#   write_pins_sources FILE DIR       deb-src lines of the pins' suite into FILE

# The Debian release the pins of tools/deps/pins come from.
pins_suite=trixie
machine_etc=${FXTALLY_ETC:-/etc}

# Prints "URI<TAB>SIGNED-BY" for every entry of the machine's apt sources whose suites include
# $1 and whose URI path ends in /$2 (debian, debian-security). A Signed-By holding the key
# itself comes out with its lines joined by \n escapes.
debian_entries() {
  local want=$1 archive=$2 f
  shopt -s nullglob
  for f in "$machine_etc"/apt/sources.list.d/*.sources; do
    awk -v want="$want" -v archive="$archive" '
      function flush(   n, u, i, s, ok) {
        if (enabled != "no" && types ~ /(^|[ \t])deb(-src)?([ \t]|$)/) {
          ok = 0
          n = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++) if (s[i] == want) ok = 1
          n = split(uris, u, /[ \t]+/)
          for (i = 1; ok && i <= n; i++)
            if (u[i] ~ ("/" archive "/?$")) print u[i] "\t" signed
        }
        types = uris = suites = signed = field = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ {
        if (field == "signed-by") {
          line = $0; sub(/^[ \t]+/, "", line); if (line == ".") line = ""
          signed = signed "\\n" line
        }
        next
      }
      {
        field = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "signed-by") signed = value
        else if (field == "enabled") enabled = tolower(value)
      }
      END { flush() }
    ' "$f"
  done
  for f in "$machine_etc"/apt/sources.list "$machine_etc"/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk -v want="$want" -v archive="$archive" '
      /^[ \t]*deb(-src)?[ \t]/ {
        line = $0; sub(/#.*/, "", line); signed = ""
        if (match(line, /\[[^]]*\]/)) {
          opts = substr(line, RSTART + 1, RLENGTH - 2)
          line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
          n = split(opts, o, /[ \t]+/)
          for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=/) signed = substr(o[i], 11)
        }
        n = split(line, w, /[ \t]+/)
        if (w[1] == "") { for (i = 1; i < n; i++) w[i] = w[i + 1]; n-- }
        if (n >= 3 && w[3] == want && w[2] ~ ("/" archive "/?$")) print w[2] "\t" signed
      }
    ' "$f"
  done
  shopt -u nullglob
}

# The machine's own main archive (suite: its codename) or security archive (CODENAME-security).
debian_mirror() {
  local kind=$1 dir=$2 codename suite archive entry signed
  # shellcheck source=/dev/null
  codename=$(. "$machine_etc/os-release" && printf '%s\n' "${VERSION_CODENAME-}")
  [[ -n $codename ]] || die "$machine_etc/os-release names no VERSION_CODENAME"
  case $kind in
    main) suite=$codename archive=debian ;;
    security) suite=$codename-security archive=debian-security ;;
    *) die "debian_mirror: no archive $kind" ;;
  esac
  entry=$(debian_entries "$suite" "$archive" | sed -n 1p)
  [[ -n $entry ]] || die "no apt source for Debian $suite (a URI ending in /$archive) in $machine_etc/apt"
  mirror_uri=${entry%%$'\t'*}
  mirror_uri=${mirror_uri%/}
  signed=${entry#*$'\t'}
  if [[ $signed == *"BEGIN PGP"* ]]; then
    signed=${signed#\\n}
    printf '%b\n' "$signed" >"$dir/keyring.asc"
    mirror_keyring=$dir/keyring.asc
  else
    mirror_keyring=$signed
  fi
}

# The pinned sources come from the pins' suite alone, through the main archive: the one
# entry that a root building the stack has as well.
write_pins_sources() {
  local file=$1 dir=$2
  debian_mirror main "$dir"
  printf 'deb-src %s%s %s main\n' "${mirror_keyring:+[signed-by=$mirror_keyring] }" \
    "$mirror_uri" "$pins_suite" >"$file"
}
