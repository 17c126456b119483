#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR and prefix: the tool, its manual page (lint-clean
# for mandoc and groff), the bash, zsh and fish completions in their folders, the
# documentation, the MLT module and the editors' files; and the bash completion completing an
# option and a value list.
# Usage: install-test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build_dir=$1
scratch=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
dest="$scratch/dest"
prefix=/opt/zelquin-test
DESTDIR="$dest" cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
root="$dest$prefix"
for file in bin/zelquin share/man/man1/zelquin.1.gz share/bash-completion/completions/zelquin \
            share/zsh/site-functions/_zelquin share/fish/vendor_completions.d/zelquin.fish \
            share/doc/zelquin/README.md share/doc/zelquin/storm-sky.copyright share/doc/zelquin/samples.md \
            share/doc/zelquin/copyright share/doc/zelquin/changelog.gz; do
    [ -f "$root/$file" ] || fail "cmake --install did not install $file"
done
[ -x "$root/bin/zelquin" ] || fail "bin/zelquin is not executable"
"$root/bin/zelquin" --version >/dev/null || fail "the installed zelquin does not run"
# Nothing outside DESTDIR and the prefix.
outside=$(find "$dest" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

# The MLT module, where it was built: in MLT's module folder under the prefix, with its
# description beside it; Kdenlive's effect and Shotcut's form in their folders. melt finds it
# through a repository folder as the README sets one up for a prefix other than /usr.
if [ -f "$build_dir/mlt/module/libmltzelquin.so" ]; then
    system_modules=$(pkg-config --variable=moduledir mlt-framework-7)
    module_dir="$root/${system_modules#"$(pkg-config --variable=prefix mlt-framework-7)"/}"
    for file in "$module_dir/libmltzelquin.so" "$module_dir/filter_zelquin.yml" \
        "$root/share/kdenlive/effects/zelquin.xml" "$root/share/shotcut/qml/filters/zelquin/meta.qml" \
        "$root/share/shotcut/qml/filters/zelquin/ui.qml"; do
        [ -f "$file" ] || fail "cmake --install did not install ${file#"$root"/}"
    done
    if command -v melt >/dev/null; then
        repository="$scratch/mlt-modules"
        mkdir -p "$repository"
        # MLT's core module stands for its others here: loading all of them takes seconds, and
        # some of them hang under the sanitizer's preloaded runtime.
        ln -s "$system_modules"/libmltcore.so "$module_dir"/libmltzelquin.so "$module_dir"/filter_zelquin.yml "$repository"/
        # A module built with AddressSanitizer needs its runtime loaded first.
        asan_runtime=$(ldd "$module_dir/libmltzelquin.so" | awk '/libasan/ {print $3}')
        # Read whole before it is searched: grep -q ends at the first match, and melt, still
        # writing into the closed pipe, would fail the pipeline.
        description=$(LD_PRELOAD=$asan_runtime ASAN_OPTIONS=detect_leaks=0 MLT_REPOSITORY=$repository \
            melt -query filter=zelquin 2>/dev/null) || true
        grep -q 'identifier: zelquin' <<<"$description" ||
            fail "melt does not find the installed module through MLT_REPOSITORY"
    fi
fi

# Under /usr (a distribution's package), zsh's completion goes where Debian's zsh looks for
# packages' completions; elsewhere into site-functions.
DESTDIR="$scratch/usr-dest" cmake --install "$build_dir" --prefix /usr >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install --prefix /usr failed"; }
[ -f "$scratch/usr-dest/usr/share/zsh/vendor-completions/_zelquin" ] ||
    fail "under /usr the zsh completion is not in share/zsh/vendor-completions"
[ ! -e "$scratch/usr-dest/usr/share/zsh/site-functions" ] || fail "under /usr the zsh completion went to site-functions"
rm -rf "$scratch/usr-dest"

# The manual page (installed compressed): lint-clean, rendering without a warning, and the
# closed value lists of --view and --depth in it.
gunzip -c "$root/share/man/man1/zelquin.1.gz" >"$scratch/zelquin.1" || fail "the manual page is not gzip data"
man_page="$scratch/zelquin.1"
if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -Wall "$man_page" 2>&1) || fail "mandoc -Tlint: $lint"
    [ -z "$lint" ] || fail "mandoc -Tlint: $lint"
fi
if command -v groff >/dev/null; then
    warnings=$(groff -ww -man -Tutf8 -P-cbou "$man_page" 2>&1 >"$scratch/rendered.txt") || fail "groff: $warnings"
    [ -z "$warnings" ] || fail "groff -ww: $warnings"
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES FILES "SEE ALSO"; do
        grep -q "^$heading" "$scratch/rendered.txt" || fail "the manual page has no $heading section"
    done
    rendered=$(tr -s ' \n' ' ' <"$scratch/rendered.txt")
    for values in "One of: none, detected, alpha, outline, all." "One of: 8, 16, auto."; do
        grep -qF "$values" <<<"$rendered" || fail "the manual page lacks the value list '$values'"
    done
fi

# The completions: bash -n, and compgen through the completion function.
completion="$root/share/bash-completion/completions/zelquin"
bash -n "$completion" || fail "bash -n on the bash completion"
complete_words() {  # complete_words WORD... : the candidates for the last word
    bash -c '
        source "$1"; shift
        COMP_WORDS=(zelquin "$@"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        _zelquin
        printf "%s\n" "${COMPREPLY[@]}"' complete "$completion" "$@"
}
[ "$(complete_words --thr | tr "\n" " ")" = "--threshold --threads " ] || fail "--thr completes to '$(complete_words --thr)'"
[ "$(complete_words --view a | tr '\n' ' ')" = "alpha all " ] || fail "--view a completes to '$(complete_words --view a)'"
[ "$(complete_words --view = o)" = "outline" ] || fail "--view=o completes to '$(complete_words --view = o)'"
[ "$(complete_words --depth '' | tr '\n' ' ')" = "8 16 auto " ] || fail "--depth completes to '$(complete_words --depth '')'"
codecs=$(complete_words --codec libx)
for codec in libx264 libx264rgb libx265; do grep -qx $codec <<<"$codecs" || fail "--codec libx does not offer $codec: $codecs"; done
touch "$scratch/mask-white.png"
(cd "$scratch" && [ "$(complete_words --protect mask-w)" = "mask-white.png" ]) || fail "--protect does not complete files"
(cd "$scratch" && [ "$(complete_words in.mp4 mask-w)" = "mask-white.png" ]) || fail "OUTPUT does not complete files"
[ -z "$(complete_words --threshold '')" ] || fail "--threshold offers words for a number"
if command -v zsh >/dev/null; then
    zsh -n "$root/share/zsh/site-functions/_zelquin" || fail "zsh -n on the zsh completion"
    # A real interactive zsh in a pseudo-terminal (zpty): --view=<TAB> lists the views.
    zsh_words=$(bash "$(dirname "$0")/zsh-complete.sh" "$root/share/zsh/site-functions" 'zelquin --view=')
    for view in none detected alpha outline all; do
        grep -qw "$view" <<<"$zsh_words" || fail "zsh does not complete --view= to $view: $zsh_words"
    done
fi
if command -v fish >/dev/null; then fish -n "$root/share/fish/vendor_completions.d/zelquin.fish" || fail "fish -n on the fish completion"; fi
rm -rf "$scratch"
echo "installed and checked under $prefix"
