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
for library in libavcodec libavformat libswscale libexiv2 libcsv libc6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: '$depends'"
done
# Lintian, Debian's package checker: no error and no warning (it says it runs as root).
lint_clean() {
    command -v lintian >/dev/null || return 0
    local status=0 findings
    findings=$(lintian --fail-on error,warning "$1" 2>&1) || status=$?
    findings=$(grep -v '^running with root privileges' <<<"$findings" || true)
    [ "$status" -eq 0 ] && [ -z "$findings" ] || fail "lintian on $(basename "$1") (exit $status): $findings"
}
lint_clean "$deb"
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

# The MLT module, where it was built: a second package, zelquin-mlt, with MLT's library in
# its Depends (and none in the tool's), its files where MLT, Kdenlive and Shotcut look.
if [ -f "$build_dir/mlt/module/libmltzelquin.so" ]; then
    mlt_debs=("$scratch"/out/zelquin-mlt_*_*.deb)
    [ -f "${mlt_debs[0]}" ] || fail "cpack wrote no zelquin-mlt_VERSION_ARCH.deb"
    grep -q libmlt <<<"$depends" && fail "the tool's package depends on MLT: '$depends'"
    mlt_depends=$(dpkg-deb -f "${mlt_debs[0]}" Depends)
    grep -q 'libmlt7' <<<"$mlt_depends" || fail "zelquin-mlt's Depends lack libmlt7: '$mlt_depends'"
    lint_clean "${mlt_debs[0]}"
    mlt_contents=$(dpkg-deb -c "${mlt_debs[0]}")
    module_dir=$(pkg-config --variable=moduledir mlt-framework-7)
    for file in "$module_dir/libmltzelquin.so" "$module_dir/filter_zelquin.yml" /usr/share/kdenlive/effects/zelquin.xml \
        /usr/share/shotcut/qml/filters/zelquin/meta.qml /usr/share/shotcut/qml/filters/zelquin/ui.qml \
        /usr/share/doc/zelquin-mlt/copyright; do
        grep -q " \.$file\$" <<<"$mlt_contents" || fail "zelquin-mlt holds no $file"
    done
    grep -q 'usr/bin' <<<"$mlt_contents" && fail "zelquin-mlt holds the tool"
    in_root --force-depends -i "${mlt_debs[0]}" >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -i zelquin-mlt failed"
    symbols=$(nm -D --defined-only "$root$module_dir/libmltzelquin.so")
    grep -qw mlt_register <<<"$symbols" || fail "the packaged module exports no mlt_register"
    in_root -r zelquin-mlt >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r zelquin-mlt failed"
fi
left=$(find "$root" -type f ! -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "dpkg -r left files behind: $left"
rm -rf "$scratch"
echo "package $(basename "$deb"): Depends: $depends"
