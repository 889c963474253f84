# 3-D sparks: shards thrown up in a cone, falling back and spinning, with a
# hit burst where they start.
end 90
emitter             # the shards
  texture spark
  model shard
  billboard
  blend add
  capacity 160
  rate 4
  duration 40
  life 30 45
  speed 0.8 1.6
  direction 0 1 0
  spread 35
  position 0 -10 0
  acceleration 0 -0.05 0
  drag 0.01
  size 4 1.5
  rotation 0 360
  spin -12 12
  colour FFFFE080 00FF6020
emitter             # the burst at the foot
  child hit_burst
  capacity 1
  position 0 -10 0
