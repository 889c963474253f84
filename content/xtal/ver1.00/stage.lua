-- The scripted demo stage (stage_lua.xml), stage 2: its flow and enemies.
-- The pilot is stage 1's (PilotFlight, pilot.lua); ShowImage, Burst,
-- FrameHook and the pilot's state come from there too.
--
-- StageFlow is the hook of the document's "flow" object: a frame counter
-- that builds the backdrop, starts three waves of drones, clears the
-- drones by their key and brings the boss. Every name given to a
-- CreateBullet function is a factory here: the engine calls it once with
-- the receiver and calls what it returns every frame, with the new object
-- current (GetThis()).
--
-- The document's global "level" is the difficulty (0 Normal, 1 Hard,
-- 2 Expert): more drones, tougher and faster enemies with each. The boss's
-- defeat sets "bossdown", which ends the stage.

local function level()
  return GetGlobalVar("level")
end

-- The screen and a margin past it; objects beyond it vanish.
local function leaveOffScreen(margin)
  SetPositionMinMax(-margin, -margin, 1024 + margin, 576 + margin)
  SetPositionPropertyAll(2)
end

-- An enemy's look and body: the enemy image tinted (r, g, b), `size`
-- pixels, hit within `radius`, `vital` points of damage; it flashes when
-- hit and bursts (with its points) at its defeat.
local function enemyBody(size, radius, vital, r, g, b)
  ShowImage("enemy.bmp", 32, 32, size, size, 30)
  SetColor(255, r, g, b)
  SetCollisionCircle(0, 0, radius)
  SetVital(vital)
  SetDamageBML("flash", 0)
end

-- A drone: comes down, turns towards the player, fires a fan from the
-- stage document, then speeds away downwards.
function Drone(index)
  return FrameHook(function(t)
    if t == 1 then
      leaveOffScreen(64)
      enemyBody(40, 16, 6 + 2 * level(), 255, 255, 255)
      SetRevengeBML("dronedown", 0)
      SetDirection(180)
      SetSpeed(2 + 0.5 * level())
    elseif t == 60 then
      ChangeDirectionAim(0, 30)
    elseif t == 90 then
      local me = GetThis()
      CreateBulletBulletBML(me:getCx(), me:getCy(), 'drone_fan', nil)
    elseif t == 150 then
      SetDirection(180)
      Accel(0, 3, 60)
    end
  end)
end

-- The boss: comes down to near the top, gets four guards as its
-- children and fires rings for as long as it lives.
function Boss(receiver)
  return FrameHook(function(t)
    if t == 1 then
      leaveOffScreen(128)
      enemyBody(96, 40, 300 + 100 * level(), 255, 150, 140)
      SetRevengeFunction('BossDown', nil)
      SetDirection(180)
      SetSpeed(2)
    elseif t == 60 then
      ChangeSpeed(0, 30)
    elseif t == 90 then
      for k = 0, 3 do
        CreateBulletEnemy_Child(-120 + k * 80, 50, 'Guard', k)
      end
    end
    if t > 90 and t % (45 - 10 * level()) == 0 then
      local me = GetThis()
      CreateBulletBulletBML(me:getCx(), me:getCy(), 'boss_ring', nil)
    end
  end)
end

-- The boss is down: it bursts with the defeat sound and the explosion
-- blur, its guards take revenge, and the stage is cleared.
function BossDown(_)
  return FrameHook(function(t)
    if t == 1 then
      local me = GetThis()
      DebugPrintln("stage 2 boss down")
      PlaySoundSE("defeat")
      CreateBulletObject(me:getCx(), me:getCy(), "Burst", "hit_burst")
      SetGlobalVar("blurx", me:getCx())
      SetGlobalVar("blury", me:getCy())
      SetGlobalVar("blurpower", 8)
      SetGlobalVar("bossdown", 1)
      ChildRevenge()
      SetVisible(0)
    elseif t <= 32 then
      SetGlobalVar("blurpower", 8 * (32 - t) / 32)
    else
      Vanish()
    end
  end)
end

-- A guard follows the boss; in revenge it aims at the player and bursts.
function Guard(index)
  return FrameHook(function(t)
    if t == 1 then
      SyncToParent()
      enemyBody(32, 12, 10 + 4 * level(), 255, 230, 120)
      SetRevengeFunction('GuardRevenge', index)
      SetLocalVar('index', index)
    end
  end)
end

function GuardRevenge(index)
  return FrameHook(function(t)
    if t == 1 then
      ChangeDirectionAim(0, 1)
      SetSpeed(3)
      local me = GetThis()
      CreateBulletBulletBML(me:getCx(), me:getCy(), 'revenge_burst', nil)
    elseif t == 120 then
      Vanish()
    end
  end)
end

-- The backdrop: a night sea under a blue fog. The camera looks over a
-- water surface that mirrors the sky cube, with rain rings on it; the fog
-- closes in over the first ten seconds. The camera is set whole, up vector
-- included, so that the sea looks the same whichever scene came before.
local function Backdrop()
  SetEye(0, 9, -22)
  SetLookAt(0, 0, 16)
  SetUpVec(0, 0, 1)
  SetFog(20, 90, 10, 24, 48)
  EnableFog()
  ChangeFog(14, 70, 16, 30, 64, 600)
  CreateWaterMesh(0, 0, -0.5, 14, 120, 90, 0)
  SetWaterTexture(0, 'wave_ring.dds')
  SetEnvMapTexture(0, 'sky.dds')
  SetWaterMaterial(40, 90, 160, 8)
  SetWaterLightDirection(0, -1, 1)
end

-- The timeline of the stage: three waves of five drones (seven from Hard
-- on), the drones cleared, then the boss.
function StageFlow(receiver)
  return FrameHook(function(frame)
    if frame == 1 then
      Backdrop()
    elseif frame == 60 or frame == 180 or frame == 300 then
      local count = level() >= 1 and 7 or 5
      local step = 880 / (count - 1)
      for i = 0, count - 1 do
        CreateBulletEnemy(72 + i * step, -20, 'Drone', i)
      end
    elseif frame == 480 then
      TargetVanish('Drone')
    elseif frame == 540 then
      SetGlobalVar("stagephase", 1)
      CreateBulletEnemy(512, -40, 'Boss', nil)
    end
  end)
end
