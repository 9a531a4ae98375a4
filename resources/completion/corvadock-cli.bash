# bash completion for corvadock-cli: its options, the history command, firmware files (.cbz,
# .bin), folders, and for --port the ports the program itself lists (corvadock-cli --list-ports,
# with the --port-dir of the command line when there is one).
# Installed as /usr/share/bash-completion/completions/corvadock-cli; or source it.

# The options of each command, as its --help lists them.
_corvadock_cli_options='-h --help --version -p --port -b --baud --port-dir --force-boot --force-stack
  --force-btwifi -y --yes -n --no --log -v --verbose --list-ports --inspect --identify --all --watch
  --log-dir --firmware-dir --described-timing --json --history-db --no-history --trusted-key
  --require-signature --station --operator'
_corvadock_cli_history_options='-h --help --history-db --imei --port --outcome --since --until --station
  --limit --json --csv'
_corvadock_cli_history_commands='docks sync prune'
_corvadock_cli_docks_options='-h --help --not-stack'
_corvadock_cli_sync_options='-h --help'
_corvadock_cli_prune_options='-h --help --before --all-stations -y --yes'

# Adds the words of $2 that begin with $1 to COMPREPLY.
_corvadock_cli_words() {
  local word
  for word in $2; do
    [[ $word == "$1"* ]] && COMPREPLY+=("$word")
  done
}

# Folders, and the files whose names end in one of the suffixes given ("" for every file; none
# given: folders only).
_corvadock_cli_files() {
  local cur=$1 suffix file
  shift
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$cur"))
  for suffix in "$@"; do
    for file in $(compgen -f -- "$cur"); do
      [[ -d $file ]] && continue
      if [[ -z $suffix ]] || [[ ${file,,} == *".$suffix" ]]; then COMPREPLY+=("$file"); fi
    done
  done
}

# The ports the program lists, in the port folder the command line names, if any.
_corvadock_cli_ports() {
  local cur=$1 program=${COMP_WORDS[0]} dir="" i port
  for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
    case ${COMP_WORDS[i]} in
      --port-dir)
        if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then dir=${COMP_WORDS[i + 2]}; else dir=${COMP_WORDS[i + 1]}; fi
        ;;
      --port-dir=*) dir=${COMP_WORDS[i]#--port-dir=} ;;
    esac
  done
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  [[ $dir == "~/"* ]] && dir=$HOME/${dir#"~/"}
  local args=(--list-ports)
  [[ -n $dir ]] && args+=(--port-dir "$dir")
  local IFS=$'\n'
  for port in $("$program" "${args[@]}" 2>/dev/null </dev/null); do
    [[ $port == "$cur"* ]] && COMPREPLY+=("$port")
  done
}

_corvadock_cli() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" cword=$COMP_CWORD
  ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
  # "--option=value": bash splits the word at "=".
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" ]] && ((cword > 1)); then
    prev=${COMP_WORDS[cword - 2]}
  fi

  # "corvadock-cli history [docks|sync|prune] ..."
  local command="" sub="" i
  if ((cword > 1)) && [[ ${COMP_WORDS[1]} == history ]]; then
    command=history
    for ((i = 2; i < cword; i++)); do
      case ${COMP_WORDS[i]} in
        docks | sync | prune) sub=${COMP_WORDS[i]}; break ;;
      esac
    done
  fi

  if [[ -z $command ]]; then
    case $prev in
      -p | --port) _corvadock_cli_ports "$cur"; return 0 ;;
      -b | --baud) _corvadock_cli_words "$cur" "115200 460800"; return 0 ;;
      --port-dir | --log-dir | --firmware-dir) _corvadock_cli_files "$cur"; return 0 ;;
      --log | --history-db) _corvadock_cli_files "$cur" ""; return 0 ;;
      --station | --operator) return 0 ;;
      --inspect) _corvadock_cli_files "$cur" cbz bin; return 0 ;;
    esac
    if [[ $cur == -* ]]; then
      _corvadock_cli_words "$cur" "$_corvadock_cli_options"
    else
      ((cword == 1)) && _corvadock_cli_words "$cur" history
      _corvadock_cli_files "$cur" cbz bin
    fi
    return 0
  fi

  case $prev in
    --history-db) _corvadock_cli_files "$cur" ""; return 0 ;;
    --imei | --port | --outcome | --since | --until | --station | --limit | --not-stack | --before) return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    # The history command's options go after its subcommand too.
    _corvadock_cli_words "$cur" "$_corvadock_cli_history_options"
    case $sub in
      docks) _corvadock_cli_words "$cur" "$_corvadock_cli_docks_options" ;;
      sync) _corvadock_cli_words "$cur" "$_corvadock_cli_sync_options" ;;
      prune) _corvadock_cli_words "$cur" "$_corvadock_cli_prune_options" ;;
    esac
    local IFS=$'\n'
    COMPREPLY=($(printf '%s\n' "${COMPREPLY[@]}" | sort -u))
  elif [[ -z $sub ]]; then
    _corvadock_cli_words "$cur" "$_corvadock_cli_history_commands"
  fi
  return 0
}

complete -F _corvadock_cli corvadock-cli
