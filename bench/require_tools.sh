# Sourced by the bench scripts. require_tools SCRIPT TOOL...: each tool must be built in $bin;
# otherwise SCRIPT says which is missing and the script exits with status 2.
require_tools() {
  local script=$1 tool
  shift
  for tool in "$@"; do
    if [ ! -x "$bin/$tool" ]; then
      echo "$script: $bin/$tool is missing; build first (cmake --build --preset default)" >&2
      exit 2
    fi
  done
}
