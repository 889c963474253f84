# A ring wave: a growing ring and a circle of sparks running outwards.
end 45
emitter             # the ring
  texture wave_ring
  blend add
  capacity 1
  burst 1 0
  life 36 36
  speed 0 0
  size 8 90
  colour FFA0D0FF 0040A0FF
emitter             # sparks on the ring
  texture spark
  blend add
  capacity 72
  burst 72 0
  radius 3
  life 36 36
  speed 1.2 1.2
  size 4 2
  colour FF80C0FF 002060FF
