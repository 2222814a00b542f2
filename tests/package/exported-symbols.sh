#!/usr/bin/env bash
# The names each shipped library exports, which transmitters, the addon's loader, Node.js and
# the Go runtime bind by name: a renamed or dropped one breaks them at load time only.
#   exported-symbols.sh FILE=exactly|contains:NAME,NAME... ...
# "exactly": the library's defined functions are these and no others (the core and transport,
# built hidden); "contains": these are among its defined symbols.
set -euo pipefail
status=0
for check in "$@"; do
    file=${check%%=*}
    rule=${check#*=}
    mode=${rule%%:*}
    wanted=$(tr ',' '\n' <<<"${rule#*:}" | sort)
    if [[ ! -f $file ]]; then
        echo "FAIL $file: no such file"
        status=1
        continue
    fi
    if [[ $mode == exactly ]]; then
        # Sanitizer runtimes may add their own (__asan_*, __ubsan_*); they are not ours.
        exported=$(nm -D --defined-only "$file" | awk '$2 == "T" && $3 !~ /^__/ {print $3}' | sort)
        if [[ $exported != "$wanted" ]]; then
            echo "FAIL $file exports functions other than those expected:"
            diff <(echo "$wanted") <(echo "$exported") | sed -n 's/^[<>]/  &/p' || true
            echo "  (<: expected, missing; >: exported, not expected)"
            status=1
            continue
        fi
    else
        exported=$(nm -D --defined-only "$file" | awk '{print $3}' | sort -u)
        missing=$(comm -23 <(echo "$wanted") <(echo "$exported"))
        if [[ -n $missing ]]; then
            echo "FAIL $file lacks:" $missing
            status=1
            continue
        fi
    fi
    echo "ok   $(basename "$file"): $(tr '\n' ' ' <<<"$wanted")"
done
exit "$status"
