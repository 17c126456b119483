#!/usr/bin/env bash
# The Debian package: cpack writes zelquin_VERSION_ARCH.deb with Depends worked out from the
# linked libraries; lintian finds nothing in it; it installs into a throwaway root with dpkg, runs from there and is
# removed again, leaving nothing behind.
# Usage: package-test.sh BUILD_DIR SCRATCH_DIR    (exit 77: a tool it needs is missing)
set -euo pipefail
build_dir=$1
scratch=$2

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps fakeroot; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/zelquin_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack wrote no zelquin_VERSION_ARCH.deb"
deb=${debs[0]}

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for library in libavcodec libavformat libswscale libexiv2 libc6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: '$depends'"
done
# Lintian, Debian's package checker: no error and no warning (it says it runs as root).
if command -v lintian >/dev/null; then
    status=0
    findings=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
    findings=$(grep -v '^running with root privileges' <<<"$findings" || true)
    [ "$status" -eq 0 ] && [ -z "$findings" ] || fail "lintian (exit $status): $findings"
fi
contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/zelquin$' <<<"$contents" || fail "the package holds no /usr/bin/zelquin"
grep -q '\./usr/share/man/man1/zelquin\.1' <<<"$contents" || fail "the package holds no manual page"
# Only files: nothing to run at install or removal.
if dpkg-deb --ctrl-tarfile "$deb" | tar t | grep -E 'preinst|postinst|prerm|postrm|config$'; then
    fail "the package has maintainer scripts"
fi

# Unpacked alone (dpkg -x), the tool runs.
dpkg -x "$deb" "$scratch/unpacked"
version=$("$scratch/unpacked/usr/bin/zelquin" --version) || fail "zelquin --version after dpkg -x"
grep -q '^zelquin [0-9]' <<<"$version" || fail "zelquin --version after dpkg -x: $version"

# A throwaway root with an empty package database. Its Depends are the host's libraries,
# which the empty database does not list: the check is forced, the run finds them.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
in_root() { fakeroot dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless "$@"; }
in_root --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
exe="$root/usr/bin/zelquin"
[ -x "$exe" ] || fail "dpkg -i did not install usr/bin/zelquin"
# Whole outputs first: grep -q would close the pipe under a long help text.
version=$("$exe" --version) || fail "zelquin --version from the package"
grep -q '^zelquin [0-9]' <<<"$version" || fail "zelquin --version from the package: $version"
help=$("$exe" --help) || fail "zelquin --help from the package"
grep -q 'Usage: zelquin' <<<"$help" || fail "zelquin --help from the package"
in_root -r zelquin >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -r failed"; }
left=$(find "$root" -type f ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "dpkg -r left files behind: $left"
rm -rf "$scratch"
echo "package $(basename "$deb"): Depends: $depends"
