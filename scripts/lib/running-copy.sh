# shellcheck shell=bash
# Sourced by scripts/demo and scripts/run. A copy of the program that already runs makes a new start open
# the page of that copy and end: the demo would then show the user's real copy, with the real service,
# instead of demo data. These scripts say so and stop instead.

# The application id and the ports are the program's own, read where the program sets them.
running_copy_settings() {
  app_id=$(sed -n 's/.*APP_ID = "\([^"]*\)";.*/\1/p' src/settings/settings.hpp)
  ports=$(sed -n 's/.*PORTS = {\([0-9, ]*\)};.*/\1/p' src/settings/settings.hpp | tr -d ,)
  if [ -z "$app_id" ] || [ -z "$ports" ]; then
    echo "$1: cannot read APP_ID and PORTS from src/settings/settings.hpp" >&2
    exit 1
  fi
}

# Walks the ports as the program does: on each, GET /api/ping (1 s, as the program's probe) and a copy
# answers when the answer's "app" is the application id. A port where nothing listens is where the program
# would start, so the walk ends there; a port held by anything else is passed over, as the program does.
stop_if_running_copy() {
  local caller=$1 app_id ports port answer status app version
  running_copy_settings "$caller"
  for port in $ports; do
    status=0
    answer=$(curl --silent --max-time 1 "http://127.0.0.1:$port/api/ping") || status=$?
    # 7: nothing listens there.
    [ "$status" = 7 ] && return 0
    [ "$status" = 0 ] || continue
    app=$(sed -n 's/.*"app": *"\([^"]*\)".*/\1/p' <<<"$answer")
    [ "$app" = "$app_id" ] || continue
    version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' <<<"$answer")
    cat >&2 <<MESSAGE
$caller: Tavrino ${version:+$version }already runs at http://127.0.0.1:$port, and a new start would only
  open that copy's page. End it first (Ctrl+C in its console, or 종료 in its icon's menu), then run this again.
MESSAGE
    exit 1
  done
}
