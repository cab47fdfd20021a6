# bash completion for plughost: its commands, each command's options, the values of --filter,
# --interlace and --format, and file names by the extensions each place takes. Self-contained: it
# needs no helper of the bash-completion package.

_plughost_files() {  # the files (and folders, to walk into) whose extension is one of "$@", in any case
  local pattern="" extension letters k c
  for extension; do
    letters=""
    for ((k = 0; k < ${#extension}; k++)); do
      c=${extension:k:1}
      letters+="[${c,,}${c^^}]"
    done
    pattern+="${pattern:+|}$letters"
  done
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$cur"))
  COMPREPLY+=($(shopt -s extglob; compgen -f -X "!*.@($pattern)" -- "$cur"))
}

_plughost() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      open|save|info|about) command=${COMP_WORDS[i]}; break ;;
      --plugin) ((i++)) ;;
    esac
  done

  case $prev in
    --filter) COMPREPLY=($(compgen -W "none sub up average paeth adaptive" -- "$cur")); return ;;
    --interlace) COMPREPLY=($(compgen -W "none adam7" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "pam ppm pgm pbm" -- "$cur")); return ;;
    -d|--directory) local IFS=$'\n'; COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --plugin) _plughost_files so dll; return ;;
    -o|--output) _plughost_files pam ppm pgm pbm; return ;;
    --raw|--palette|--pieces) local IFS=$'\n'; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -j|--jobs|--display-gamma|--gamma-bias|--chromaticities) return ;;
  esac

  local options
  case $command in
    "") options="open save info about --plugin --help --help-all --version" ;;
    open) options="-o --output --format --json -v --verbose -q --quiet --raw --palette --pieces -f --force -d --directory -j --jobs --plugin --help" ;;
    save) options="-d --directory -j --jobs --interlace --filter --display-gamma --gamma-bias --no-gamma --chromaticities --dialog -f --force --json -v --verbose -q --quiet --plugin --help" ;;
    info) options="--json -v --verbose -f --force --help" ;;
    about) options="--help" ;;
  esac
  if [[ $cur == -* || -z $command ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ -n $command || $cur == -* ]] && return
  fi
  case $command in
    open|info) _plughost_files png ;;
    save) _plughost_files png pam ppm pgm pbm pnm ;;
  esac
}

complete -F _plughost plughost
