#!/usr/bin/env bash
# Measures the index build of an NTFS volume mounted through ntfs-3g, as a user's NTFS data disk
# is, against find over the same mount, and checks that every record's size and modification
# time equal what find prints. The build reads the volume's master file table from the loop
# device (it runs as root), so it needs no stat per entry through the mount.
#
#   bench/ntfs_compare.sh
#
# Environment: BUILD_DIR (default build/release-bench, configured and built as Release when the
# harness is missing), RUNS (default 5), ENTRIES (files and folders to make, default 50000),
# VOLUME_MB (size of the volume, default 1024).
#
# Needs root (a loop device, a mount, reading the device), losetup, and mkntfs and ntfs-3g
# (Debian package ntfs-3g). Without them it says why and skips the row (exit status 0).
#
# Row:
#   build of the mounted volume: tolvane-index build MOUNT (table read, records, save)
#     vs  find MOUNT -xdev -printf '%s %T@ %p\n'   target: at most 0.1
#   and the count of records whose size (files) or time differs from find's; a time counts as
#   equal within 2 seconds (the record keeps whole seconds once read back from its date).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
entries="${ENTRIES:-50000}"
volume_mb="${VOLUME_MB:-1024}"

skip() {
    echo "ntfs_compare.sh: NTFS row skipped: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root (a loop device, a mount, reading the device)"
for tool in mkntfs ntfs-3g losetup; do
    command -v "$tool" > /dev/null || skip "$tool is missing (mkntfs and ntfs-3g: package ntfs-3g)"
done

source "$root/bench/measure.sh"

work="$(mktemp -d)"
mnt="$work/mnt"
device=""
cleanup() {
    mountpoint -q "$mnt" 2> /dev/null && umount "$mnt"
    [ -n "$device" ] && losetup -d "$device"
    rm -rf "$work"
}
trap cleanup EXIT

truncate -s "${volume_mb}M" "$work/volume.img"
mkntfs -q -F -f -L bench "$work/volume.img" > /dev/null 2>&1 || skip "mkntfs failed"
device="$(losetup -f --show "$work/volume.img" 2> /dev/null)" || skip "no loop device to attach"
mkdir "$mnt"
ntfs-3g "$device" "$mnt" 2> /dev/null || skip "ntfs-3g cannot mount $device"

# The tree: folders of 100 entries under 50 top folders, files of sizes from empty through
# resident to a few clusters, with a sparse file, a hard link and a compressed folder now and
# then. Files are made with shell built-ins, so making 50,000 takes seconds.
echo "Making $entries entries on a ${volume_mb} MiB NTFS volume ..." >&2
made=0
folder=0
while [ "$made" -lt "$entries" ]; do
    top="$mnt/top$(( folder % 50 ))"
    dir="$top/folder $folder"
    mkdir -p "$dir"
    made=$(( made + 1 + (folder < 50) ))
    for ((i = 0; i < 99 && made < entries; i++, made++)); do
        n=$(( folder * 100 + i ))
        file="$dir/file-$n.dat"
        printf '%*s' $(( n * 37 % 9000 )) '' > "$file"
    done
    if (( folder % 20 == 0 )); then
        truncate -s 64M "$dir/sparse.bin"
        ln "$dir/file-$(( folder * 100 )).dat" "$dir/hard link.dat"
        made=$(( made + 2 ))
    fi
    folder=$(( folder + 1 ))
done
if command -v setfattr > /dev/null; then
    mkdir "$mnt/compressed"
    setfattr -n system.ntfs_attrib_be -v 0x00000810 "$mnt/compressed"
    for ((i = 0; i < 100; i++)); do printf '%*s' $(( i * 1000 )) '' > "$mnt/compressed/c$i.txt"; done
fi
# Everything onto the device: the table is read from there, not from the mount's cache.
umount "$mnt"
ntfs-3g "$device" "$mnt"

find_listing() { find "$mnt" -xdev -printf '%s %T@ %p\n'; }

echo "Measuring, $runs runs each ..." >&2
ours_runs=$(walls "$harness" build "$mnt" --db "$work/ntfs.db")
peer_runs=$(walls find_listing)
ours=$(median <<< "$ours_runs")
peer=$(median <<< "$peer_runs")
"$harness" build "$mnt" --db "$work/ntfs.db" > /dev/null 2>&1

# Every record against find's line for its path: sizes of files, and times.
"$harness" dump --db "$work/ntfs.db" > "$work/records.txt"
find "$mnt" -xdev -printf '%s\t%T@\t%p\n' > "$work/find.txt"
read -r records listed differing unlisted < <(awk -F'\t' '
    NR == FNR { size[$3] = $1; time[$3] = $2; next }
    {
        ++records
        if (!($1 in size)) { ++differing; next }
        seen[$1] = 1
        t = time[$1]; whole = int(t); if (whole > t) --whole
        d = $6 - whole
        if ($6 == "" || d > 2 || d < -2 || ($2 != 127 && $3 != size[$1])) ++differing
    }
    END {
        for (p in size) { ++listed; if (!(p in seen)) ++unlisted }
        print records + 0, listed + 0, differing + 0, unlisted + 0
    }' "$work/find.txt" "$work/records.txt")

ratio=$(ratio "$ours" "$peer" 3)
verdict=$(awk -v r="$ratio" -v d="$differing" 'BEGIN {print (r <= 0.1 && d == 0) ? "met" : "missed"}')
echo
echo "| measure | ours | peer | ours / peer | target | |"
echo "|---|---|---|---|---|---|"
echo "| build of an NTFS volume mounted through ntfs-3g ($records records, $differing with a size or time unlike find's; find lists $listed paths, $unlisted of them second names of hard-linked files) | $(fmt "$ours") ms | find: $(fmt "$peer") ms | $ratio | <= 0.1 | $verdict |"
# On a busy machine the medians stretch the build (it computes) more than find (it mostly waits
# for the file system); the fastest runs show both sides with the machine to themselves.
ours_best=$(fastest <<< "$ours_runs")
peer_best=$(fastest <<< "$peer_runs")
echo
echo "fastest of $runs runs: ours $(fmt "$ours_best") ms, find $(fmt "$peer_best") ms, ratio $(ratio "$ours_best" "$peer_best" 3)"
