#!/bin/busybox sh
# The guest's /init: mounts what memtap and the checks read, loads the msr
# module, runs the steps of this boot (guest_boot= on the kernel command
# line; see steps.sh) with their output on the serial console, and powers
# the machine off. Every line of the steps' report begins with "@@ " or
# lies between "@@ begin" and "@@ end"; the kernel's own lines may come
# between them.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
exec </dev/null >/dev/ttyS0 2>&1
# a line of its own, whatever the firmware left on the console's last one
echo
echo "@@ init: kernel $(uname -r), $(grep -c ^processor /proc/cpuinfo) processors, boot ${guest_boot:-?}"
for module in $(cat /etc/modules); do
    insmod "$module" || echo "@@ init: insmod $module failed"
done
. /steps.sh
steps_"${guest_boot:-main}"
echo "@@ done"
sync
poweroff -f
