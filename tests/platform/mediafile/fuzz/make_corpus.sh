#!/usr/bin/env bash
# Writes the seed corpus of the WAVE fuzz target: short sox-made files of
# every WAVE encoding sox writes (each under 4 KB), plus streaming-writer
# headers with a RIFF size of 0 and 0xFFFFFFFF. Run from anywhere; the files
# land in corpus/ beside this script.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus"
mkdir -p "$out"
write_wave() { # name, channels, frames, sox encoding options
    sox -r 8000 -c "$2" -n $4 "$out/$1.wav" synth "$3s" sine 440 sine 660 triangle 300 gain -1
}
write_wave pcm8-mono 1 300 "-e unsigned -b 8"
write_wave pcm16-stereo 2 300 "-e signed -b 16"
write_wave pcm24-stereo 2 200 "-e signed -b 24"
write_wave pcm32-mono 1 300 "-e signed -b 32"
write_wave pcm16-6ch 6 100 "-e signed -b 16"
write_wave float32-stereo 2 200 "-e floating-point -b 32"
write_wave float64-mono 1 200 "-e floating-point -b 64"
write_wave ulaw-stereo 2 500 "-e u-law"
write_wave alaw-mono 1 500 "-e a-law"
write_wave ima-mono 1 1500 "-e ima-adpcm"
write_wave ima-stereo 2 700 "-e ima-adpcm"
write_wave msadpcm-mono 1 1500 "-e ms-adpcm"
write_wave msadpcm-stereo 2 700 "-e ms-adpcm"
# Streaming writers leave the RIFF size 0 or 0xFFFFFFFF.
for size in 00000000 ffffffff; do
    f="$out/riffsize-$size.wav"
    cp "$out/pcm16-stereo.wav" "$f"
    printf "\\x${size:0:2}\\x${size:2:2}\\x${size:4:2}\\x${size:6:2}" | dd of="$f" bs=1 seek=4 conv=notrunc status=none
done
ls -l "$out"
