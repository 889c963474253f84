-- The scripted demo stage (stage_lua.xml): its flow, enemies and player.
--
-- StageFlow is the top object's exec hook: a frame counter that starts the
-- player, three waves of drones, clears the drones by their key and brings
-- the boss. Every name given to a CreateBullet function is a factory here:
-- the engine calls it once with the receiver and calls what it returns
-- every frame, with the new object current (GetThis()).

-- The screen and a margin past it; objects beyond it vanish.
local function leaveOffScreen(margin)
  SetPositionMinMax(-margin, -margin, 1024 + margin, 576 + margin)
  SetPositionPropertyAll(2)
end

-- The player: arrow keys move it, Z shoots. Bit 0 of a key word is the
-- current frame.
function Pilot(receiver)
  local cooldown = 0
  local started = false
  return function()
    if not started then
      started = true
      SetPositionMinMax(16, 16, 992, 544)
      SetPositionPropertyAll(0)  -- held at the edges
    end
    local dx, dy = 0, 0
    if GetKeyboardInput('KEY_LEFT') & 1 ~= 0 then dx = dx - 4 end
    if GetKeyboardInput('KEY_RIGHT') & 1 ~= 0 then dx = dx + 4 end
    if GetKeyboardInput('KEY_UP') & 1 ~= 0 then dy = dy - 4 end
    if GetKeyboardInput('KEY_DOWN') & 1 ~= 0 then dy = dy + 4 end
    SetVx(dx)
    SetVy(dy)
    if cooldown > 0 then
      cooldown = cooldown - 1
    elseif GetKeyboardInput('KEY_Z') & 1 ~= 0 then
      CreateBulletShot_ChildRev(0, -16, 'Shot', nil)
      cooldown = 6
    end
  end
end

function Shot(receiver)
  local started = false
  return function()
    if not started then
      started = true
      leaveOffScreen(16)
      SetSpeed(10)
    end
  end
end

-- A drone: comes down, turns towards the player, fires a fan from the
-- stage document, then speeds away downwards.
function Drone(index)
  local t = 0
  return function()
    t = t + 1
    if t == 1 then
      leaveOffScreen(64)
      SetDirection(180)
      SetSpeed(2)
    elseif t == 60 then
      ChangeDirectionAim(0, 30)
    elseif t == 90 then
      local me = GetThis()
      CreateBulletBulletBML(me:getCx(), me:getCy(), 'drone_fan', nil)
    elseif t == 150 then
      SetDirection(180)
      Accel(0, 3, 60)
    end
  end
end

-- The boss: stops near the top, gets four guards as its children, fires
-- rings; when its time is up (or its vital is gone) its guards take
-- revenge and it vanishes.
function Boss(receiver)
  local t = 0
  return function()
    t = t + 1
    if t == 1 then
      leaveOffScreen(128)
      SetVital(400)
      SetDirection(180)
      SetSpeed(2)
    elseif t == 60 then
      ChangeSpeed(0, 30)
    elseif t == 90 then
      for k = 0, 3 do
        CreateBulletEnemy_Child(-120 + k * 80, 50, 'Guard', k)
      end
    end
    if t > 90 and t % 45 == 0 then
      local me = GetThis()
      CreateBulletBulletBML(me:getCx(), me:getCy(), 'boss_ring', nil)
    end
    if t == 600 or GetVital() <= 0 then
      ChildRevenge()
      Vanish()
    end
  end
end

-- A guard follows the boss; in revenge it aims at the player and bursts.
function Guard(index)
  local t = 0
  return function()
    t = t + 1
    if t == 1 then
      SyncToParent()
      SetRevengeFunction('GuardRevenge', index)
      SetLocalVar('index', index)
    end
  end
end

function GuardRevenge(index)
  local t = 0
  return function()
    t = t + 1
    if t == 1 then
      ChangeDirectionAim(0, 1)
      SetSpeed(3)
      local me = GetThis()
      CreateBulletBulletBML(me:getCx(), me:getCy(), 'revenge_burst', nil)
    elseif t == 120 then
      Vanish()
    end
  end
end

-- The backdrop behind the stage, held by the top object: a checkered
-- floor grid turned under a camera looking down the stage, and a water
-- surface beyond it that mirrors the sky cube. The grid keeps one angle: a
-- rotation speed would turn only the mesh's own vertices, while the 3-D
-- layer keeps its last picture and its mesh buffers until something asks
-- for a redraw (SetReDrawNeeded) and a rebuild ("everytimerebuildvertex").
local function Backdrop()
  SetEye(0, 12, -24)
  SetLookAt(0, 0, 12)
  CreateMultiShapeMesh(0, 0, 0, 16, 16, 4, 4, 1)
  SetMeshTexture('demo_checker.bmp', 0)
  SetMeshEmissive(0, 255, 160, 160, 200)
  SetRotateMesh(0, 30, 0)
  CreateWaterMesh(0, 0, -0.5, 36, 120, 40, 0)
  SetWaterTexture(0, 'wave_ring.dds')
  SetEnvMapTexture(0, 'sky.dds')
  SetWaterMaterial(120, 160, 255, 8)
  SetWaterLightDirection(0, -1, 1)
end

-- The timeline of the stage.
function StageFlow(receiver)
  local frame = 0
  return function()
    frame = frame + 1
    if frame == 1 then
      Backdrop()
      CreateBulletPlayer(512, 480, 'Pilot', nil)
    elseif frame == 60 or frame == 180 or frame == 300 then
      for i = 0, 4 do
        CreateBulletEnemy(160 + i * 176, -20, 'Drone', i)
      end
    elseif frame == 480 then
      TargetVanish('Drone')
    elseif frame == 540 then
      CreateBulletEnemy(512, -40, 'Boss', nil)
    end
  end
end
