#!/usr/bin/env bash
# One version everywhere: project() in CMakeLists.txt gives --version, the
# help page of both languages shows it, and the Debian package's changelog
# names it (the package and the DOS archive take their names from these).
set -uo pipefail
memtap=${1:?usage: version_test.sh MEMTAP_BINARY}
build=$(cd "$(dirname "$memtap")" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/../support/checks.sh"
work_folder
unset LC_MESSAGES LANG

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: no project version in $build/CMakeCache.txt" >&2; exit 1; }
[ "$("$memtap" --version | head -n 1)" = "memtap $version" ] ||
    fail "--version shows '$("$memtap" --version | head -n 1)', the build is $version"
for locale in C de_DE.UTF-8; do
    title=$(LC_ALL=$locale "$memtap" --state="$work/state.json" --print-screen H </dev/null | head -n 1)
    [[ $title == *"memtap V$version/"* ]] || fail "help page in $locale: '$title' is not version $version"
done
if [ -f "$src/debian/changelog" ]; then
    changelog=$(sed -n '1s/^memtap (\([^)]*\)).*/\1/p' "$src/debian/changelog")
    [ "$changelog" = "$version" ] || fail "debian/changelog is at '$changelog', the build at $version"
fi

checks_end "version $version: --version, the help page and the package agree"
