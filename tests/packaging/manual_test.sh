#!/usr/bin/env bash
# The man page and the completion name every command and option that the program's own
# help lists, and every setting the program reads with the prefixes its values may take.
#   manual_test.sh CELLSPOT_CLI PACKAGING_FOLDER SOURCE_FOLDER
set -uo pipefail
cli="$1" manual="$2/cellspot-cli.1.scd" completion="$2/cellspot-cli.bash-completion" source="$3"
failed=0
missing() {
  echo "FAIL: $1"
  failed=1
}

# A command's line starts two spaces in; a wrapped description goes on further in.
commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [^ ]/ { print $1 }')
[[ -n "$commands" ]] || missing "no commands in the help"
for command in $commands; do
  grep -q "^\*$command\*\|, \*$command\*" "$manual" || missing "the man page lacks the command $command"
  grep -q "commands=.*\b$command\b" "$completion" || missing "the completion lacks the command $command"
  for option in $("$cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [[ $option == --help ]] && continue
    grep -q -- "\*$option\*" "$manual" || missing "the man page lacks $command $option"
    grep -q -- "$command) options=.*$option\b" "$completion" ||
      missing "the completion lacks $command $option"
  done
done
for setting in $(grep -rhoE '"CELLSPOT_[A-Z_]+"' "$source"/{core,celldb,service,cli,update,ui} | tr -d '"' | sort -u); do
  grep -q "\*$setting\*" "$manual" || missing "the man page lacks the setting $setting"
done
# A setting's values with a prefix of their own (CELLSPOT_TILES' mbtiles:, pmtiles:, gcj02:)
# are each named where the man page describes the setting.
for prefix in $(grep -hoE 'Prefix = "[a-z0-9]+:"' "$source"/service/service_settings.h | cut -d'"' -f2); do
  grep -q "\*$prefix\*" "$manual" || missing "the man page lacks the setting value $prefix"
done
((failed == 0)) && echo "manual: every command, option and setting is named"
exit $failed
