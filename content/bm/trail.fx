# A trail: a point circling for 90 frames, leaving fading dots and a few
# falling streaks.
end 120
emitter             # the trail
  texture spark
  blend add
  capacity 96
  rate 3
  duration 90
  orbit 22 5
  life 24 24
  speed 0 0
  size 6 0.5
  colour FFFFC060 00FF3000
emitter             # streaks shaken off
  texture spark
  blend alpha
  stretch
  capacity 32
  rate 0.5
  duration 90
  orbit 22 5
  life 30 40
  speed 0.1 0.3
  spread 180
  acceleration 0 -0.03 0
  size 2 1
  colour FFFFFFFF 00FFA040
