# A hit: a flash and a burst of sparks flying out and fading, twice.
end 100
emitter             # the flash
  texture2 glow
  blend add
  capacity 1
  burst 1 35
  duration 40
  life 14 14
  speed 0 0
  size 12 40
  colour FFFFFFFF 00FFE0A0
emitter             # the sparks
  texture spark
  blend add
  stretch
  capacity 96
  burst 48 35
  duration 40
  life 30 55
  speed 0.5 1.4
  direction 0 1 0
  spread 180
  drag 0.04
  size 5 1
  colour FFFFF0A0 00FF4000
