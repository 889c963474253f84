# A ring wave: a growing ring and a circle of sparks running outwards, two
# waves 40 frames apart.
end 100
emitter             # the ring
  texture wave_ring
  blend add
  capacity 2
  burst 1 40
  duration 50
  life 45 45
  speed 0 0
  size 8 110
  colour FFA0D0FF 0040A0FF
emitter             # sparks on the ring
  texture spark
  blend add
  capacity 144
  burst 72 40
  duration 50
  radius 3
  life 45 45
  speed 1.2 1.2
  size 4 2
  colour FF80C0FF 002060FF
