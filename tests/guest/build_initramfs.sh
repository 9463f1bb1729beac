#!/bin/bash
# build_initramfs.sh KERNEL_DEB BUSYBOX MEMTAP DIR
# Makes DIR/vmlinuz (the kernel of Debian's package KERNEL_DEB) and
# DIR/initramfs.gz: a static busybox, the kernel's msr module and the
# modules it depends on, memtap (with its shared libraries, if it has any),
# the guest's /init and its steps (guest_init.sh, guest_steps.sh beside
# this file). Nothing is installed: the package is only unpacked.
set -euo pipefail
deb=$1 busybox=$2 memtap=$3 dir=$4
here=$(cd "$(dirname "$0")" && pwd)

die() {
    echo "build_initramfs: $*" >&2
    exit 1
}

[ -f "$deb" ] || die "no kernel package $deb"
[ -x "$busybox" ] || die "no busybox at $busybox"
[ -x "$memtap" ] || die "no memtap at $memtap"
# Absolute paths: the archive is made from inside the root folder.
deb=$(realpath "$deb") busybox=$(realpath "$busybox") memtap=$(realpath "$memtap")
mkdir -p "$dir"
dir=$(realpath "$dir")
if ldd "$busybox" >/dev/null 2>&1; then
    die "$busybox is linked dynamically (busybox-static has the static one)"
fi

kernel=$dir/kernel root=$dir/root
rm -rf "$kernel" "$root"
mkdir -p "$kernel" "$root"/{bin,dev,etc,proc,sys,tmp}

# The package's file list gives the kernel image and every module's path;
# each module wanted is unpacked with the modules it depends on.
dpkg-deb --fsys-tarfile "$deb" | tar -t >"$dir/files"
image=$(grep -m1 '^\./boot/vmlinuz-' "$dir/files") || die "$deb holds no kernel image"
version=${image#./boot/vmlinuz-}
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel" "$image"
cp "$kernel/$image" "$dir/vmlinuz"

# module_path NAME: the package's path of module NAME (- and _ alike)
module_path() {
    local pattern=${1//[-_]/[-_]}
    grep -m1 -E "^\./lib/modules/$version/.*/$pattern\.ko(\.xz|\.zst|\.gz)?\$" "$dir/files"
}

# add_module NAME: the module and, before it in the load order, what it
# depends on (the "depends=" field of its .modinfo section)
order=()
add_module() {
    local name=$1 path file plain dep
    for plain in "${order[@]}"; do
        [ "$(basename "${plain%.ko}" | tr - _)" = "$(tr - _ <<<"$name")" ] && return 0
    done
    path=$(module_path "$name") || die "$deb holds no module $name"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel" "$path"
    file=$kernel/$path
    plain=lib/modules/${path##*/}
    plain=${plain%.xz}
    plain=${plain%.zst}
    plain=${plain%.gz}
    mkdir -p "$root/lib/modules"
    # busybox insmod takes a plain module; the package may compress them
    case $path in
        *.xz) xz -dc "$file" >"$root/$plain" ;;
        *.zst) zstd -qdc "$file" >"$root/$plain" ;;
        *.gz) gzip -dc "$file" >"$root/$plain" ;;
        *) cp "$file" "$root/$plain" ;;
    esac
    for dep in $(tr '\0' '\n' <"$root/$plain" | sed -n 's/^depends=//p' | tr , ' '); do
        add_module "$dep"
    done
    order+=("$plain")
}
add_module msr
printf '/%s\n' "${order[@]}" >"$root/etc/modules"

cp "$busybox" "$root/bin/busybox"
cp "$memtap" "$root/bin/memtap"
chmod 755 "$root/bin/busybox" "$root/bin/memtap"
# A memtap linked against shared libraries (MEMTAP_STATIC=OFF) brings them.
if ldd "$memtap" >/dev/null 2>&1; then
    for lib in $(ldd "$memtap" | grep -oE '/[^ ]+'); do
        mkdir -p "$root/$(dirname "$lib")"
        cp -L "$lib" "$root/$lib"
    done
fi
cp "$here/guest_init.sh" "$root/init"
cp "$here/guest_steps.sh" "$root/steps.sh"
chmod 755 "$root/init"
echo "$version" >"$root/etc/kernel-version"
printf "root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n" >"$root/etc/passwd"
printf "root:x:0:\nnogroup:x:65534:\n" >"$root/etc/group"

# The kernel's own initramfs holds /dev/console; this one is unpacked over it.
# The copy named busybox: a busybox called by another name takes that name
# for its applet. cpio's count of blocks on standard error is dropped.
(cd "$root" && find . | LC_ALL=C sort | "$root/bin/busybox" cpio -o -H newc -R 0:0 2> >(grep -v 'blocks$' >&2)) |
    gzip -1 >"$dir/initramfs.gz" || die "could not pack $root into $dir/initramfs.gz"
