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

-- ---- Menus of clickable buttons ----------------------------------------

-- A menu is a table: its items' labels (`items`), the item the cursor is on
-- (`cursor`) and the item a click decided (`decided`, nil until then). Each
-- item is a button, a clickable image of its own object with a text label
-- on top; the mouse entering a button moves the cursor there and a click
-- decides its item. The scene reads `decided` next frame.
local BUTTON_W, BUTTON_H = 240, 32
local BUTTON_X, BUTTON_TOP, BUTTON_STEP = 200, 120, 48
local BUTTON_LEVEL = 40
local LABEL_SIZE = 20
local MENU_CLICK_GROUP = 4
local COLOUR_IDLE = {255, 50, 70, 130}
local COLOUR_LIT = {255, 240, 200, 80}
local COLOUR_DECIDED = {255, 90, 220, 120}

local function idle() end

-- The click functions; the receiver is the button, {menu = ..., item = ...}.
function MenuButtonSelected(button)
  button.menu.cursor = button.item
  return idle
end
function MenuButtonUnselected(_)
  return idle
end
function MenuButtonDecided(button)
  button.menu.decided = button.item
  return function()
    SetClickState(3)  -- unselected: a later click decides again
  end
end

-- The hook of a button: its first frame dresses it, then its colour follows
-- the cursor and the decision.
function MenuButton(button)
  local shown = nil
  return function()
    if shown == nil then
      SetImgFile("rectwhite.bmp")
      SetImgSize(BUTTON_W, BUTTON_H)
      SetDrawLevel(BUTTON_LEVEL)
      SetClickGroup(MENU_CLICK_GROUP)
      SetClickID(button.item)
      SetClickRect(-BUTTON_W / 2, -BUTTON_H / 2, BUTTON_W / 2, BUTTON_H / 2)
      SetClickableSelectedFunction("MenuButtonSelected", button)
      SetClickableUnselectedFunction("MenuButtonUnselected", button)
      SetClickableDecidedFunction("MenuButtonDecided", button)
    end
    local menu = button.menu
    local colour = COLOUR_IDLE
    if menu.decided == button.item then
      colour = COLOUR_DECIDED
    elseif menu.cursor == button.item then
      colour = COLOUR_LIT
    end
    if colour ~= shown then
      shown = colour
      SetColor(colour[1], colour[2], colour[3], colour[4])
    end
  end
end

-- The hook of a button's label: a text image over the button.
function MenuLabel(text)
  local made = false
  return function()
    if not made then
      made = true
      CreateImgString(BUTTON_W - 16, BUTTON_H, LABEL_SIZE, 0, 0)
      SetDrawLevel(BUTTON_LEVEL + 1)
      SetDrawString(text)
    end
  end
end

-- A menu of the labels, its buttons in a column; the cursor on `cursor`.
local function makeMenu(items, cursor)
  local menu = {items = items, cursor = cursor, decided = nil}
  for item, label in ipairs(items) do
    local y = BUTTON_TOP + (item - 1) * BUTTON_STEP
    CreateBulletObject(BUTTON_X, y, "MenuButton", {menu = menu, item = item})
    CreateBulletObject(BUTTON_X, y, "MenuLabel", label)
  end
  return menu
end

-- The keys move the menu's cursor (down and up, wrapping); true when OK
-- chose the item under it.
local function menuKeys(menu)
  local count = #menu.items
  if pressed("KEY_DOWN") then
    menu.cursor = menu.cursor % count + 1
    PlaySoundSE("shot")
  elseif pressed("KEY_UP") then
    menu.cursor = (menu.cursor + count - 2) % count + 1
    PlaySoundSE("shot")
  elseif pressed("KEY_OK") then
    return true
  end
  return false
end

-- A decided button stays lit in its colour this many frames before its
-- item is chosen.
local DECIDED_FRAMES = 20

-- The item chosen this frame, by a click (after its button's frames in the
-- decided colour) or by OK; nil while none is.
local function menuChoice(menu)
  if menu.decided then
    menu.wait = (menu.wait or DECIDED_FRAMES) - 1
    if menu.wait <= 0 then
      return menu.decided
    end
    return nil
  end
  if menuKeys(menu) then
    return menu.cursor
  end
  return nil
end

-- ---- Message window and back log ----------------------------------------

-- The message window along the bottom: each line appears one character
-- every MESSAGE_INTERVAL frames; a line shown whole stays MESSAGE_HOLD
-- frames, enters the back log, and the next line starts. A click on the
-- window opens the back-log viewer; the cancel (the right mouse button)
-- closes it.
local MESSAGE_X, MESSAGE_Y = 512, 504
local MESSAGE_W, MESSAGE_H = 960, 96
local MESSAGE_INTERVAL = 2
local MESSAGE_HOLD = 60
local MESSAGE_LEVEL = 50
local MESSAGE_CLICK_ID = 100
local BACKLOG_X, BACKLOG_Y = 700, 240
local BACKLOG_W, BACKLOG_H = 560, 320
local BACKLOG_LINES = 10

-- The state the window's objects share: whether the viewer is open.
MessageWindow = {viewer = false}

local function panel(w, h, level)
  SetImgFile("rectwhite.bmp")
  SetImgSize(w, h)
  SetDrawLevel(level)
  SetColor(220, 10, 20, 50)
end

-- The window's panel; a click on it opens the viewer.
function MessagePanel()
  local dressed = false
  return function()
    if not dressed then
      dressed = true
      panel(MESSAGE_W, MESSAGE_H, MESSAGE_LEVEL)
      SetClickGroup(MENU_CLICK_GROUP)
      SetClickID(MESSAGE_CLICK_ID)
      SetClickRect(-MESSAGE_W / 2, -MESSAGE_H / 2, MESSAGE_W / 2, MESSAGE_H / 2)
      SetClickableSelectedFunction("MenuButtonUnselected", nil)
      SetClickableUnselectedFunction("MenuButtonUnselected", nil)
      SetClickableDecidedFunction("OpenBackLog", nil)
    end
  end
end

-- The window's text: the lines in turn, typed out, each into the back log.
function MessageText(lines)
  return coroutine.wrap(function()
    CreateImgString(MESSAGE_W - 32, MESSAGE_H - 16, 24, 0, MESSAGE_INTERVAL)
    SetDrawLevel(MESSAGE_LEVEL + 1)
    local index = 1
    while true do
      local line = lines[index]
      SetDrawString(line)
      repeat
        coroutine.yield()
      until GetImgStringLeftSize() == 0
      for _ = 1, MESSAGE_HOLD do
        coroutine.yield()
      end
      AddBackLogText(line)
      index = index % #lines + 1
    end
  end)
end

-- The viewer: a panel with the last lines of the back log, kept current
-- while open.
function BackLogViewer()
  local shown = -1
  local made = false
  return function()
    if not MessageWindow.viewer then
      Vanish()
      return
    end
    if not made then
      made = true
      CreateImgString(BACKLOG_W, BACKLOG_H, 20, 0, 0)
      SetDrawLevel(MESSAGE_LEVEL + 3)
    end
    local count = GetBackLogLineNum()
    if count ~= shown then
      shown = count
      local text = "Back log"
      for i = math.max(count - BACKLOG_LINES, 0), count - 1 do
        text = text .. "**" .. GetBackLogTextAt(i)
      end
      SetDrawString(text)
    end
  end
end

function BackLogPanel()
  local dressed = false
  return function()
    if not MessageWindow.viewer then
      Vanish()
      return
    end
    if not dressed then
      dressed = true
      panel(BACKLOG_W + 16, BACKLOG_H + 16, MESSAGE_LEVEL + 2)
    end
  end
end

local function closeBackLog()
  MessageWindow.viewer = false
  PopClickableCancelFunction()
  DebugPrintln("back log closed")
end

-- The viewer's cancel function (it runs when the cancel is raised).
function BackLogCancel(_)
  return closeBackLog
end

-- The decided function of the window's panel: opens the viewer (once) and
-- makes the cancel close it; the panel becomes clickable again.
function OpenBackLog(_)
  if not MessageWindow.viewer then
    MessageWindow.viewer = true
    CreateBulletObject(BACKLOG_X, BACKLOG_Y, "BackLogPanel", nil)
    CreateBulletObject(BACKLOG_X, BACKLOG_Y, "BackLogViewer", nil)
    PushClickableCancelFunction("BackLogCancel", nil)
    DebugPrintln("back log opened with " .. GetBackLogLineNum() .. " lines")
  end
  return function()
    SetClickState(3)  -- unselected: a later click opens it again
  end
end

local function messageWindow(lines)
  MessageWindow.viewer = false
  CreateBulletObject(MESSAGE_X, MESSAGE_Y, "MessagePanel", nil)
  CreateBulletObject(MESSAGE_X, MESSAGE_Y, "MessageText", lines)
end

-- Called every logic step while clickable objects exist; the demo's
-- buttons need nothing more than their click functions.
function MouseMoveObject_Button(_)
end

-- ---- Title ----------------------------------------------------------------

TitleItems = {"Start", "Watch replay", "Options", "Quit", "Party", "Continue"}

-- The item the cursor is on; it starts there when the title comes back.
TitleCursor = 1

-- The title's messages; "**" starts a new line of the window, and the back
-- log keeps each as a line of its own.
TitleMessages = {
  "Welcome to the demo.",
  "Choose with the mouse, or with the arrow keys and OK.**Click this window to read the back log.",
  "The right mouse button closes the back log**and leaves the options.",
}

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
    local menu = makeMenu(TitleItems, TitleCursor)
    messageWindow(TitleMessages)
    wait(SETTLE_FRAMES)
    while true do
      local item = menuChoice(menu)
      TitleCursor = menu.cursor
      if item then
        TitleCursor = item
        DebugPrintln("title chose " .. item)
        if MessageWindow.viewer then
          closeBackLog()
        end
        chooseTitleItem(item)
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

OptionItems = {"Music down", "Music up", "Effects down", "Effects up", "Back"}

-- The options' cancel function (it runs when the right mouse button raises
-- the cancel): back to the title.
OptionsCancelled = false
function CancelOptions(_)
  return function()
    OptionsCancelled = true
  end
end

-- The item the keys chose this frame: left and right the music buttons, down
-- and up the effects buttons, OK Back.
local function optionKey()
  if pressed("KEY_LEFT") then
    return 1
  elseif pressed("KEY_RIGHT") then
    return 2
  elseif pressed("KEY_DOWN") then
    return 3
  elseif pressed("KEY_UP") then
    return 4
  elseif pressed("KEY_OK") then
    return 5
  end
  return nil
end

-- Left and right (or the music buttons) move the music ceiling by 10, up
-- and down (or the effects buttons) the effects ceiling; OK, Back or the
-- cancel keeps them and the key tables and goes back to the title.
function OptionsScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    DebugPrintln("options menu")
    if IsKeyboardConfigInitNeeded() == 1 then
      StoreKeyAssignments()
    end
    local menu = makeMenu(OptionItems, 1)
    OptionsCancelled = false
    SetClickableCancelFunction("CancelOptions", nil)
    wait(SETTLE_FRAMES)
    while true do
      local item = menu.decided or optionKey()
      menu.decided = nil
      if item then
        menu.cursor = item
      end
      local music = GetMaxVolumeBGM()
      local effects = GetMaxVolumeSE()
      if item == 1 then
        SetMaxVolumeBGM(math.max(music - 10, 0))
      elseif item == 2 then
        SetMaxVolumeBGM(math.min(music + 10, 100))
      elseif item == 3 then
        SetMaxVolumeSE(math.max(effects - 10, 0))
        PlaySoundSE("shot")
      elseif item == 4 then
        SetMaxVolumeSE(math.min(effects + 10, 100))
        PlaySoundSE("shot")
      elseif item == 5 or OptionsCancelled then
        DebugPrintln(OptionsCancelled and "options cancelled" or "options kept")
        PopClickableCancelFunction()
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
    -- Stage 2 follows a cleared stage 1 (result.xml sets "nextstage").
    local nextDocument = GetGlobalVar("nextstage") == 2 and "stage_lua.xml" or "title.xml"
    SetGlobalVar("nextstage", 0)
    leaveFor(nextDocument)
  end)
end
