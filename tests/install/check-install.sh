#!/usr/bin/env bash
# Installs Pelk into a temporary DESTDIR and builds its Debian package, then checks what a desktop
# would find: the files, the programs run from there, the desktop entry, metainfo and MIME type
# through their validators, every icon size, the window's WM_CLASS against the desktop entry, the
# man pages and shell completion against the programs' --help, and the package through lintian.
# Usage: tests/install/check-install.sh   (builds the package preset in build/package)
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
build=build/package
expected_files=tests/install/expected-files.txt
app_id=org.pelk.Pelk
sizes=(16 32 48 64 128 256)

failures=0
pass() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM PELK_DEMO PELK_CLI_SIM

# ./run.sh installs what building and running needs, and none of the test tools.
run_packages=$(scripts/install-deps.sh run --list)
for tool in clang libgtest-dev libgmock-dev libbenchmark-dev valgrind qemu-system-x86 busybox-static xvfb jackd2 lintian; do
    grep -qx "$tool" <<<"$run_packages" && fail "the run profile installs the test tool $tool"
done
grep -q '^\./scripts/install-deps\.sh run$' run.sh && pass "run.sh installs the run profile, which holds no test tool" ||
    fail "run.sh does not install the run profile"

cmake --preset package >/dev/null
cmake --build --preset package -j "${PELK_JOBS:-4}" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: no project version in $build/CMakeCache.txt" >&2; exit 1; }

# The programs of a tree run from there: pelk-cli lists the requests, pelk names its version.
check_programs() {
    local where=$1 bin=$2 out
    if out=$("$bin/pelk-cli" --sim requests 2>&1) && grep -q 'Korg/Prophecy/All Data' <<<"$out"; then
        pass "$where: pelk-cli --sim requests lists the requests"
    else
        fail "$where: pelk-cli --sim requests: $out"
    fi
    for program in pelk pelk-cli pelk-instrument; do
        out=$("$bin/$program" --version 2>&1) || true
        [ "$out" = "Pelk $version" ] && pass "$where: $program --version says \"$out\"" ||
            fail "$where: $program --version says \"$out\", not \"Pelk $version\""
    done
}

# The files of a tree (prefix-relative) are exactly the expected ones.
check_file_list() {
    local where=$1 list=$2
    if diff -u "$expected_files" "$list" >"$work/list.diff"; then
        pass "$where: the installed files are the expected $(wc -l <"$expected_files")"
    else
        fail "$where: the installed files differ from $expected_files:"
        cat "$work/list.diff" >&2
    fi
}

# ---- cmake --install into a DESTDIR, with a prefix other than the package's ----------------------
prefix=/opt/pelk
dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
root=$dest$prefix
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed.txt"
LC_ALL=C sort -o "$work/expected.txt" "$expected_files"
expected_files=$work/expected.txt
check_file_list "cmake --install" "$work/installed.txt"
check_programs "cmake --install" "$root/bin"

desktop=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate: $app_id.desktop"
else
    fail "desktop-file-validate $app_id.desktop: $out"
fi
if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    pass "appstreamcli validate --no-net: $app_id.metainfo.xml"
else
    fail "appstreamcli validate --no-net $app_id.metainfo.xml: $out"
fi

key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Icon)" = "$app_id" ] && pass "the desktop entry's icon is $app_id" || fail "Icon=$(key Icon), not $app_id"
[ "$(key Exec)" = "pelk %f" ] && [ -x "$root/bin/pelk" ] && pass "the desktop entry starts the installed pelk with the file" ||
    fail "Exec=$(key Exec) is not the installed pelk"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" &&
    pass "the metainfo launches $app_id.desktop" || fail "the metainfo does not launch $app_id.desktop"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] && pass "the metainfo's newest release is $version" ||
    fail "the metainfo's newest release is $newest, the project's version $version"
grep -q "^\.TH PELK 1 .*\"Pelk $version\"" "$source_dir/data/pelk.1" && pass "pelk(1) is of Pelk $version" ||
    fail "data/pelk.1 does not name Pelk $version"

# Every icon size, of its size, drawn from the scalable icon as it is now.
render=$work/render
"$source_dir/scripts/render-icons.sh" "$render"
for size in "${sizes[@]}"; do
    icon=$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    if [ "$(identify -format '%wx%h' "$icon" 2>&1)" != "${size}x${size}" ]; then
        fail "the ${size}px icon is missing or not ${size}x${size}"
        continue
    fi
    if differing=$(compare -metric AE -fuzz 2% "$icon" "$render/${size}x${size}/apps/$app_id.png" null: 2>&1); then
        pass "the ${size}px icon is ${size}x${size} and drawn from $app_id.svg"
    else
        fail "the ${size}px icon differs from $app_id.svg in $differing pixels: run scripts/render-icons.sh"
    fi
done
[ -s "$root/share/icons/hicolor/scalable/apps/$app_id.svg" ] && pass "the scalable icon is there" ||
    fail "no scalable icon"

# The file type: every type the desktop entry names is defined, and the database tool takes ours.
mime=$root/share/mime
update-mime-database "$mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log" >&2; fail "update-mime-database refuses $app_id.xml"; }
for type in $(key MimeType | tr ';' ' '); do
    if cut -d: -f2- "$mime/globs2" /usr/share/mime/globs2 | grep -qxF "$type:*.syx"; then
        pass "the type $type is defined for *.syx"
    else
        fail "the desktop entry's type $type is not defined for *.syx"
    fi
done
others=$(grep -i ':\*\.syx$' /usr/share/mime/globs2 | grep -v ':audio/x-sysex:' || true)
[ -z "$others" ] && pass "the shared MIME database has no other type for .syx" ||
    fail "the shared MIME database now has a type for .syx; use it instead of ours: $others"

# The window reports the class the desktop entry expects, so the desktop matches it to its entry.
window_class() {
    "$1" --demo &
    local pid=$! window=
    for _ in $(seq 1 100); do
        window=$(xwininfo -root -tree | awk '/"Pelk": \("/ { print $1; exit }')
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] && xprop -id "$window" WM_CLASS
    kill "$pid"
    wait "$pid" || true
}
class=$(xvfb-run -a bash -c "$(declare -f window_class); window_class \"\$0\"" "$root/bin/pelk" 2>/dev/null |
        sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' || true)
[ -n "$class" ] && [ "$class" = "$(key StartupWMClass)" ] && pass "the window's WM_CLASS is \"$class\", as StartupWMClass says" ||
    fail "the window's WM_CLASS class is \"$class\", StartupWMClass \"$(key StartupWMClass)\""

# pelk-cli(1) holds every subcommand --help lists, and each subcommand's every option.
cli=$root/bin/pelk-cli
subcommands=$("$cli" --help | awk '/^Subcommands:/ { listing = 1; next } listing && NF { print $1 }')
long_options() { "$cli" "$@" --help | awk '/^  -/ { print $1 }' | tr ',' '\n' | grep -- '^--' | LC_ALL=C sort -u; }
page=$(MANWIDTH=200 LC_ALL=C man -l "$root/share/man/man1/pelk-cli.1.gz" 2>/dev/null | col -b)
[ -n "$subcommands" ] || fail "pelk-cli --help lists no subcommands"
for subcommand in $subcommands; do
    missing=""
    grep -q "^ *pelk-cli $subcommand\$" <<<"$page" || missing="the section"
    for option in $(long_options "$subcommand"); do
        grep -qF -- "$option" <<<"$page" || missing="$missing $option"
    done
    [ -z "$missing" ] && pass "pelk-cli(1) has the subcommand $subcommand and its options" ||
        fail "pelk-cli(1) lacks for $subcommand: $missing"
done
for page_file in pelk pelk-cli pelk-instrument; do
    warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page_file.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] && pass "$page_file(1) formats without warnings" || fail "$page_file(1): $warnings"
done

# The completion offers every subcommand, and for each exactly the options pelk-cli takes there;
# with bash-completion's helpers and without them.
complete_words() {
    local helpers=$1
    shift
    PATH=$root/bin:$PATH bash -c '
        [ "$0" = with ] && source /usr/share/bash-completion/bash_completion
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _pelk_cli
        printf "%s\n" "${COMPREPLY[@]}"' "$helpers" "$root/share/bash-completion/completions/pelk-cli" "$@" |
        LC_ALL=C sort -u
}
modes=(without)
[ -f /usr/share/bash-completion/bash_completion ] && modes+=(with)
global=$(long_options)
for mode in "${modes[@]}"; do
    offered=$(complete_words "$mode" pelk-cli "" | grep -v '^-' || true)
    [ "$offered" = "$(LC_ALL=C sort <<<"$subcommands")" ] &&
        pass "completion ($mode bash-completion) offers the subcommands" ||
        fail "completion ($mode bash-completion) offers \"$(tr '\n' ' ' <<<"$offered")\" for the subcommands"
    for subcommand in $subcommands; do
        wanted=$(printf '%s\n' $global $(long_options "$subcommand") | LC_ALL=C sort -u)
        offered=$(complete_words "$mode" pelk-cli "$subcommand" -- | grep -- '^--' || true)
        [ "$offered" = "$wanted" ] && pass "completion ($mode bash-completion) of pelk-cli $subcommand --" ||
            fail "completion ($mode bash-completion) of pelk-cli $subcommand -- differs:$(diff <(echo "$wanted") <(echo "$offered") | grep '^[<>]' | tr '\n' ' ')"
    done
    numbers=$(complete_words "$mode" pelk-cli request 4001 | tr '\n' ' ')
    grep -qw 40017 <<<"$numbers" && pass "completion ($mode bash-completion) offers the request numbers" ||
        fail "completion ($mode bash-completion) of pelk-cli request 4001: \"$numbers\""
    names=$(complete_words "$mode" pelk-cli request Korg/Proph)
    grep -qxF 'Korg/Prophecy/All\ Data' <<<"$names" && pass "completion ($mode bash-completion) offers the request names" ||
        fail "completion ($mode bash-completion) of pelk-cli request Korg/Proph: \"$(tr '\n' ' ' <<<"$names")\""
done

# ---- the Debian package --------------------------------------------------------------------------
rm -f "$build"/pelk_*.deb
cpack --preset package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/pelk_*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/packaged.txt"
check_file_list "the package" "$work/packaged.txt"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Section)" = sound ] && pass "the package's section is sound" || fail "section $(field Section)"
[ "$(field Version)" = "$version" ] && pass "the package's version is $version" || fail "version $(field Version)"
depends=$(field Depends)
for library in libqt6widgets6 libasound2 libjack; do
    grep -q "$library" <<<"$depends" || fail "the package's dependencies lack $library: $depends"
done
pass "the package depends on what dpkg-shlibdeps found: $depends"
lintian_report=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
if grep -q '^E:' <<<"$lintian_report"; then
    fail "lintian reports errors:"
    echo "$lintian_report" >&2
else
    pass "lintian reports no errors${lintian_report:+ (besides: $(tr '\n' ' ' <<<"$lintian_report"))}"
fi
if out=$(apt-get install --simulate --no-install-recommends "$PWD/$deb" 2>&1) && grep -qE '^Inst pelk |pelk is already the newest version' <<<"$out"; then
    pass "apt would install the package"
else
    fail "apt cannot install the package: $out"
fi
unpacked=$work/unpacked
dpkg -x "$deb" "$unpacked"
for program in pelk pelk-cli pelk-instrument; do
    if readelf -S "$unpacked/usr/bin/$program" | grep -q '\.symtab'; then
        fail "the package's $program is not stripped"
    else
        pass "the package's $program is stripped"
    fi
done
check_programs "the unpacked package" "$unpacked/usr/bin"

if [ "$failures" -ne 0 ]; then
    echo "$failures install and package checks failed" >&2
    exit 1
fi
echo "All install and package checks passed."
