# A hit: a flash and a burst of sparks flying out and fading.
end 60
emitter             # the flash
  texture2 glow
  blend add
  capacity 1
  burst 1 0
  life 14 14
  speed 0 0
  size 12 40
  colour FFFFFFFF 00FFE0A0
emitter             # the sparks
  texture spark
  blend add
  stretch
  capacity 48
  burst 48 0
  life 20 34
  speed 0.5 1.4
  direction 0 1 0
  spread 180
  drag 0.04
  size 5 1
  colour FFFFF0A0 00FF4000
