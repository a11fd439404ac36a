#!/bin/busybox sh
# The virtual machine's first process: loads the modules, mounts this machine's root read-only
# over 9p, runs the command given on the kernel command line in a chroot of it, reports the
# command's exit status on the console and powers off.

/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

for module in $(cat /modules/order); do
    insmod "/modules/$module" || echo "pelk-vm: insmod $module failed"
done

arg() {
    for word in $(cat /proc/cmdline); do
        case "$word" in "$1="*) echo "${word#*=}" ;; esac
    done
}

mkdir -p /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose host0 /host ||
    echo "pelk-vm: cannot mount the host's root"
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
mkdir -p /host/dev/shm /host/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /host/dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs -o mode=1777 tmpfs /host/tmp
mount -t tmpfs -o mode=755 tmpfs /host/run

project=$(arg pelk.project)
case "$project" in
/tmp/* | /run/*)
    mkdir -p "/host$project"
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose project "/host$project" ||
        echo "pelk-vm: cannot mount $project"
    ;;
esac

writable=$(arg pelk.writable)
if [ -n "$writable" ]; then
    mkdir -p "/host$writable" 2>/dev/null
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out "/host$writable" ||
        echo "pelk-vm: cannot mount $writable writable"
fi

stty -F /dev/ttyS1 raw -echo 2>/dev/null
run=$(arg pelk.run)
HOME=/tmp TMPDIR=/tmp PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot /host /bin/sh "$run" </dev/null >/dev/ttyS1 2>&1
status=$?

sync
echo "" >/dev/ttyS0
echo "PELK-VM-STATUS $status" >/dev/ttyS0
poweroff -f
