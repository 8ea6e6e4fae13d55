#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs check-spdx.sh on a small git tree of its own and checks that it names
# exactly the source files that lack the line or carry it wrongly, and
# leaves documents, data and untracked files alone.
#
#   check-spdx-cases.sh CHECK-SPDX
set -eu
[ $# -eq 1 ] || { echo "usage: check-spdx-cases.sh CHECK-SPDX" >&2; exit 2; }
Check=$1
command -v git >/dev/null || { echo "check-spdx-cases.sh: git is missing" >&2; exit 77; }
Tree=$(mktemp -d)
trap 'rm -rf "$Tree"' EXIT
git -C "$Tree" init -q

# name, then the file's text (printf format)
add() {
    mkdir -p "$Tree/$(dirname "$1")"
    printf "$2" >"$Tree/$1"
    git -C "$Tree" add -- "$1"
}
add good.cpp             '// SPDX-License-Identifier: MIT\nint x;\n'
add good.h               '// Generated from a template.\n// SPDX-License-Identifier: MIT\n'
add tool.sh              '#!/bin/sh\n# SPDX-License-Identifier: MIT\n'
add sub/CMakeLists.txt   '# SPDX-License-Identifier: MIT\n'
add run                  '#!/bin/sh\n# SPDX-License-Identifier: MIT\n'
add README.md            'no line here\n'
add data.txt             '# a comment, but data\n'
add bad.cpp              'int x;\n'
add late.h               '// one\n// two\n// SPDX-License-Identifier: MIT\n'
add wrong.cmake          '// SPDX-License-Identifier: MIT\n'
add sub/VersionInfo.rc.in '# SPDX-License-Identifier: MIT\n'
add other.sh             '#!/bin/sh\n# SPDX-License-Identifier: GPL-2.0-only\n'
add script               '#!/usr/bin/env bash\necho\n'
add 'with space.cpp'     '\n'
add empty.h              ''
add empty.txt            ''
printf 'int x;\n' >"$Tree/untracked.cpp"
add deleted.cpp 'int x;\n'
rm "$Tree/deleted.cpp"

Status=0
Output=$("$Check" "$Tree") || Status=$?
[ "$Status" -eq 1 ] || { echo "check-spdx.sh exited $Status, not 1; it said:"; echo "$Output"; exit 1; }
Named=$(printf '%s\n' "$Output" | sed 's/: .*//' | LC_ALL=C sort)
Expected=$(printf '%s\n' bad.cpp empty.h late.h other.sh script sub/VersionInfo.rc.in 'with space.cpp' wrong.cmake)
[ "$Named" = "$Expected" ] || {
    echo "check-spdx.sh named:"; echo "$Named"; echo "instead of:"; echo "$Expected"; exit 1
}

# Once every file has its line, it passes.
for File in bad.cpp empty.h late.h 'with space.cpp'; do printf '// SPDX-License-Identifier: MIT\n' >"$Tree/$File"; done
printf '# SPDX-License-Identifier: MIT\n' >"$Tree/wrong.cmake"
printf '// SPDX-License-Identifier: MIT\n' >"$Tree/sub/VersionInfo.rc.in"
printf '#!/bin/sh\n# SPDX-License-Identifier: MIT\n' >"$Tree/other.sh"
printf '#!/usr/bin/env bash\n# SPDX-License-Identifier: MIT\n' >"$Tree/script"
Output=$("$Check" "$Tree") || { echo "check-spdx.sh still fails once every file has its line:"; echo "$Output"; exit 1; }

# Outside a git checkout it cannot know the tracked files: skipped.
rm -rf "$Tree/.git"
Status=0
"$Check" "$Tree" 2>/dev/null || Status=$?
[ "$Status" -eq 77 ] || { echo "check-spdx.sh exited $Status outside a git checkout, not 77"; exit 1; }
