#!/usr/bin/env bash
# Completes a command line in a real interactive zsh run in a pseudo-terminal (zpty), with
# the completion functions of FOLDER on its fpath, and prints what zsh shows (terminal
# escapes removed).
# Usage: zsh-complete.sh FOLDER 'zelquin --view='
set -euo pipefail
folder=$1
line=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The interactive shell under test: no user files, the completion system loaded, the
# candidates listed at once and every one shown.
cat >"$home/.zshrc" <<ZSHRC
fpath=("$folder" \$fpath)
autoload -Uz compinit && compinit -u -d "$home/.zcompdump"
zstyle ':completion:*' list-prompt ''
zstyle ':completion:*' menu no
setopt auto_list no_beep
LISTMAX=0
PROMPT='READY> '
ZSHRC
ZDOTDIR=$home HOME=$home LINE=$line timeout 20 zsh -f -c '
    zmodload zsh/zpty
    zpty -b shell "ZDOTDIR=$ZDOTDIR zsh -i"
    # Waits for the prompt, types the line and a Tab, and reads what zsh lists.
    zpty -r -m shell out "*READY> " || exit 3
    zpty -w -n shell "$LINE"$'"'"'\t'"'"'
    sleep 2
    listed=""
    while zpty -r -t shell chunk; do listed+=$chunk; done
    zpty -d shell
    print -r -- "$listed"
' | sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[=>]//g' -e 's/[\r\x08]/ /g'
