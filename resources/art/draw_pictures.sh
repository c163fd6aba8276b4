#!/bin/sh
# Draw the pictures that carry typeset lettering, with ImageMagick 6 and the
# URW base-35 fonts (Debian packages imagemagick and fonts-urw-base35):
#
#   ../glyphs/nagygomb.png      109 x 37  list lines and "WIPE" over "OUT"
#   ../glyphs/SpeedButton1.png   19 x 71  B, A, C, K stacked, magenta on peach
#   ../pictures/banner.png      417 x 201 the About window's banner
#   ../pictures/caption.png      48 x 48  the main window's caption icon
#
# and each again at twice the size for high-density screens, as NAME@2x.png
# (Qt picks it where a screen has two device pixels to the point): the same
# drawing with every length doubled, the lettering set at twice the point
# size rather than scaled, so it stays sharp.
#
# All are 24-bit RGB without transparency.  In the two glyphs the
# bottom-left pixel keeps the background colour, which the button treats as
# transparent.  The PNGs are committed, so a build never runs this script.
#
# Usage: sh draw_pictures.sh
set -eu

here=$(cd "$(dirname "$0")" && pwd)
glyphs=$here/../glyphs
pictures=$here/../pictures
fonts=${URW_FONTS:-/usr/share/fonts/opentype/urw-base35}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$glyphs" "$pictures"

# The pictures are drawn once at each scale K (1 and 2); S and SC scale a
# length and the centre of a pixel column or row.
k=1
s() { echo $(($1 * k)); }
sc() { echo $(($1 * k + k / 2)); }

# Write a 24-bit PNG without time stamps, so that a rerun gives the same bytes.
save24() {
  convert "$1" -alpha off -strip -define png:exclude-chunks=date,time PNG24:"$2"
}

# place CANVAS WORD FONT POINTSIZE COLOUR CENTRE_X CAP_TOP
# Typesets WORD and lays it on CANVAS (in place), its ink centred on column
# CENTRE_X and the top of its capitals (the top of an H) on row CAP_TOP, so
# that words of one font and size share their baseline whatever their letters.
place() {
  canvas=$1 word=$2 font=$3 size=$4 colour=$5 centre=$6 top=$7
  convert -background none -fill "$colour" -font "$fonts/$font.otf" \
    -pointsize "$size" label:H "$work/ref.png"
  convert -background none -fill "$colour" -font "$fonts/$font.otf" \
    -pointsize "$size" label:"$word" "$work/word.png"
  ref_top=$(convert "$work/ref.png" -format '%[fx:page.y]' -trim info:)
  ink_x=$(convert "$work/word.png" -format '%[fx:page.x]' -trim info:)
  ink_w=$(convert "$work/word.png" -format '%[fx:w]' -trim info:)
  x=$((centre - ink_x - ink_w / 2))
  y=$((top - ref_top))
  convert "$canvas" "$work/word.png" -geometry "+$x+$y" -composite "$canvas"
}

window='rgb(64,0,0)'
orange='rgb(255,204,102)'
red_line='rgb(248,0,0)'
red_text='rgb(255,0,0)'
peach='rgb(255,204,153)'
magenta='rgb(255,85,212)'
navy='rgb(0,0,128)'

# --- The glyphs at scale K, into NAME$suffix.png.
draw_glyphs() {
# --- nagygomb: eleven red lines at the left, every third row from row 3, 32
# pixels long; in the lowest six the right-hand part is orange, 5 pixels
# longer in each lower line, so the orange makes a diagonal.  At the right
# "WIPE" over "OUT" in red serif capitals.
# lines LEFT RIGHT Y: the drawing of a line one pixel high from column LEFT
# to column RIGHT, K device rows high and wide at scale K.
lines() {
  r=0
  while [ $r -lt $k ]; do
    printf ' line %d,%d %d,%d' "$(s "$1")" $(($(s "$3") + r)) $(($(s "$2") + k - 1)) $(($(s "$3") + r))
    r=$((r + 1))
  done
}
draw=""
i=0
while [ $i -lt 11 ]; do
  y=$((3 + 3 * i))
  draw="$draw$(lines 1 32 $y)"
  i=$((i + 1))
done
convert -size "$(s 109)x$(s 37)" "xc:$window" +antialias -fill "$red_line" -stroke none \
  -draw "${draw# }" "$work/nagygomb.png"
draw=""
i=5
while [ $i -lt 11 ]; do
  y=$((3 + 3 * i))
  draw="$draw$(lines $((33 - 5 * (i - 4))) 32 $y)"
  i=$((i + 1))
done
convert "$work/nagygomb.png" +antialias -fill "$orange" -stroke none \
  -draw "${draw# }" "$work/nagygomb.png"
place "$work/nagygomb.png" WIPE C059-Bold "$(s 21)" "$red_text" "$(sc 72)" "$(s 2)"
place "$work/nagygomb.png" OUT C059-Bold "$(s 21)" "$red_text" "$(sc 72)" "$(s 20)"
save24 "$work/nagygomb.png" "$glyphs/nagygomb$suffix.png"

# --- SpeedButton1: B, A, C and K one under another, read from the top.
convert -size "$(s 19)x$(s 71)" "xc:$peach" "$work/back.png"
row=3
for letter in B A C K; do
  place "$work/back.png" "$letter" C059-Bold "$(s 21)" "$magenta" "$(sc 9)" "$(s $row)"
  row=$((row + 17))
done
save24 "$work/back.png" "$glyphs/SpeedButton1$suffix.png"
}

# --- The emblem, shared by the banner and the caption icon: a red sphere
# carrying a raised white X, set in a bevelled steel-blue ring, with a drop
# shadow.  Drawn at 480 pixels on a 520-pixel transparent square, then
# scaled down where it is used.
S=480
disc() {  # disc RADIUS OUTPUT: a white disc on black, centred in the square
  convert -size ${S}x$S xc:black -fill white -draw "circle 240,240 240,$((240 - $1))" "$2"
}
disc 224 "$work/ring_mask.png"
convert -size ${S}x$S xc:black -fill white -draw "circle 240,240 240,16" \
  -fill black -draw "circle 240,240 240,66" -blur 0x14 -shade 135x30 -auto-level \
  "$work/ring_light.png"
convert -size ${S}x$S -define gradient:angle=135 gradient:'#e8eef8'-'#2a3f6a' \
  "$work/ring_light.png" -compose Overlay -composite \
  "$work/ring_mask.png" -alpha off -compose CopyOpacity -composite "$work/ring.png"

disc 170 "$work/sphere_mask.png"
convert -size 720x720 radial-gradient:'#ff5a44'-'#880000' -crop ${S}x$S+210+230 +repage \
  "$work/sphere_mask.png" -alpha off -compose CopyOpacity -composite "$work/sphere.png"
convert -size ${S}x$S xc:none -fill none -stroke 'rgba(20,0,0,0.7)' -strokewidth 8 \
  -draw "circle 240,240 240,66" -blur 0x2 "$work/groove.png"

convert -size ${S}x$S xc:black -stroke white -strokewidth 64 \
  -draw "stroke-linecap round line 172,172 308,308 line 308,172 172,308" "$work/x_mask.png"
convert "$work/x_mask.png" -blur 0x6 -shade 135x40 -auto-level "$work/x_light.png"
convert -size ${S}x$S xc:'#f4f4f4' "$work/x_light.png" -compose Overlay -composite \
  "$work/x_mask.png" -alpha off -compose CopyOpacity -composite "$work/x.png"
convert "$work/x_mask.png" -blur 0x8 -background black -alpha shape \
  -channel A -evaluate multiply 0.5 +channel "$work/x_shadow0.png"
convert -size ${S}x$S xc:none "$work/x_shadow0.png" -geometry +6+10 -composite "$work/x_shadow.png"

convert -size ${S}x$S xc:black -fill white -draw "ellipse 240,150 120,72 0,360" \
  -alpha copy "$work/gloss_mask.png"
convert -size ${S}x$S xc:none \
  -size ${S}x150 gradient:'rgba(255,255,255,0.85)'-'rgba(255,255,255,0)' -geometry +0+78 -composite \
  "$work/gloss_mask.png" -compose DstIn -composite "$work/gloss.png"

convert "$work/ring_mask.png" -blur 0x12 -background black -alpha shape \
  -channel A -evaluate multiply 0.45 +channel "$work/shadow0.png"
convert -size 520x520 xc:none "$work/shadow0.png" -geometry +12+18 -composite \
  "$work/ring.png" -composite "$work/sphere.png" -composite "$work/groove.png" -composite \
  "$work/x_shadow.png" -composite "$work/x.png" -composite "$work/gloss.png" -composite \
  "$work/emblem.png"

# --- The banner and the caption icon at scale K, into NAME$suffix.png.
draw_pictures() {
# --- banner: on peach, a blue ribbon sweeping across the upper left towards
# the emblem at the right; navy italic text over the lower half.
W=$(s 417)
H=$(s 201)
ribbon="M -10,30 C 50,-6 130,4 190,34 S 290,62 340,40 L 340,84 C 290,104 230,96 180,74 S 50,28 -10,52 Z"
if [ $k != 1 ]; then
  ribbon=$(echo "$ribbon" | awk -v k=$k '{
    for (i = 1; i <= NF; i++) if ($i ~ /^-?[0-9]+,-?[0-9]+$/) { split($i, p, ","); $i = p[1] * k "," p[2] * k }
    print }')
fi
convert -size ${W}x$H xc:black -fill white -draw "path '$ribbon'" "$work/rib_mask.png"
convert "$work/rib_mask.png" -blur "0x$(s 4)" -shade 120x40 -auto-level "$work/rib_light.png"
convert -size ${W}x$H -define gradient:angle=90 gradient:'#9fe0ff'-'#1c3c96' \
  "$work/rib_light.png" -compose Overlay -composite \
  "$work/rib_mask.png" -alpha off -compose CopyOpacity -composite "$work/rib.png"
convert "$work/rib_mask.png" -blur "0x$(s 5)" -background black -alpha shape \
  -channel A -evaluate multiply 0.35 +channel "$work/rib_sh0.png"
convert "$work/emblem.png" -resize "$(s 136)x$(s 136)" "$work/emblem_banner.png"
paragraph="Quarn deletes your files securely, after the DoD 5220.22-M method \
of the United States Department of Defense: every file is renamed again and again, \
filled with random content, then filled with one base pattern and at last with its \
complement, before it is removed for good."
# Larger sizes break the lines where the first size does: the lettering,
# hinted differently, would fit other words on a line.
if [ $k != 1 ]; then
  paragraph="Quarn deletes your files securely, after the DoD 5220.22-M method of
the United States Department of Defense: every file is renamed again
and again, filled with random content, then filled with one base pattern
and at last with its complement, before it is removed for good."
fi
convert -background none -fill "$navy" -font "$fonts/NimbusRoman-Italic.otf" -pointsize "$(s 13)" \
  -size "$(s 395)x" caption:"$paragraph" "$work/paragraph.png"
convert -size ${W}x$H "xc:$peach" \
  "$work/rib_sh0.png" -geometry "+$(s 4)+$(s 7)" -composite \
  "$work/rib.png" -geometry +0+0 -composite \
  "$work/emblem_banner.png" -geometry "+$(s 272)+$(s 2)" -composite \
  -fill "$navy" -font "$fonts/NimbusRoman-BoldItalic.otf" -pointsize "$(s 22)" \
  -annotate "+$(s 12)+$(s 124)" "Quarn – the secure file eraser" \
  "$work/paragraph.png" -geometry "+$(s 12)+$(s 136)" -composite \
  "$work/banner.png"
save24 "$work/banner.png" "$pictures/banner$suffix.png"

# --- caption icon: the emblem over the word "Quarn" on a white ground.
sharpen=$(awk -v k=$k 'BEGIN { print 0.6 * k }')
convert "$work/emblem.png" -resize "$(s 35)x$(s 35)" -unsharp "0x$sharpen" "$work/emblem_caption.png"
convert -size "$(s 48)x$(s 48)" xc:white "$work/emblem_caption.png" -geometry "+$(s 7)+0" -composite \
  -fill "$navy" -font "$fonts/NimbusSans-Bold.otf" -pointsize "$(s 12)" -gravity south \
  -annotate "+0+$(s 1)" "Quarn" "$work/caption.png"
save24 "$work/caption.png" "$pictures/caption$suffix.png"
}

for k in 1 2; do
  suffix=
  [ $k = 1 ] || suffix=@${k}x
  draw_glyphs
  draw_pictures
done
