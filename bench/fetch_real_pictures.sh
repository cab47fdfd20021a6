#!/usr/bin/env bash
# Fetches the benchmark's real pictures: photographs, artwork and screenshots that Debian packages
# ship as PNG. Each package is downloaded once with `apt-get download` into CACHE (nothing is
# installed) and unpacked with `dpkg -x`; the chosen files are copied into OUT with a category in
# their names, and OUT/pictures.txt lists them, one "category file" a line. Nothing here is
# committed: the pictures belong to their packages.
#
# Usage: fetch_real_pictures.sh CACHE OUT
# Without a package (no network, no package lists), its pictures are left out and the benchmark
# says so; the run goes on.
set -uo pipefail

cache=${1:?usage: fetch_real_pictures.sh CACHE OUT}
out=${2:?usage: fetch_real_pictures.sh CACHE OUT}

# package  category  path inside the package
pictures="
mate-backgrounds   artwork     usr/share/backgrounds/mate/abstract/Gulp.png
mate-backgrounds   artwork     usr/share/backgrounds/mate/desktop/Ubuntu-Mate-Cold-no-logo.png
mate-backgrounds   artwork     usr/share/backgrounds/mate/desktop/MATE-Stripes-Dark.png
mate-backgrounds   artwork     usr/share/backgrounds/mate/desktop/Stripes.png
mate-backgrounds   artwork     usr/share/backgrounds/mate/desktop/Float-into-MATE.png
desktop-base       artwork     usr/share/desktop-base/softwaves-theme/grub/grub-16x9.png
desktop-base       artwork     usr/share/plymouth/themes/emerald/logo+emerald.png
gimp-help-en       artwork     usr/share/gimp/2.0/help/en/images/gimp-splash.png
gimp-help-en       photograph  usr/share/gimp/2.0/help/en/images/filters/examples/enhance/high-pass-origin.png
gimp-help-en       photograph  usr/share/gimp/2.0/help/en/images/filters/examples/taj_orig.png
gimp-help-en       photograph  usr/share/gimp/2.0/help/en/images/filters/examples/enhance/noise-reduction-ex1.png
gimp-help-en       photograph  usr/share/gimp/2.0/help/en/images/toolbox/fuzzy-selection.png
gimp-help-en       screenshot  usr/share/gimp/2.0/help/en/images/using/single-window-mode.png
gimp-help-en       screenshot  usr/share/gimp/2.0/help/en/images/using/image-window-single.png
gimp-help-en       screenshot  usr/share/gimp/2.0/help/en/images/menus/image/color-management/assign-5.png
gimp-help-en       screenshot  usr/share/gimp/2.0/help/en/images/menus/image/color-management/enable-cm-gimp-built-in-perceptual-srgb-color-space-enabled-disabled.png
"

if [ -s "$out/pictures.txt" ] && [ "$(cat "$out/recipe.stamp" 2>/dev/null)" = "$(echo "$pictures" | md5sum)" ]; then
  exit 0
fi
mkdir -p "$cache" "$out"
rm -f "$out"/*.png "$out/pictures.txt"

fetch() {  # package -> unpacked folder in the cache, or nothing
  local package=$1 tree="$cache/$1"
  if [ ! -d "$tree" ]; then
    local deb
    deb=$(ls "$cache/${package}"_*.deb 2>/dev/null | head -1)
    if [ -z "$deb" ]; then
      ( cd "$cache" && apt-get download "$package" > /dev/null 2>&1 ) ||
        { [ "$(id -u)" -eq 0 ] && apt-get update -qq > /dev/null 2>&1 &&
          ( cd "$cache" && apt-get download "$package" > /dev/null 2>&1 ); } || return 1
      deb=$(ls "$cache/${package}"_*.deb 2>/dev/null | head -1)
    fi
    [ -n "$deb" ] || return 1
    mkdir -p "$tree.part" && dpkg -x "$deb" "$tree.part" && mv "$tree.part" "$tree" || return 1
  fi
  echo "$tree"
}

missing=0
while read -r package category path; do
  [ -n "$package" ] || continue
  if ! tree=$(fetch "$package"); then
    echo "real pictures: cannot fetch $package; its pictures are left out" >&2
    missing=1
    continue
  fi
  if [ ! -f "$tree/$path" ]; then
    echo "real pictures: $package holds no $path" >&2
    missing=1
    continue
  fi
  name="$category-$(basename "$path")"
  cp "$tree/$path" "$out/$name"
  echo "$category $name" >> "$out/pictures.txt"
done <<< "$pictures"
[ $missing -eq 0 ] && echo "$pictures" | md5sum > "$out/recipe.stamp"
echo "real pictures: $(wc -l < "$out/pictures.txt" 2>/dev/null || echo 0) in $out" >&2
exit 0
