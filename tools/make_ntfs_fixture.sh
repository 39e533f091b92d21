#!/usr/bin/env bash
# Makes the small NTFS volume image that the volume-reader tests read, and the list of what is
# on it:
#   platform/testdata/ntfs/volume.img.gz    the image, gzip-compressed
#   platform/testdata/ntfs/volume-paths.txt one line per file or folder: "d|f FLAGS /path",
#                                           FLAGS "-" or any of "h" (hidden) and "s" (system)
#   platform/testdata/ntfs/volume-stat.txt  what stat shows through the mount, one line per
#                                           path: "SIZE SECONDS.FRACTION TYPE /path", TYPE as
#                                           find's %y (f, d, l)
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
# read buffer of the reader. For the sizes and times: a file with two hard links, sparse files,
# compressed files, a file so fragmented that its data runs move to extension records under an
# attribute list, symbolic links, an empty file,
# and a time before 1970 (whole seconds: the mount shows a fraction of one wrongly) and one with
# a fraction of a second.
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

# Sizes and times. The hard link's second name is not a second entry of the table (one record,
# two names); both names show the same size and time.
mkdir -p "$mnt/Sizes/Compressed" "$mnt/Links"
echo "linked twice" > "$mnt/Links/original.txt"
ln "$mnt/Links/original.txt" "$mnt/Links/second name.txt"
ln -s original.txt "$mnt/Links/symlink"
# Its data (the target in UTF-16) is too long to stay in the record.
ln -s "/a/target/outside/the/volume/$(printf 'x%.0s' $(seq 1 1000))" "$mnt/Links/long symlink"
truncate -s 3M "$mnt/Sizes/sparse-hole-only.bin"
printf 'tail' | dd of="$mnt/Sizes/sparse-data-at-end.bin" bs=1 seek=2000000 conv=notrunc \
    2>/dev/null
: > "$mnt/Sizes/empty.txt"
printf 'r%.0s' $(seq 1 300) > "$mnt/Sizes/resident.txt"
set_attrib "Sizes/Compressed" 0x00000810
head -c 200000 /dev/zero | tr '\0' 'c' > "$mnt/Sizes/Compressed/compressible.txt"
printf 'small' > "$mnt/Sizes/Compressed/tiny.txt"
# A kilobyte of data after every kilobyte of hole: hundreds of runs, too many for the file's
# record, so they continue in extension records under an attribute list.
piece="$work/piece"
head -c 1024 /dev/zero | tr '\0' 'g' > "$piece"
for ((i = 0; i < 300; i++)); do
    dd if="$piece" of="$mnt/Sizes/fragmented.bin" bs=1024 seek=$((2 * i + 1)) conv=notrunc \
        status=none
done
touch -m -d '1965-03-04 05:06:07 UTC' "$mnt/Sizes/resident.txt"
touch -m -d '2099-12-31 23:59:59.9999999 UTC' "$mnt/Sizes/empty.txt"
touch -m -d '1980-01-01 00:00:00 UTC' "$mnt/Sizes"

# The list, from a walk of the mounted tree. A file with several hard links is one entry of the
# table, under the name that comes first (all names here are ASCII, so byte order is the order of
# UTF-16 units the reader uses); its other names are left out.
list="$work/volume-paths.txt"
(
    cd "$mnt"
    find . -mindepth 1 -printf '%y\t%i\t%n\t%P\n' | LC_ALL=C sort -t $'\t' -k4 |
        awk -F'\t' '$1 != "d" && $3 > 1 && seen[$2]++ { next } { print $1 "\t" $4 }' |
        while IFS=$'\t' read -r type path; do
            hex="$(getfattr -h -n system.ntfs_attrib_be -e hex "$path" 2>/dev/null |
                   sed -n 's/.*=0x//p')"
            value=$((16#${hex:-0}))
            flags=""
            (( value & 2 )) && flags+="h"
            (( value & 4 )) && flags+="s"
            [ "$type" = "d" ] || type="f"
            printf '%s %s /%s\n' "$type" "${flags:--}" "$path"
        done
) > "$list"

stat_list="$work/volume-stat.txt"
(cd "$mnt" && find . -mindepth 1 -printf '%s %T@ %y /%P\n' | LC_ALL=C sort -k4) > "$stat_list"

umount "$mnt"
mounted=""
mkdir -p "$out"
gzip -9 -n -c "$img" > "$out/volume.img.gz"
cp "$list" "$out/volume-paths.txt"
cp "$stat_list" "$out/volume-stat.txt"
echo "make_ntfs_fixture.sh: $(wc -l < "$list") paths, $(stat -c %s "$out/volume.img.gz") bytes compressed"
