#!/usr/bin/env bash
# Lists what each editor room includes of the other editor rooms (its
# sources, headers and tests) and fails when a room includes one above it.
# LEVELS is the editor's layering: a room may include the rooms of lower
# levels and those of its own level (the rooms there call one another). A
# new room goes into LEVELS with the level its includes give it. The
# folders of editor/processing are rooms of their own (processing/tone ...).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A LEVELS=(
    [store]=0 [processing/colour]=0
    [document]=1
    [display]=2 [tools]=2 [selection]=2
    [formats]=3
    [shell]=4 [files]=4 [settings]=4 [helper]=4 [edit]=4 [processing/convert]=4 [processing/geometry]=4 [print]=4
    [processing/filters]=4 [processing/tone]=4 [processing/ctable]=4 [processing/stitch]=4
)

status=0
rooms=()
for dir in editor/*/; do
    if [[ $dir == editor/processing/ ]]; then
        rooms+=(editor/processing/*/)
    else
        rooms+=("$dir")
    fi
done

for dir in "${rooms[@]}"; do
    room=${dir#editor/}
    room=${room%/}
    if [[ -z "${LEVELS[$room]+x}" ]]; then
        echo "editor/$room: not in LEVELS of $0"
        status=1
        continue
    fi
    own=${LEVELS[$room]}
    # Every editor room this room's files include, with the files that do.
    includes=$(grep -rhoE '^#include "editor/(processing/)?[a-z_]+/' "$dir" --include='*.h' --include='*.cpp' |
        sed -E 's|#include "editor/([a-z_/]+)/|\1|' | sort -u | grep -vx "$room" || true)
    printf 'editor/%-11s (level %d) includes: %s\n' "$room" "$own" "$(echo $includes)"
    for other in $includes; do
        level=${LEVELS[$other]:-99}
        if ((level > own)); then
            grep -rlE "^#include \"editor/$other/" "$dir" --include='*.h' --include='*.cpp' |
                sed "s|^|  above it: editor/$other in |"
            status=1
        fi
    done
done
exit $status
