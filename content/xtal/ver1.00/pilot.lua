-- The pilot of the first stage and the pieces of play around it: the
-- document's player object runs Pilot; its shots, its hit point, the bursts
-- of defeated enemies and the stage's prompt are objects whose hooks live
-- here. Loaded at start-up (init.xml names this file); its top level only
-- defines functions.
--
-- The stage document shares its state through global variables:
-- "stagephase" (0 until the held wave is launched), "stageend" (1 once the
-- boss is down or the play is lost) and "burstx", "bursty" (where the last
-- enemy went down).

-- Pixels per frame, normal and slow (Shift held).
local PILOT_SPEED, PILOT_SLOW = 5, 2
-- Frames between two volleys while the shot key is held.
local SHOT_INTERVAL = 5
-- Frames the pilot blinks after a hit before it flies again, and frames of
-- invincibility after that.
local DOWN_FRAMES, INVINCIBLE_FRAMES = 60, 180
-- The pressure wave of a hit: its strength in texels at the start, and the
-- frames over which it dies away.
local PRESSURE_POWER, PRESSURE_FRAMES = 48, 40

-- The hook of an object that acts by its age: `step` is called every frame
-- with the object's frame count, 1 on its first frame. The factories here
-- and in stage.lua return it.
function FrameHook(step)
  local t = 0
  return function()
    t = t + 1
    step(t)
  end
end

local function held(key)
  return GetKeyboardInput(key) % 2 == 1
end

-- An image of the "texture" pack on the current object: SetImgFile shows
-- only the texel (0, 0)-(1, 1) until the rectangle is given, so every image
-- here names its whole texture (`texW` × `texH` texels) and its size on the
-- screen.
function ShowImage(file, texW, texH, w, h, level)
  SetImgFile(file)
  SetImgUV(0, 0, texW, texH)
  SetImgSize(w, h)
  SetDrawLevel(level)
end

-- The pilot's look: the ship (ship.dds) in its own colours, over the
-- bullets' levels; while it blinks after a hit it keeps its shape and only
-- fades (`alpha`) and, while down, reddens.
local SHIP_SIZE = 44
local function shipColour(alpha, hurt)
  SetColor(alpha, 255, hurt and 130 or 255, hurt and 130 or 255)
end

-- What the pilot's hit point and its blinking read.
PilotState = {slow = false, blink = 0, frame = 0}

-- The player (PilotFlight): the arrow keys move it, Shift slows it and shows its hit
-- point, Z (or Return) fires a volley of four shots.
function PilotFlight(_)
  local cooldown = 0
  local started = false
  PilotState.slow = false
  PilotState.blink = 0
  PilotState.frame = 0
  return function()
    if not started then
      started = true
      ShowImage("ship.dds", 64, 64, SHIP_SIZE, SHIP_SIZE, 33)
      SetImgStateNormal()
      shipColour(255, false)
      SetVisible(1)
      SetPositionMinMax(16, 16, 1008, 536)
      SetPositionPropertyAll(0)  -- held at the edges
      SetRevengeFunction("PilotDown", nil)
      CreateBulletObject_Child(0, 0, "PilotHitPoint", nil)
    end
    PilotState.frame = PilotState.frame + 1
    local slow = held("KEY_SHIFT")
    PilotState.slow = slow
    local step = slow and PILOT_SLOW or PILOT_SPEED
    local dx, dy = 0, 0
    if held("KEY_LEFT") then dx = dx - step end
    if held("KEY_RIGHT") then dx = dx + step end
    if held("KEY_UP") then dy = dy - step end
    if held("KEY_DOWN") then dy = dy + step end
    SetVx(dx)
    SetVy(dy)
    if PilotState.blink > 0 then
      PilotState.blink = PilotState.blink - 1
      shipColour(PilotState.blink % 8 < 4 and 150 or 255, false)
    end
    -- Once the stage is over (its replay ended) the pilot holds its fire:
    -- nothing the keys do after the recorded play may change the score or
    -- the game state the next stage starts from.
    if cooldown > 0 then
      cooldown = cooldown - 1
    elseif held("KEY_Z") and GetGlobalVar("stageend") == 0 then
      -- Two shots straight ahead and two spread outwards; flying slowly,
      -- all four go straight ahead.
      local spread = slow and 0 or 7
      CreateBulletShot_ChildRev(-8, -18, "PilotShot", 0)
      CreateBulletShot_ChildRev(8, -18, "PilotShot", 0)
      CreateBulletShot_ChildRev(-16, -10, "PilotShot", -spread)
      CreateBulletShot_ChildRev(16, -10, "PilotShot", spread)
      PlaySoundSE("pshot")
      cooldown = SHOT_INTERVAL
    end
  end
end

-- The pilot was hit (the engine put it into revenge): it bursts, a pressure
-- wave runs out from it through the picture, and it blinks; unless the play is over it flies on from its starting place, invincible
-- for a while. (Its
-- document gives it a revenge action that only waits: without one, an
-- object in revenge is removed.)
function PilotDown(_)
  local t = 0
  return function()
    t = t + 1
    if t == 1 then
      local me = GetThis()
      DebugPrintln("pilot hit at " .. math.floor(me:getCx()) .. " " .. math.floor(me:getCy()) ..
                   " after " .. PilotState.frame .. " frames")
      SetVx(0)
      SetVy(0)
      PilotState.slow = false  -- no hit point while down
      PlaySoundSE("defeat")
      CreateBulletObject(me:getCx(), me:getCy(), "Burst", "hit_burst")
      SetGlobalVar("pressureblurx", me:getCx())
      SetGlobalVar("pressureblury", me:getCy())
    end
    if t <= PRESSURE_FRAMES then
      SetGlobalVar("pressureblurpower", PRESSURE_POWER * (PRESSURE_FRAMES - t) / PRESSURE_FRAMES)
    end
    shipColour(t % 8 < 4 and 110 or 255, true)
    if t >= DOWN_FRAMES then
      if GetGlobalVar("stageend") ~= 0 then
        SetVisible(0)
        return
      end
      shipColour(255, false)
      SetPosition(512, 480)  -- back at the start
      SetInv(INVINCIBLE_FRAMES)
      PilotState.blink = INVINCIBLE_FRAMES
      t = 0  -- the next hit calls this same function again
      CancelRevenge()
    end
  end
end

-- A shot: a thin light going up, turned by `direction` degrees; it hurts
-- the first enemy it touches and stops there.
function PilotShot(direction)
  local started = false
  return function()
    -- Shots still flying at the stage's end go with it (see PilotFlight).
    if GetGlobalVar("stageend") ~= 0 then
      Vanish()
      return
    end
    if not started then
      started = true
      ShowImage("halfrect.dds", 32, 64, 6, 22, 32)
      SetColor(255, 140, 230, 255)
      SetImgStateAdd()
      SetCollisionCircle(0, 0, 5)
      SetVital(1)
      SetBreakable(1)
      SetPositionMinMax(-16, -16, 1040, 592)
      SetPositionPropertyAll(2)  -- gone past the screen
      SetImgDirectionSync(0)
      SetDirection(direction)
      SetSpeed(14)
    end
  end
end

-- The pilot's hit point: a small bright disc in a dark rim over its
-- centre, shown while the pilot flies slowly. A child of the pilot, it is
-- put into revenge with the pilot's first hit: it keeps this same hook in
-- revenge (made afresh), so it stays for the pilot's later flights.
function PilotHitPoint(_)
  local started = false
  local shown = nil
  return function()
    if not started then
      started = true
      SyncToParent()
      SetRevengeFunction("PilotHitPoint", nil)
      ShowImage("circle.bmp", 64, 64, 10, 10, 36)
      SetColor(255, 255, 60, 60)
      SetImgFile2("circle.bmp")
      SetImgUV2(0, 0, 64, 64)
      SetImgSize2(14, 14)
      SetColor2(255, 20, 0, 0)
      SetDrawLevel2(35)
    end
    if shown ~= PilotState.slow then
      shown = PilotState.slow
      SetVisible(shown and 1 or 0)
    end
  end
end

-- A particle effect of the "bm" pack played once where the object stands.
function Burst(effect)
  return FrameHook(function(t)
    if t == 1 then
      SetDrawLevel(34)
      CreateBMEffect(effect)
    elseif t == 90 then
      Vanish()
    end
  end)
end

-- The stage's prompt, from its first frame: the controls, so that a new
-- player knows how to fire before the first bullet can land; from frame
-- PROMPT_CALL_FRAME on (when the stage starts waiting for a direction key)
-- also the call for the boss. It goes once the boss is launched.
local PROMPT_CONTROLS = "Arrows: move   Z: shoot   Shift: slow"
local PROMPT_CALL_FRAME = 240
function StagePrompt(_)
  local frame = 0
  return function()
    if frame == 0 then
      CreateImgString(640, 64, 22, 0, 0)
      SetDrawLevel(94)
      SetDrawString(PROMPT_CONTROLS)
    elseif frame == PROMPT_CALL_FRAME then
      SetDrawString(PROMPT_CONTROLS .. "**Press a direction key to call the boss!")
    end
    frame = frame + 1
    if GetGlobalVar("stagephase") >= 1 then
      Vanish()
    end
  end
end

-- The burst of a defeated enemy (the stage document's "burst" object).
function EnemyBurst(_)
  return Burst("hit_burst")
end

-- The banner at the stage's end: cleared or lost, centred on the screen.
-- Its text image (the stage document's "stagebanner") is BANNER_W pixels
-- wide round (BANNER_X, BANNER_Y) and draws its text from its left edge, so
-- the object moves right by half of what the text leaves free.
local BANNER_X, BANNER_Y, BANNER_W = 512, 260, 600
function StageBanner(_)
  local made = false
  return function()
    if not made then
      made = true
      local width
      if GetGlobalVar("bossdown") ~= 0 then
        width = SetDrawString("STAGE CLEAR")
        DebugPrintln("stage cleared")
      else
        width = SetDrawString("GAME OVER")
        DebugPrintln("stage lost")
      end
      SetPosition(BANNER_X + (BANNER_W - math.min(width, BANNER_W)) / 2, BANNER_Y)
    end
  end
end
