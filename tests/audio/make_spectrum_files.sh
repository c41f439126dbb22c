#!/usr/bin/env bash
# Makes the spectrum's test files in $1 from synthesized audio, 6 s at
# 44.1 kHz stereo each:
#   genuine.mp3     wideband noise and a sweep, lame -b 320
#   transcode.mp3   the same encoded at 128 kbit/s, decoded, encoded at 320
#   lowpassed.mp3   the same through a one-pole lowpass at 13 kHz, lame -b 320
#   quiet_top.mp3   tones under 2 kHz over faint noise, lame -b 320
#   resampled.mp3   the wideband source resampled to 32 kHz, lame -b 320
# Needs sox, lame and ffmpeg.
set -euo pipefail
out=${1:?usage: make_probe_files.sh DIR}
mkdir -p "$out"
cd "$out"
sox -R -m "|sox -R -n -r 44100 -c 2 -b 16 -p synth 6 pinknoise tremolo 0.5 60 vol 0.5" \
          "|sox -R -n -r 44100 -c 2 -b 16 -p synth 6 sine 100-18000 vol 0.2" -b 16 wideband.wav
sox -R wideband.wav lowpassed.wav lowpass -1 13000
sox -R -m "|sox -R -n -r 44100 -c 2 -b 16 -p synth 6 sine 220 sine 330 vol 0.3" \
          "|sox -R -n -r 44100 -c 2 -b 16 -p synth 6 sine 880 sine 1760 vol 0.2" \
          "|sox -R -n -r 44100 -c 2 -b 16 -p synth 6 whitenoise vol 0.0005" -b 16 quiet_top.wav
lame --quiet -b 320 wideband.wav genuine.mp3
lame --quiet -b 128 wideband.wav first_128.mp3
ffmpeg -v quiet -y -i first_128.mp3 -f wav - | lame --quiet -b 320 - transcode.mp3
lame --quiet -b 320 lowpassed.wav lowpassed.mp3
lame --quiet -b 320 quiet_top.wav quiet_top.mp3
lame --quiet -b 320 --resample 32 wideband.wav resampled.mp3
rm -f wideband.wav lowpassed.wav quiet_top.wav first_128.mp3
