# Drives zsh's real completion system in a pseudo terminal: starts an
# interactive zsh with compinit and the directory $SCRIPTDIR (holding the
# generated _korvane) on fpath, types the command line given as $1 followed by
# a TAB, and prints everything the terminal showed. Every match zsh accepted is
# also printed as <MATCH>value</MATCH>.
zmodload zsh/zpty
line=$1
zpty z zsh -f -i
zpty -w z 'PS1="" PROMPT="" RPROMPT=""'
# Only the completion system's own function directories: scanning every
# directory of the default fpath takes seconds.
zpty -w z "fpath=($SCRIPTDIR /usr/share/zsh/functions/Completion{,/Base,/Unix,/Zsh}); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd() { local -a __h; builtin compadd -O __h "$@"; local m; for m in $__h; do print -r -- "<MATCH>$m</MATCH>"; done; builtin compadd "$@"; }'
# Wait for the shell to be ready: type-ahead sent while the line editor
# starts is thrown away.
all=
zpty -w z 'print "<RE""ADY>"'
while zpty -r z chunk; do all+=$chunk; [[ $all == *'<READY>'* ]] && break; done
sleep 0.3
zpty -w -n z "$line"$'\t'
sleep 0.5
zpty -w -n z $'\C-u'
zpty -w z 'print "<DO""NE>"'
all=
while zpty -r z chunk; do
  all+=$chunk
  [[ $all == *'<DONE>'* ]] && break
done
zpty -d z
print -r -- "$all"
