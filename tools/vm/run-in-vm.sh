#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one command inside a small virtual machine booted from Debian's kernel, so the command
# meets a real kernel with uhid, hidraw and (optionally) udev, whatever the host kernel offers.
#
# The guest sees the host's whole file system read-only, under a writable tmpfs overlay, so it
# runs the binaries just built. A results folder is shared read-write. The script exits with
# the command's exit status, 77 when this machine cannot run the virtual machine at all, 124
# on timeout and 125 when the virtual machine failed before reporting a status.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    cat <<'USAGE'
Usage: run-in-vm.sh [OPTION]... -- COMMAND [ARG]...
Boots Debian's kernel under QEMU (TCG) and runs COMMAND as root in the guest, in the current
folder, then powers off and exits with COMMAND's exit status.

  --udevd             start systemd-udevd in the guest first (then udevadm trigger for the
                      misc, hid and hidraw subsystems, and settle)
  --rules FILE        install this udev rules file in the guest (may be repeated)
  --results DIR       results folder, shared read-write at /trellane-results in the guest
                      (default: a new temporary folder); holds console.log (the guest's
                      console), output.log (COMMAND's output) and exit-status
  --timeout SECONDS   kill the virtual machine after SECONDS (default 240)
  --memory MIB        guest memory (default 1536)
  --smp N             guest processors (default 2)
  --cpu MODEL         QEMU's CPU model (default max); Wine needs one without SMAP
                      (max,-smap), or every Wine process dies with a kernel oops
  --module 'NAME [PARAM=VALUE]...'
                      also load this kernel module and its dependencies (may be repeated),
                      the module itself with these parameters, e.g. 'dummy_hcd num=2'
  --env NAME=VALUE    set this variable for COMMAND (may be repeated); QT_*, *SAN_OPTIONS,
                      LANG, LC_* and TRELLANE_* are passed on from this environment
  --cache DIR         where the initramfs is built and kept (default
                      $TRELLANE_VM_CACHE or ~/.cache/trellane-vm)
  --kernel VERSION    kernel version to boot (default: the one linux-image-amd64 installs)
  --append ARGS       more kernel command-line arguments: loglevel=7 shows the boot;
                      TRELLANE_ROOT_CACHE=cache=loose caches the host's files in the guest
                      (host files changed during the run may then look stale)
  -h, --help          show this help

In the guest, TRELLANE_RESULTS names the results folder and TRELLANE_IN_VM is 1.
Exit status: COMMAND's; 77 if no virtual machine can run here (reason printed); 124 on
timeout; 125 if the guest failed before COMMAND ended; 2 on a usage error.
USAGE
}

die_usage() { echo "run-in-vm.sh: $*" >&2; echo "Try 'run-in-vm.sh --help'." >&2; exit 2; }
skip() { echo "run-in-vm.sh: SKIP: $*" >&2; exit 77; }
say() { echo "run-in-vm.sh: $*" >&2; }

udevd=0
rules=()
results=""
timeout_s=240
memory=1536
smp=2
cpu=max
extra_modules=()
envs=()
cache="${TRELLANE_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trellane-vm}"
kver=""
append=""

while [ $# -gt 0 ]; do
    case "$1" in
    --udevd) udevd=1 ;;
    --rules) [ $# -ge 2 ] || die_usage "--rules needs a file"; rules+=("$2"); shift ;;
    --results) [ $# -ge 2 ] || die_usage "--results needs a folder"; results=$2; shift ;;
    --timeout) [[ ${2-} =~ ^[0-9]+$ ]] || die_usage "--timeout needs seconds"; timeout_s=$2; shift ;;
    --memory) [[ ${2-} =~ ^[0-9]+$ ]] || die_usage "--memory needs MiB"; memory=$2; shift ;;
    --smp) [[ ${2-} =~ ^[1-9][0-9]*$ ]] || die_usage "--smp needs a count"; smp=$2; shift ;;
    --cpu) [[ ${2-} =~ ^[A-Za-z0-9_.,+=-]+$ ]] || die_usage "--cpu needs a model"; cpu=$2; shift ;;
    --module) [ $# -ge 2 ] || die_usage "--module needs a name"; extra_modules+=("$2"); shift ;;
    --env) [[ ${2-} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || die_usage "--env needs NAME=VALUE"
        envs+=("$2"); shift ;;
    --cache) [ $# -ge 2 ] || die_usage "--cache needs a folder"; cache=$2; shift ;;
    --kernel) [ $# -ge 2 ] || die_usage "--kernel needs a version"; kver=$2; shift ;;
    --append) [ $# -ge 2 ] || die_usage "--append needs kernel arguments"; append="$append $2"; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    *) die_usage "unknown option: $1" ;;
    esac
    shift
done
[ $# -gt 0 ] || die_usage "no command given"
for file in "${rules[@]}"; do
    [ -r "$file" ] || die_usage "cannot read rules file: $file"
done

# --- What this machine must offer ---------------------------------------------------------

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (apt-get install qemu-system-x86)"
[ "$(uname -m)" = x86_64 ] || skip "the guest kernel is x86_64 and this machine is $(uname -m)"
command -v cpio >/dev/null || skip "cpio is not installed"
command -v modprobe >/dev/null || skip "modprobe (kmod) is not installed"
if [ -z "$kver" ]; then
    # The version the meta-package depends on, e.g. "linux-image-6.1.0-58-amd64 (= ...)".
    kver=$(dpkg-query -W -f='${Depends}' linux-image-amd64 2>/dev/null |
        sed -n 's/^linux-image-\([^ ,|]*\).*/\1/p')
fi
if [ -z "$kver" ]; then
    newest=$(ls -1v /boot/vmlinuz-*-amd64 2>/dev/null | tail -n 1)
    kver=${newest#/boot/vmlinuz-}
fi
[ -n "$kver" ] || skip "no Debian kernel image installed (apt-get install linux-image-amd64)"
kernel_image=/boot/vmlinuz-$kver
modules_dir=/lib/modules/$kver
[ -r "$kernel_image" ] || skip "cannot read $kernel_image"
[ -d "$modules_dir" ] || skip "no module tree $modules_dir"
if [ "$udevd" = 1 ] && [ ! -x /lib/systemd/systemd-udevd ]; then
    skip "--udevd needs /lib/systemd/systemd-udevd (apt-get install udev)"
fi
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || skip "busybox is not installed (apt-get install busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then
    skip "$busybox is not statically linked (apt-get install busybox-static)"
fi

# --- The initramfs, built once per kernel and content -------------------------------------

base_modules=(virtio_pci 9pnet_virtio 9p overlay uhid hid-generic hid)
modules=("${base_modules[@]}" "${extra_modules[@]}")

# Modules in load order, dependencies first, each once, each line "PATH [PARAMETERS]".
# `--show-depends` takes one name; its last line is the module itself.
module_files() {
    local entry name parameters line path paths
    declare -A seen=()
    for entry in "${modules[@]}"; do
        read -r name parameters <<<"$entry"
        if ! out=$(modprobe -S "$kver" --show-depends "$name" 2>&1); then
            echo "run-in-vm.sh: module $name: $out" >&2
            return 1
        fi
        paths=()
        while read -r line; do
            case "$line" in
            insmod\ *)
                path=${line#insmod }
                paths+=("${path%% *}") ;;
            esac # "builtin NAME": nothing to load
        done <<<"$out"
        for path in "${paths[@]}"; do
            [ -z "${seen[$path]-}" ] || continue
            seen[$path]=1
            if [ "$path" = "${paths[-1]}" ] && [ -n "$parameters" ]; then
                echo "$path $parameters"
            else
                echo "$path"
            fi
        done
    done
}

# Copies one module into the initramfs uncompressed: busybox insmod reads plain .ko only.
copy_module() {
    local source=$1 target=$2
    case "$source" in
    *.ko.xz) xz -dc "$source" >"$target" ;;
    *.ko.zst) zstd -qdc "$source" >"$target" ;;
    *.ko.gz) gzip -dc "$source" >"$target" ;;
    *) cp "$source" "$target" ;;
    esac
}

module_list=$(module_files) || skip "the kernel modules the guest needs are not available"
fingerprint=$( { echo "$kver"; echo "$module_list"; cat "$here/guest-init.sh"; } | sha256sum | cut -c1-16)
initramfs=$cache/initramfs-$kver-$fingerprint.cpio.gz

build_initramfs() {
    local stage n=0 path name parameters
    mkdir -p "$cache"
    stage=$(mktemp -d "$cache/stage.XXXXXX")
    mkdir -p "$stage"/{bin,dev,proc,sys,mnt,lib/modules}
    cp "$busybox" "$stage/bin/busybox"
    install -m 0755 "$here/guest-init.sh" "$stage/init"
    while read -r path parameters; do
        [ -n "$path" ] || continue
        n=$((n + 1))
        name=$(printf '%02d-%s' "$n" "$(basename "$path")")
        name=${name%.xz}; name=${name%.zst}; name=${name%.gz}
        copy_module "$path" "$stage/lib/modules/$name"
        echo "$name $parameters" >>"$stage/lib/modules/load-order"
    done <<<"$module_list"
    (cd "$stage" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) >"$stage.cpio.gz"
    mv -f "$stage.cpio.gz" "$initramfs" # atomic: a concurrent run sees all or nothing
    rm -rf "$stage"
}
[ -s "$initramfs" ] || build_initramfs

# The kernel's own ELF image boots through its PVH entry, skipping the firmware and the
# decompressor: about 5 s less per run under TCG. The compressed image remains the fallback.
extract_vmlinux() {
    local target=$1 magic decompress offset try
    for pair in '\xFD7zXZ\x00:xz -dc --single-stream' '\x28\xB5\x2F\xFD:zstd -qdc' \
        '\x1F\x8B\x08:gzip -dc'; do
        magic=${pair%%:*}
        decompress=${pair#*:}
        for offset in $(LC_ALL=C grep -obUaP "$magic" "$kernel_image" 2>/dev/null | cut -d: -f1 | head -n 4); do
            try=$(mktemp "$cache/vmlinux.XXXXXX")
            tail -c +$((offset + 1)) "$kernel_image" | $decompress >"$try" 2>/dev/null || true
            if [ "$(head -c 4 "$try" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
                mv -f "$try" "$target"
                return 0
            fi
            rm -f "$try"
        done
    done
    return 1
}
boot_image=$cache/vmlinux-$kver
if [ ! -s "$boot_image" ] && ! extract_vmlinux "$boot_image"; then
    boot_image=$kernel_image
fi

# --- The run ---------------------------------------------------------------------------------

if [ -z "$results" ]; then
    results=$(mktemp -d "${TMPDIR:-/tmp}/trellane-vm.XXXXXX")
fi
mkdir -p "$results"
results=$(cd "$results" && pwd)
rm -rf "$results/.vm"
rm -f "$results/exit-status" "$results/console.log" "$results/output.log"
mkdir -p "$results/.vm/rules"
: >"$results/output.log"

# The guest mounts a fresh /tmp unless the command or its folder lives under the host's /tmp.
for path in "$PWD" "$@"; do
    case "$path" in
    /tmp | /tmp/*) : >"$results/.vm/host-tmp" ;;
    esac
done

for file in "${rules[@]}"; do
    cp "$file" "$results/.vm/rules/"
done

{
    echo 'set -u'
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
    echo 'export HOME=/root TRELLANE_RESULTS=/trellane-results TRELLANE_IN_VM=1'
    while IFS= read -r name; do
        printf 'export %s=%q\n' "$name" "${!name}"
    done < <(compgen -e | grep -E '^(QT_.*|[A-Z]*SAN_OPTIONS|LANG|LC_.*|TRELLANE_.*)$' |
        grep -vE '^TRELLANE_(RESULTS|IN_VM|VM_CACHE)$' || true)
    for assignment in "${envs[@]}"; do
        printf 'export %s=%q\n' "${assignment%%=*}" "${assignment#*=}"
    done
    # Device groups the rules name may be missing from a build machine's tree.
    echo 'getent group plugdev >/dev/null || echo "plugdev:x:46:" >>/etc/group'
    if [ ${#rules[@]} -gt 0 ]; then
        echo 'mkdir -p /etc/udev/rules.d && cp /trellane-results/.vm/rules/* /etc/udev/rules.d/'
    fi
    if [ "$udevd" = 1 ]; then
        # udevadm ignores trigger and settle in a chroot unless told otherwise.
        echo 'export SYSTEMD_IGNORE_CHROOT=1'
        echo '/lib/systemd/systemd-udevd --daemon || exit 125'
        echo 'echo "trellane-vm: udevd started, $(cut -d" " -f1 /proc/uptime) s after boot"'
        # Only what the rig is about: a full trigger costs 10 s and more under TCG.
        echo 'udevadm trigger --action=add --subsystem-match=misc --subsystem-match=hid \'
        echo '    --subsystem-match=hidraw && udevadm settle --timeout=60'
    fi
    echo 'echo "trellane-vm: command starts, $(cut -d" " -f1 /proc/uptime) s after boot"'
    printf 'cd %q || { echo "trellane-vm: cannot enter %q"; exit 125; }\n' "$PWD" "$PWD"
    printf '%q ' "$@" && echo '>/trellane-results/output.log 2>&1'
    echo 'status=$?'
    echo 'echo "trellane-vm: command ended, $(cut -d" " -f1 /proc/uptime) s after boot"'
    echo 'exit $status'
} >"$results/.vm/stage2.sh"

# QEMU reads a comma in an option's value as the next option unless doubled.
qemu_escape() { printf '%s' "${1//,/,,}"; }
# no_timer_check: on a loaded host the emulated timer can miss the kernel's early IO-APIC check,
# which then panics ("IO-APIC + timer doesn't work") before anything runs.
cmdline="console=ttyS0 rdinit=/init panic=-1 edd=off mitigations=off no_timer_check loglevel=4$append"
qemu=(qemu-system-x86_64 -accel tcg -cpu "$cpu" -m "$memory" -smp "$smp"
    -nodefaults -no-user-config -display none -monitor none -no-reboot -nic none
    -kernel "$boot_image" -initrd "$initramfs" -append "$cmdline"
    -chardev "file,id=console,path=$(qemu_escape "$results/console.log")" -serial chardev:console
    -fsdev "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap"
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot
    -fsdev "local,id=results,path=$(qemu_escape "$results"),security_model=none"
    -device virtio-9p-pci,fsdev=results,mount_tag=results)

now_ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
started=$(now_ms)
vm=""
follower=""
# Whoever stops us (CTest on its own timeout, Ctrl-C) stops the virtual machine too.
trap '[ -z "$vm" ] || kill "$vm" 2>/dev/null; [ -z "$follower" ] || kill "$follower" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
timeout --kill-after=10 "$timeout_s" "${qemu[@]}" </dev/null >"$results/.vm/qemu.log" 2>&1 &
vm=$!
# The command's output as it comes.
tail -n +1 -s 0.2 -f --pid="$vm" "$results/output.log" &
follower=$!
vm_status=0
wait "$vm" || vm_status=$?
vm=""
wait "$follower" || true
follower=""
elapsed_ms=$(($(now_ms) - started))
elapsed=$(printf '%d.%03d' $((elapsed_ms / 1000)) $((elapsed_ms % 1000)))

show_logs() {
    say "virtual machine log ($results/console.log):"
    sed 's/^/  | /' "$results/console.log" >&2 || true
    if [ -s "$results/.vm/qemu.log" ]; then
        say "QEMU said:"
        sed 's/^/  | /' "$results/.vm/qemu.log" >&2
    fi
}

if [ "$vm_status" = 124 ] || [ "$vm_status" = 137 ]; then
    show_logs
    say "timed out after ${timeout_s} s"
    exit 124
fi
if ! status=$(cat "$results/exit-status" 2>/dev/null) || ! [[ $status =~ ^[0-9]+$ ]]; then
    show_logs
    say "the virtual machine stopped (QEMU status $vm_status) without the command's status"
    exit 125
fi
if [ "$status" != 0 ]; then
    show_logs
fi
say "command exited with status $status after ${elapsed} s in the virtual machine (results: $results)"
exit "$status"
