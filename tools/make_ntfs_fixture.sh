#!/usr/bin/env bash
# Makes the small NTFS volume image that the volume-reader tests read, and the list of what is
# on it:
#   platform/testdata/ntfs/volume.img.gz    the image, gzip-compressed
#   platform/testdata/ntfs/volume-paths.txt one line per file or folder: "d|f FLAGS /path",
#                                           FLAGS "-" or any of "h" (hidden) and "s" (system)
# Run by hand as root (it mounts the image through FUSE); the outputs are committed, so the
# tests never mount anything. Needs mkntfs and ntfs-3g (Debian package ntfs-3g) and
# setfattr/getfattr (package attr).
#
# The image holds nested folders, an empty folder, long (255-unit) and Chinese names, names
# with blanks and characters Windows forbids, a file with an 8.3 alias, hidden and system
# files and a hidden folder, deleted files and a deleted folder, a file whose many named
# streams overflow its record into extension records, and about a thousand files. Those are
# written until the volume is full and then every second one is deleted, so the master file
# table grows in many separate pieces (a run list with jumps both ways) and is larger than one
# read buffer of the reader.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/platform/testdata/ntfs"
work="$(mktemp -d)"
img="$work/volume.img"
mnt="$work/mnt"
mounted=""
cleanup() {
    [ -n "$mounted" ] && umount "$mnt" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for tool in mkntfs ntfs-3g setfattr getfattr; do
    command -v "$tool" >/dev/null || { echo "make_ntfs_fixture.sh: $tool is missing" >&2; exit 1; }
done

# 8 MiB, 1 KiB clusters (so the table's growth is cut into small pieces), 1 KiB records.
truncate -s 8M "$img"
mkntfs -q -F -f -c 1024 -L fixture "$img" 2>/dev/null
mkdir "$mnt"
ntfs-3g "$img" "$mnt"
mounted=1

# File attribute bits through ntfs-3g's extended attribute (a big-endian 32-bit value).
set_attrib() { setfattr -n system.ntfs_attrib_be -v "$2" "$mnt/$1"; }

mkdir -p "$mnt/Docs/Reports/2024" "$mnt/Docs/Reports/Empty" "$mnt/Docs/Drafts"
echo "first quarter" > "$mnt/Docs/Reports/2024/q1 summary.txt"
echo "second quarter" > "$mnt/Docs/Reports/2024/q2 summary.txt"
echo "draft" > "$mnt/Docs/Drafts/plan.md"
echo "top" > "$mnt/readme.txt"

mkdir -p "$mnt/中文目录/子目录"
echo "中文" > "$mnt/中文目录/测试文件.txt"
echo "说明" > "$mnt/中文目录/子目录/说明 文档.md"

mkdir -p "$mnt/Long"
long255="$(printf 'n%.0s' $(seq 1 251)).txt"
long200="$(printf 'Long name %.0s' $(seq 1 19))end.dat"
: > "$mnt/Long/$long255"
: > "$mnt/Long/$long200"
: > "$mnt/Long/odd <name> with ? and *.txt"

mkdir -p "$mnt/Alias"
echo "alias" > "$mnt/Alias/Long File Name With Alias.txt"
setfattr -n system.ntfs_dos_name -v "LONGFI~1.TXT" "$mnt/Alias/Long File Name With Alias.txt"

mkdir -p "$mnt/Attrs/Hidden Folder"
echo "h" > "$mnt/Attrs/hidden.txt"
echo "s" > "$mnt/Attrs/system.dat"
echo "hs" > "$mnt/Attrs/hidden-system.bin"
echo "inside" > "$mnt/Attrs/Hidden Folder/inner.txt"
set_attrib "Attrs/hidden.txt" 0x00000022
set_attrib "Attrs/system.dat" 0x00000024
set_attrib "Attrs/hidden-system.bin" 0x00000026
set_attrib "Attrs/Hidden Folder" 0x00000012

mkdir -p "$mnt/Streams"
echo "base" > "$mnt/Streams/many streams.bin"
for n in $(seq 1 40); do
    setfattr -n "user.stream$n" -v "$(printf 'v%.0s' $(seq 1 60))" "$mnt/Streams/many streams.bin"
done

mkdir -p "$mnt/Deleted/Gone Folder"
echo "kept" > "$mnt/Deleted/keep.txt"
echo "gone" > "$mnt/Deleted/gone.txt"
echo "gone" > "$mnt/Deleted/Gone Folder/inner.txt"
rm "$mnt/Deleted/gone.txt"
rm -r "$mnt/Deleted/Gone Folder"

# Fill the volume with 4 KiB files, then delete every second one.
mkdir "$mnt/Fill"
filler="$work/filler"
head -c 4096 /dev/zero | tr '\0' 'x' > "$filler"
count=0
while cp "$filler" "$mnt/Fill/f$(printf '%04d' "$count")" 2>/dev/null; do count=$((count + 1)); done
rm -f "$mnt/Fill/f$(printf '%04d' "$count")"
for ((i = 0; i < count; i += 2)); do rm "$mnt/Fill/f$(printf '%04d' "$i")"; done

# The list, from a walk of the mounted tree.
list="$work/volume-paths.txt"
(
    cd "$mnt"
    find . -mindepth 1 -printf '%y\t%P\n' | LC_ALL=C sort -t $'\t' -k2 |
        while IFS=$'\t' read -r type path; do
            hex="$(getfattr -n system.ntfs_attrib_be -e hex "$path" 2>/dev/null |
                   sed -n 's/.*=0x//p')"
            value=$((16#${hex:-0}))
            flags=""
            (( value & 2 )) && flags+="h"
            (( value & 4 )) && flags+="s"
            [ "$type" = "d" ] || type="f"
            printf '%s %s /%s\n' "$type" "${flags:--}" "$path"
        done
) > "$list"

umount "$mnt"
mounted=""
mkdir -p "$out"
gzip -9 -n -c "$img" > "$out/volume.img.gz"
cp "$list" "$out/volume-paths.txt"
echo "make_ntfs_fixture.sh: $(wc -l < "$list") paths, $(stat -c %s "$out/volume.img.gz") bytes compressed"
