#!/usr/bin/env bash
# Runs a command against a real kernel ALSA sequencer: boots Debian's stock kernel in QEMU (the
# software emulator) with a busybox initramfs, mounts this machine's root read-only over 9p, loads
# the sequencer with its dummy client and virtual raw MIDI devices, and runs the command in a
# chroot of it. Prints the command's output and exits with its status.
#
#   run-in-vm.sh [--writable DIR] [--timeout SECONDS] [--precise-timers] [--cpu MODEL] [--] COMMAND [ARGUMENT...]
#
# Inside, /tmp, /run and /dev/shm are fresh and empty; --writable DIR makes that one folder of
# this machine writable. --precise-timers is for timing measurements: the emulated processors
# never sleep when idle and the kernel keeps time by the processor's counter, so a thread wakes
# from a timed wait about twice as soon after its time (each processor keeps a core of this
# machine busy meanwhile). --cpu names the emulated processor (Wine needs Haswell-noTSX: it
# stops at once on the emulator's "max" model). The kernel and the initramfs are kept in build/vm-cache (PELK_VM_CACHE).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
cache=${PELK_VM_CACHE:-$repo/build/vm-cache}
timeout_seconds=${PELK_VM_TIMEOUT:-300}
cpus=${PELK_VM_CPUS:-2}
memory=${PELK_VM_MEMORY:-1024}
writable=""
precise=false
cpu_model=""

usage() {
    echo "usage: $0 [--writable DIR] [--timeout SECONDS] [--precise-timers] [--cpu MODEL] [--] COMMAND [ARGUMENT...]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
    --writable) [ $# -ge 2 ] || usage; writable=$(realpath "$2"); shift 2 ;;
    --timeout) [ $# -ge 2 ] || usage; timeout_seconds=$2; shift 2 ;;
    --precise-timers) precise=true; shift ;;
    --cpu) [ $# -ge 2 ] || usage; cpu_model=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || usage

# The 9p stack in the order it loads, then the sound modules (their dependencies are found).
boot_modules=(virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci
              netfs fscache 9pnet 9pnet_virtio 9p)
sound_modules=(snd snd-timer snd-seq-device snd-seq snd-seq-dummy snd-rawmidi snd-virmidi)

fail() {
    echo "run-in-vm: $*" >&2
    exit 1
}

for tool in qemu-system-x86_64 busybox cpio gzip modinfo dpkg-deb apt-get flock timeout; do
    command -v "$tool" >/dev/null || fail "needs $tool (see scripts/install-deps.sh)"
done

fetch_kernel() {
    [ -f "$cache/kernel/.ready" ] && return
    local package
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
    [ -n "$package" ] || fail "cannot tell which kernel package linux-image-amd64 stands for"
    echo "run-in-vm: fetching $package" >&2
    rm -rf "$cache/kernel" "$cache"/linux-image-*.deb
    (cd "$cache" && apt-get download -q "$package" >/dev/null 2>&1) || fail "cannot download $package"
    mkdir -p "$cache/kernel"
    dpkg-deb -x "$cache"/linux-image-*.deb "$cache/kernel"
    rm -f "$cache"/linux-image-*.deb
    touch "$cache/kernel/.ready"
}

# Prints the module file for a module name ("-" and "_" alike).
module_file() {
    local wanted=${1//-/_}
    awk -v wanted="$wanted" '{ name = $0; sub(/.*\//, "", name); sub(/\.ko(\.(xz|zst|gz))?$/, "", name);
                               gsub(/-/, "_", name); if (name == wanted) { print; exit } }' "$module_index"
}

# Appends a module after its dependencies to the load order, once.
add_module() {
    local name=${1//-/_} file dependency
    case " ${ordered[*]:-} " in *" $name "*) return ;; esac
    file=$(module_file "$name")
    [ -n "$file" ] || fail "the kernel has no module $1"
    for dependency in $(modinfo -F depends "$file" | tr ',' ' '); do
        add_module "$dependency"
    done
    ordered+=("$name")
    files+=("$file")
}

build_initramfs() {
    local target=$1 root i name file
    root=$(mktemp -d "$cache/initramfs.XXXXXX")
    mkdir -p "$root/bin" "$root/modules" "$root/proc" "$root/sys" "$root/dev"
    cp "$(command -v busybox)" "$root/bin/busybox"
    install -m 755 "$here/init.sh" "$root/init"
    module_index="$root/index"
    find "$moddir/kernel" -name '*.ko*' >"$module_index"
    ordered=()
    files=()
    for name in "${boot_modules[@]}" "${sound_modules[@]}"; do add_module "$name"; done
    for i in "${!ordered[@]}"; do
        file=${files[$i]}
        case "$file" in
        *.ko.xz) xz -dc "$file" >"$root/modules/${ordered[$i]}.ko" ;;
        *.ko.zst) zstd -qdc "$file" >"$root/modules/${ordered[$i]}.ko" ;;
        *.ko.gz) gzip -dc "$file" >"$root/modules/${ordered[$i]}.ko" ;;
        *) cp "$file" "$root/modules/${ordered[$i]}.ko" ;;
        esac
        echo "${ordered[$i]}.ko" >>"$root/modules/order"
    done
    rm -f "$module_index"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$target.part"
    mv "$target.part" "$target"
    rm -rf "$root"
}

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
fetch_kernel
kernel=$(ls "$cache"/kernel/boot/vmlinuz-* | head -n 1)
moddir=$(ls -d "$cache"/kernel/lib/modules/* | head -n 1)
key=$(cat "$here/init.sh" "$0" "$(command -v busybox)" <(echo "$kernel") | sha256sum | cut -c 1-16)
initramfs="$cache/initramfs-$key.cpio.gz"
if [ ! -f "$initramfs" ]; then
    rm -f "$cache"/initramfs-*.cpio.gz
    build_initramfs "$initramfs"
fi
flock -u 9
exec 9>&-

work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
{
    # The sanitizers' and GoogleTest's settings pass through; nothing else of this environment does.
    for name in $(compgen -e | grep -E '^(ASAN|UBSAN|LSAN)_OPTIONS$|^GTEST_' || true); do
        printf 'export %s=%q\n' "$name" "${!name}"
    done
    printf 'cd %q 2>/dev/null || cd /\n' "$PWD"
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
} >"$work/command.sh"

# The project's tree (sources, build, cache) must be seen inside even where it lies under a folder
# the machine gets fresh and empty (/tmp, /run): it is shared once more and mounted back in place.
project=$(realpath "$(dirname "$0")/../../..")
case "$work$writable$project" in *[[:space:]]*) fail "paths with spaces cannot pass the kernel command line" ;; esac
append="console=ttyS0 quiet loglevel=3 panic=-1 pelk.run=$work/command.sh pelk.project=$project"
processor=()
if $precise; then
    append="idle=poll clocksource=tsc tsc=reliable $append"
    processor=(-cpu max)
fi
[ -z "$cpu_model" ] || processor=(-cpu "$cpu_model")
shares=(-virtfs "local,path=/,mount_tag=host0,security_model=none,readonly=on,multidevs=remap")
shares+=(-virtfs "local,path=$project,mount_tag=project,security_model=none,readonly=on,multidevs=remap")
if [ -n "$writable" ]; then
    append+=" pelk.writable=$writable"
    shares+=(-virtfs "local,path=$writable,mount_tag=out,security_model=none,multidevs=remap")
fi

set +e
timeout --kill-after=10 "$timeout_seconds" \
    qemu-system-x86_64 -accel tcg,thread=multi "${processor[@]}" -smp "$cpus" -m "$memory" \
    -nodefaults -no-reboot -display none -monitor none \
    -kernel "$kernel" -initrd "$initramfs" -append "$append" \
    "${shares[@]}" \
    -chardev "file,id=console,path=$work/console.log" -serial chardev:console \
    -chardev stdio,id=output,signal=off -serial chardev:output </dev/null
qemu_status=$?
set -e

status=$(sed -n 's/.*PELK-VM-STATUS \([0-9]*\).*/\1/p' "$work/console.log" | tail -n 1)
if [ -z "$status" ]; then
    if [ "$qemu_status" -eq 124 ]; then
        echo "run-in-vm: the virtual machine did not finish within $timeout_seconds seconds" >&2
    else
        echo "run-in-vm: the virtual machine stopped without reporting (qemu status $qemu_status)" >&2
    fi
    tail -n 40 "$work/console.log" >&2
    exit 1
fi
grep 'pelk-vm:' "$work/console.log" >&2 || true
exit "$status"
