-- The scene flow of the demo: the title menu, the options, the stage's
-- backdrop and the result. Loaded at start-up (init.xml names this file);
-- its top level only defines functions.
--
-- A scene document gives its top object one of the *Scene functions with
-- <callxtal>: the engine calls it once with the object and then runs what it
-- returns, a coroutine, once per frame. One coroutine.yield() is one frame.

local function wait(frames)
  for _ = 1, frames do
    coroutine.yield()
  end
end

-- True in the frame a key goes down: bit 0 of the history word set, bit 1
-- clear.
local function pressed(key)
  local word = GetKeyboardInput(key)
  return word % 2 == 1 and (word // 2) % 2 == 0
end

-- Keys are read from a scene's third frame on: the keyboard is polled only
-- while a scene has its player object, so the first frames may still hold
-- the press that left the scene before.
local SETTLE_FRAMES = 2

-- Music of a scene: the fade-out of what played before, then the loop.
local function sceneMusic(name)
  ChangeBGMVolumeAndStop(-10000, 30)
  PlaySoundBGM(name, 1, 3)
end

-- Leaves the scene for a document; the music fades out meanwhile.
local function leaveFor(document)
  ChangeBGMVolumeAndStop(-10000, 30)
  LoadXML(document)
end

-- ---- Title ----------------------------------------------------------------

TitleItems = {"Start", "Watch replay", "Options", "Quit", "Party", "Continue"}

-- The item the cursor is on (1 to 4), for the title's picture.
TitleCursor = 1

local function chooseTitleItem(item)
  PlaySoundSE("defeat")
  if item == 1 then
    leaveFor("stage1.xml")
  elseif item == 2 then
    leaveFor("replay.xml")
  elseif item == 3 then
    leaveFor("options.xml")
  elseif item == 4 then
    SystemCommand("exit")
  elseif item == 5 then
    leaveFor("party.xml")
  else
    ContinueGame()
  end
end

function TitleScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    DebugPrintln("title menu")
    SetEye(0, 10, -10)
    ChangeEye(0, 12, -14, 240)
    wait(SETTLE_FRAMES)
    while true do
      if pressed("KEY_DOWN") then
        TitleCursor = TitleCursor % #TitleItems + 1
        PlaySoundSE("shot")
      elseif pressed("KEY_UP") then
        TitleCursor = (TitleCursor + #TitleItems - 2) % #TitleItems + 1
        PlaySoundSE("shot")
      elseif pressed("KEY_OK") then
        chooseTitleItem(TitleCursor)
        return
      end
      coroutine.yield()
    end
  end)
end

-- ---- Options --------------------------------------------------------------

-- The keyboard assignment the options scene offers: entry i of the three
-- tables is the logical key (target), the script key code (action) and the
-- slot the assignment sits in.
local KeyAssignments = {
  {target = 100, action = 36, slot = 0},  -- up: KEY_UP
  {target = 101, action = 37, slot = 0},  -- down: KEY_DOWN
  {target = 102, action = 38, slot = 0},  -- left: KEY_LEFT
  {target = 103, action = 39, slot = 0},  -- right: KEY_RIGHT
  {target = 0, action = 40, slot = 0},    -- OK: KEY_OK
  {target = 6, action = 41, slot = 0},    -- menu: KEY_ESC
}

function StoreKeyAssignments()
  for i, entry in ipairs(KeyAssignments) do
    local index = i - 1
    SetKeyboardConfigEntryTargetToEngine(index, 0, entry.target)
    SetKeyboardConfigEntryActionToEngine(index, 0, entry.action)
    SetKeyboardConfigEntrySlotToEngine(index, 0, entry.slot)
    SetKeyboardKeyToKeyTable(index, entry.action)
  end
  SaveKeyboardConfigEntryToEngine()
end

-- Left and right move the music ceiling by 10, up and down the effects
-- ceiling; OK keeps them and the key tables and goes back to the title.
function OptionsScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    if IsKeyboardConfigInitNeeded() == 1 then
      StoreKeyAssignments()
    end
    wait(SETTLE_FRAMES)
    while true do
      local music = GetMaxVolumeBGM()
      local effects = GetMaxVolumeSE()
      if pressed("KEY_LEFT") then
        SetMaxVolumeBGM(math.max(music - 10, 0))
      elseif pressed("KEY_RIGHT") then
        SetMaxVolumeBGM(math.min(music + 10, 100))
      elseif pressed("KEY_DOWN") then
        SetMaxVolumeSE(math.max(effects - 10, 0))
        PlaySoundSE("shot")
      elseif pressed("KEY_UP") then
        SetMaxVolumeSE(math.min(effects + 10, 100))
        PlaySoundSE("shot")
      elseif pressed("KEY_OK") then
        StoreKeyAssignments()
        leaveFor("title.xml")
        return
      end
      coroutine.yield()
    end
  end)
end

-- ---- Stage ----------------------------------------------------------------

-- The stage's backdrop: a blue fog closing in and the camera drawing back
-- over the first ten seconds.
function StageBackdrop()
  SetFog(30, 300, 20, 30, 60)
  EnableFog()
  ChangeFog(10, 120, 40, 60, 120, 600)
  SetEye(0, 10, -10)
  SetLookAt(0, 0, -1)
  ChangeEye(0, 16, -20, 600)
end

-- Escape switches the pause while a stage runs.
function WatchPause()
  if pressed("KEY_ESC") and GetEnablePause() == 1 then
    SwitchPause()
  end
end

-- The stage's top object watches for the pause key every frame.
function StageScene(self)
  return WatchPause
end

-- ---- Result ---------------------------------------------------------------

-- The play time as "hhh:mm:ss".
function PlaytimeText()
  local d = {}
  for part = 0, 6 do
    d[#d + 1] = tostring(GetPlaytime(part))
  end
  return d[1] .. d[2] .. d[3] .. ":" .. d[4] .. d[5] .. ":" .. d[6] .. d[7]
end

-- The cleared stage's rewards are granted and its numbers drawn
-- (party.lua), the state is saved to slot 0 and the play time written to the
-- debug log; after five seconds, or at OK, the title comes back.
function ResultScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    PartySetup()
    GrantStageRewards(1)
    DrawStageResult()
    SaveData(0, 0)
    DebugPrintln("play time " .. PlaytimeText())
    wait(SETTLE_FRAMES)
    for _ = 1, 300 do
      if pressed("KEY_OK") then
        break
      end
      coroutine.yield()
    end
    leaveFor("title.xml")
  end)
end
