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

-- The one rule of every menu and result: OK (Return, Space, keypad Enter,
-- the controller's button 0) or Z chooses, in the frame it goes down.
function OkPressed()
  return pressed("KEY_OK") or pressed("KEY_Z")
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

-- A menu is a table: its items' labels (`items`, which a scene may change:
-- the labels follow), the item the cursor is on (`cursor`), the item a click
-- decided (`decided`, nil until then), the click id of its item 0 (`base`)
-- and whether it is open. Each item is a button, a clickable image of its
-- own object with a text label on top; the mouse coming onto a button moves
-- the cursor there and a click decides its item. The cursor is also the
-- menu group's lit object for the engine (SetClickObject), so OK decides
-- the item the keys lit, wherever the pointer rests. The scene reads
-- `decided` next frame.
local BUTTON_W, BUTTON_H = 240, 32
local BUTTON_X, BUTTON_TOP, BUTTON_STEP = 200, 120, 48
local BUTTON_LEVEL = 40
local LABEL_SIZE = 20
local MENU_CLICK_GROUP = 4
local COLOUR_IDLE = {255, 50, 70, 130}
local COLOUR_LIT = {255, 240, 200, 80}
local COLOUR_DECIDED = {255, 90, 220, 120}

local function idle() end

-- The text images draw a space followed by a digit (or a minus) as that
-- digit alone, in one cell; so every space before one is doubled here, and
-- the labels show as written ("Slot 1", "<  90 >").
local function shownText(text)
  return (text:gsub(" ([%d%-])", "  %1"))
end

-- Draws a text on the current object's text image, `width` pixels wide; a
-- line wider than that would be cut, which the debug log says ("text cut").
function DrawText(text, width)
  if SetDrawString(text) >= width then
    DebugPrintln("text cut: " .. text)
  end
end

local function lightCursor(menu)
  SetClickObject(MENU_CLICK_GROUP, menu.base + menu.cursor)
end

-- Where the pointer rests as a menu opens (`menu.pointer`, window
-- coordinates): a button that opens under it was not pointed at, so the
-- pointer lights nothing until it moves.
local function notePointer(menu)
  menu.pointer = {x = GetMouseInput(100), y = GetMouseInput(101)}
end

-- True while the pointer has not moved since the menu opened.
local function pointerResting(menu)
  local at = menu.pointer
  if at and GetMouseInput(100) == at.x and GetMouseInput(101) == at.y then
    return true
  end
  menu.pointer = nil
  return false
end

-- The click functions; the receiver is the button, {menu = ..., item = ...}.
-- A pointer still resting where it was when the menu opened moves no
-- cursor: the item the keys lit stays lit, for the engine too.
function MenuButtonSelected(button)
  local menu = button.menu
  if menu.open and pointerResting(menu) then
    SetClickObject(menu.group or MENU_CLICK_GROUP, (menu.base or 0) + menu.cursor)
  elseif menu.open then
    menu.cursor = button.item
  end
  return idle
end
function MenuButtonUnselected(_)
  return idle
end
function MenuButtonDecided(button)
  if button.menu.open then
    button.menu.decided = button.item
  end
  return function()
    SetClickState(3)  -- unselected: a later click decides again
  end
end

-- The hook of a button: its first frame dresses it, then its colour follows
-- the cursor and the decision; it goes when its menu closes. The menu gives
-- its width and may give its draw level, click group and first click id
-- (the title's menus take the defaults; the stage's menus give theirs).
function MenuButton(button)
  local shown = nil
  return function()
    local menu = button.menu
    if menu.closed then
      Vanish()
      return
    end
    if shown == nil then
      SetImgFile("rectwhite.bmp")
      SetImgSize(menu.width, BUTTON_H)
      SetDrawLevel(menu.level or BUTTON_LEVEL)
      SetClickGroup(menu.group or MENU_CLICK_GROUP)
      SetClickID((menu.base or 0) + button.item)
      SetClickRect(-menu.width / 2, -BUTTON_H / 2, menu.width / 2, BUTTON_H / 2)
      SetClickableSelectedFunction("MenuButtonSelected", button)
      SetClickableUnselectedFunction("MenuButtonUnselected", button)
      SetClickableDecidedFunction("MenuButtonDecided", button)
    end
    local colour = COLOUR_IDLE
    if menu.decided == button.item then
      colour = COLOUR_DECIDED
    elseif menu.cursor == button.item and not menu.waiting then
      colour = COLOUR_LIT
    end
    if colour ~= shown then
      shown = colour
      SetColor(colour[1], colour[2], colour[3], colour[4])
    end
  end
end

-- A menu of the labels, its buttons in a column at x (BUTTON_X unless
-- given) from y = top (BUTTON_TOP unless given), the cursor on `cursor`;
-- its click ids follow `base` (0 unless given), so menus open together keep
-- apart.
local function makeMenu(items, cursor, x, base, width, top)
  local menu = {items = items, cursor = cursor, decided = nil, base = base or 0,
                width = width or BUTTON_W, open = true, closed = false}
  notePointer(menu)
  for item = 1, #items do
    local y = (top or BUTTON_TOP) + (item - 1) * BUTTON_STEP
    local button = {menu = menu, item = item}
    CreateBulletObject(x or BUTTON_X, y, "MenuButton", button)
    -- Its label: the item's text over the button, redrawn when it changes.
    CreateBulletObject(x or BUTTON_X, y, "MenuTextLine",
                       {menu = menu, text = function() return menu.items[item] end,
                        width = menu.width - 16, height = BUTTON_H, size = LABEL_SIZE})
  end
  lightCursor(menu)
  return menu
end

-- Takes the menu's buttons away.
local function closeMenu(menu)
  menu.open = false
  menu.closed = true
end

-- The keys move the menu's cursor (down and up, wrapping); true when OK
-- chose the item under it.
local function menuKeys(menu)
  local count = #menu.items
  if pressed("KEY_DOWN") then
    menu.cursor = menu.cursor % count + 1
    lightCursor(menu)
    PlaySoundSE("shot")
  elseif pressed("KEY_UP") then
    menu.cursor = (menu.cursor + count - 2) % count + 1
    lightCursor(menu)
    PlaySoundSE("shot")
  elseif OkPressed() then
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
      menu.wait = nil
      local item = menu.decided
      menu.decided = nil
      return item
    end
    return nil
  end
  if menuKeys(menu) then
    return menu.cursor
  end
  return nil
end

-- A line of text at (x, y) that shows `state.text` (a text, or a function
-- giving it each frame) while it is set; the scene changes or clears it. It
-- goes when the state is closed, or its menu (`state.menu`) is.
function MenuTextLine(state)
  local shown = nil
  return function()
    if state.closed or (state.menu and state.menu.closed) then
      Vanish()
      return
    end
    if shown == nil then
      CreateImgString(state.width or 560, state.height or 32, state.size or 20, 0, 0)
      SetDrawLevel(BUTTON_LEVEL + 1)
    end
    local text = state.text
    if type(text) == "function" then
      text = text()
    end
    text = text or ""
    if text ~= shown then
      shown = text
      DrawText(shownText(text), state.width or 560)
    end
  end
end

local function textLine(x, y, text, size, width, height)
  local state = {text = text, size = size, width = width, height = height}
  CreateBulletObject(x, y, "MenuTextLine", state)
  return state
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
local BACKLOG_X, BACKLOG_Y = 700, 320
local BACKLOG_W, BACKLOG_H = 560, 248
local BACKLOG_SIZE = 20
-- The rows of text the viewer holds, its heading's included: a row of the
-- text images is 4/3 of the font size and 4 pixels more, and a text image
-- lays out only the rows that end above its bottom.
local BACKLOG_ROWS = (BACKLOG_H - 1) // (BACKLOG_SIZE * 4 // 3 + 4)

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

-- The lines the back log has taken this session: a line the window shows
-- again (the title comes back) is not entered twice.
local loggedLines = {}

-- The window's text: the lines in turn, typed out, each into the back log
-- (once).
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
      if not loggedLines[line] then
        loggedLines[line] = true
        AddBackLogText(line)
      end
      index = index % #lines + 1
    end
  end)
end

-- The viewer: a panel with the newest lines of the back log, kept current
-- while open. A line wider than the panel takes two rows or more (the text
-- image measures it), so the lines shown are the newest whose rows fit
-- under the heading: the newest is never the one cut off.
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
      CreateImgString(BACKLOG_W, BACKLOG_H, BACKLOG_SIZE, 0, 0)
      SetDrawLevel(MESSAGE_LEVEL + 3)
    end
    local count = GetBackLogLineNum()
    if count ~= shown then
      shown = count
      local text = ""
      local rows = BACKLOG_ROWS - 1
      for i = count - 1, 0, -1 do
        local line = GetBackLogTextAt(i)
        rows = rows - (SetDrawString(line) // BACKLOG_W + 1)
        if rows < 0 then
          break
        end
        text = "**" .. line .. text
      end
      SetDrawString("Back log" .. text)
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

TitleItems = {"Start", "Continue", "Watch replay", "Rankings", "Party", "Options", "Quit"}
local ITEM_START, ITEM_CONTINUE, ITEM_REPLAY, ITEM_RANKINGS = 1, 2, 3, 4
local ITEM_PARTY, ITEM_OPTIONS, ITEM_QUIT = 5, 6, 7

-- The item the cursor is on; it starts there when the title comes back.
TitleCursor = 1

-- The difficulties Start offers: the game variable "difficulty" (kept in
-- the replay) and the rank the stage starts at. The first is the default.
Difficulties = {
  {name = "Normal", value = 0, rank = 0},
  {name = "Hard", value = 1, rank = 300},
  {name = "Expert", value = 2, rank = 600},
}

-- The name of a difficulty value ("?" for one the game does not know).
function DifficultyName(value)
  for _, d in ipairs(Difficulties) do
    if d.value == value then
      return d.name
    end
  end
  return "?"
end

-- The difficulty of a value (the first, Normal, for one the game does not
-- know).
function DifficultyOf(value)
  for _, d in ipairs(Difficulties) do
    if d.value == value then
      return d
    end
  end
  return Difficulties[1]
end

-- The title's messages; "**" starts a new line of the window, and the back
-- log keeps each as a line of its own.
TitleMessages = {
  "Welcome to the demo.",
  "Choose with the mouse, or with the arrow keys and OK.**Click this window to read the back log.",
  "The right mouse button closes the back log**and leaves the options.",
}

-- The title's sub-menus (the difficulty after Start, the question about a
-- saved game) stand under the game's name, their heading above them.
local CHOICE_X, CHOICE_TOP, CHOICE_W, CHOICE_BASE = 620, 296, 320, 20
local NOTICE_FRAMES = 180

-- The run being played, for the result scenes: whether its results save to
-- slot 0 (`saves`), the replay slot it is kept in (nil until its first
-- result chose one; false when every slot was taken) and whether it began
-- at stage 2 from a save that kept no score (`fromStageTwo`: its score is
-- stage 2's alone).
CurrentRun = {saves = true, replaySlot = nil, fromStageTwo = false}

-- The chapter flag (of chapter RUN_CHAPTER) under which a save keeps the
-- difficulty of its run.
local RUN_CHAPTER, RUN_DIFFICULTY_FLAG = 2, 1

-- The chapter flags of chapter RUN_CHAPTER under which a save keeps the
-- score of its run: 1 when it does (a save written before the score was
-- kept has none), the score below SCORE_SPLIT and the score's multiple of
-- it, each within a flag's 32 bits.
local RUN_SCORE_KEPT_FLAG, RUN_SCORE_LOW_FLAG, RUN_SCORE_HIGH_FLAG = 2, 3, 4
local SCORE_SPLIT = 100000000

-- Keeps the run's score (a whole number of points) in the chapter flags
-- the next save writes.
local function keepRunScore(score)
  local info = GetRPGGameInfo()
  info:setChapterFlag(RUN_CHAPTER, RUN_SCORE_LOW_FLAG, math.floor(score % SCORE_SPLIT))
  info:setChapterFlag(RUN_CHAPTER, RUN_SCORE_HIGH_FLAG, math.floor(score / SCORE_SPLIT))
  info:setChapterFlag(RUN_CHAPTER, RUN_SCORE_KEPT_FLAG, 1)
end

-- The score the loaded save kept for its run, or nil when it kept none.
local function savedRunScore()
  local info = GetRPGGameInfo()
  if info:getChapterFlag(RUN_CHAPTER, RUN_SCORE_KEPT_FLAG) ~= 1 then
    return nil
  end
  return info:getChapterFlag(RUN_CHAPTER, RUN_SCORE_HIGH_FLAG) * SCORE_SPLIT +
         info:getChapterFlag(RUN_CHAPTER, RUN_SCORE_LOW_FLAG)
end

-- Starts a run at a difficulty: newgame.xml sets the difficulty, the
-- starting rank, the first stage (stage 2 for a continued run whose
-- stage 1 was cleared) and the score the run starts from (0 but for a
-- continued run) from these globals (and clears them).
local function startRun(difficulty, stage, score)
  SetGlobalVar("newdifficulty", difficulty.value)
  SetGlobalVar("newrank", difficulty.rank)
  SetGlobalVar("newstage", stage)
  SetGlobalVar("newscorelow", score % SCORE_SPLIT)
  SetGlobalVar("newscorehigh", score // SCORE_SPLIT)
  CurrentRun.replaySlot = nil
  GetRPGGameInfo():setChapterFlag(RUN_CHAPTER, RUN_DIFFICULTY_FLAG, difficulty.value)
  leaveFor("newgame.xml")
end

local function startGame(difficulty, saves)
  DebugPrintln("new game " .. difficulty.name .. (saves and "" or " (not saved)"))
  CurrentRun.saves = saves
  CurrentRun.fromStageTwo = false
  startRun(difficulty, 1, 0)
end

-- True when save slot 0 holds a game to continue.
function SavedGameExists()
  local info = GetSaveDataInfo(0)
  return info ~= nil and info:getEnabled() == 1
end

TitleCancelled = false
function CancelTitleChoice(_)
  return function()
    TitleCancelled = true
  end
end

-- A sub-menu of a scene's menu under its heading, where `place` puts it
-- ({x, top, width}; the title's place unless given): OK takes the lit item,
-- Escape or the cancel goes back to the scene's menu, which shows no lit
-- item meanwhile. The chosen item's number, or nil.
local function chooseFrom(menu, heading, names, place)
  local x = place and place.x or CHOICE_X
  local top = place and place.top or CHOICE_TOP
  local width = place and place.width or CHOICE_W
  menu.open = false
  menu.waiting = true
  local title = textLine(x, top - 42, heading, 22, width, 32)
  local choice = makeMenu(names, 1, x, CHOICE_BASE, width, top)
  TitleCancelled = false
  PushClickableCancelFunction("CancelTitleChoice", nil)
  local chosen = nil
  while true do
    coroutine.yield()
    local item = menuChoice(choice)
    if item then
      chosen = item
      break
    end
    if pressed("KEY_ESC") or TitleCancelled then
      break
    end
  end
  PopClickableCancelFunction()
  closeMenu(choice)
  title.closed = true
  menu.open = true
  menu.waiting = false
  lightCursor(menu)
  return chosen
end

-- The difficulty choice after Start; the chosen difficulty, or nil.
local function chooseDifficulty(menu)
  local names = {}
  for i, d in ipairs(Difficulties) do
    names[i] = d.name
  end
  local item = chooseFrom(menu, "Difficulty", names)
  return item and Difficulties[item]
end

-- A new game while slot 0 holds a save: the player says whether this run's
-- results replace it. True or false, or nil for back to the title menu.
local function chooseSaving(menu)
  local item = chooseFrom(menu, "Replace the save?", {"Play and replace it", "Play without saving", "Back"})
  if item == 1 then
    return true
  elseif item == 2 then
    return false
  end
  return nil
end

-- Runs the chosen item; false when the title stays.
local function chooseTitleItem(menu, item, notice)
  PlaySoundSE("defeat")
  if item == ITEM_START then
    local difficulty = chooseDifficulty(menu)
    if difficulty == nil then
      return false
    end
    local saves = true
    if SavedGameExists() then
      saves = chooseSaving(menu)
      if saves == nil then
        return false
      end
    end
    startGame(difficulty, saves)
  elseif item == ITEM_CONTINUE then
    if not SavedGameExists() then
      DebugPrintln("no saved game")
      notice.text = "There is no saved game to continue."
      notice.frames = NOTICE_FRAMES
      return false
    end
    ContinueGame()
  elseif item == ITEM_REPLAY then
    leaveFor("replaylist.xml")
  elseif item == ITEM_RANKINGS then
    leaveFor("rankings.xml")
  elseif item == ITEM_PARTY then
    leaveFor("party.xml")
  elseif item == ITEM_OPTIONS then
    leaveFor("options.xml")
  else
    SystemCommand("exit")
  end
  return true
end

-- The title's Continue: slot 0 is loaded and its run goes on, saving again,
-- at the difficulty it was played at: at stage 2 when its stage 1 was
-- cleared, from the score the save kept (0 from a save that kept none),
-- else at stage 1.
function ContinueGame()
  LoadSavedParty()
  local info = GetRPGGameInfo()
  local difficulty = DifficultyOf(info:getChapterFlag(RUN_CHAPTER, RUN_DIFFICULTY_FLAG))
  local stage = info:getChapterFlag(1, 1) == 1 and 2 or 1
  DebugPrintln("continue at stage " .. stage .. " " .. difficulty.name)
  local score = 0
  CurrentRun.fromStageTwo = false
  if stage == 2 then
    score = savedRunScore()
    CurrentRun.fromStageTwo = score == nil
    DebugPrintln(score and ("continue from score " .. NumberText(score)) or
                 "continue from score 0: the save kept no score")
  end
  LogParty("continued")
  LogMembers("member ")
  CurrentRun.saves = true
  startRun(difficulty, stage, score or 0)
end

function TitleScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    DebugPrintln("title menu")
    textLine(700, 150, "MAROVIN", 64, 480, 96)
    textLine(700, 220, "a bullet-pattern role-playing demo", 20, 480, 32)
    local notice = textLine(700, 436, nil, 20, 480, 32)
    local menu = makeMenu(TitleItems, TitleCursor)
    messageWindow(TitleMessages)
    wait(SETTLE_FRAMES)
    while true do
      local item = menuChoice(menu)
      TitleCursor = menu.cursor
      if item then
        TitleCursor = item
        DebugPrintln("title chose " .. item)
        -- A notice belongs to the choice that made it.
        notice.text = nil
        notice.frames = nil
        if MessageWindow.viewer then
          closeBackLog()
        end
        if chooseTitleItem(menu, item, notice) then
          return
        end
      end
      if notice.frames then
        notice.frames = notice.frames - 1
        if notice.frames <= 0 then
          notice.frames = nil
          notice.text = nil
        end
      end
      coroutine.yield()
    end
  end)
end

-- ---- Watch replay -----------------------------------------------------------

-- replaylist.xml has copied each listed slot's date, score and difficulty into
-- the globals "replayN_valid", "replayN_yyyy", "replayN_mmdd",
-- "replayN_score" and "replayN_difficulty" (N = 1 .. REPLAY_SLOTS); the
-- scene reads and clears them and lists the slots that hold a replay. A
-- chosen slot offers Watch (replay.xml plays it, with the global
-- "watchslot" set) and Delete, which asks again before the replay goes
-- (replaylist.xml's "removereplay" frees the slot, with the global
-- "removeslot" set, and lists the slots anew); Back, Escape or the cancel
-- goes back to the title.
local REPLAY_SLOTS = 5
-- The sub-menus of a chosen slot, right of the list.
local REPLAY_CHOICE = {x = 850, top = 200, width = 260}
local REPLAY_FIELDS = {"valid", "yyyy", "mmdd", "score", "difficulty"}

local function takeReplayList()
  local list = {}
  for slot = 1, REPLAY_SLOTS do
    local entry = {slot = slot}
    for _, field in ipairs(REPLAY_FIELDS) do
      local name = "replay" .. slot .. "_" .. field
      entry[field] = math.floor(GetGlobalVar(name) + 0.5)
      SetGlobalVar(name, 0)
    end
    if entry.valid == 1 then
      list[#list + 1] = entry
    end
  end
  return list
end

local function replayLabel(e)
  return string.format("Slot %d  %04d/%02d/%02d  %9d  %s", e.slot, e.yyyy, e.mmdd // 100,
                       e.mmdd % 100, e.score, DifficultyName(e.difficulty))
end

ReplayListCancelled = false
function CancelReplayList(_)
  return function()
    ReplayListCancelled = true
  end
end

function ReplayListScene(self)
  return coroutine.create(function()
    DebugPrintln("replay list")
    local list = takeReplayList()
    textLine(380, 60, "Watch replay", 32, 480, 48)
    local labels = {}
    for i, entry in ipairs(list) do
      labels[i] = replayLabel(entry)
      DebugPrintln("replay " .. labels[i])
    end
    if #list == 0 then
      textLine(380, 200, "No replay has been recorded yet.", 20, 480, 32)
    end
    labels[#labels + 1] = "Back"
    local menu = makeMenu(labels, 1, 420, 0, 560)
    ReplayListCancelled = false
    SetClickableCancelFunction("CancelReplayList", nil)
    wait(SETTLE_FRAMES)
    while true do
      local item = menuChoice(menu)
      if item and item <= #list then
        local slot = list[item].slot
        local action = chooseFrom(menu, "Slot " .. slot, {"Watch", "Delete", "Back"}, REPLAY_CHOICE)
        if action == 1 then
          PopClickableCancelFunction()
          DebugPrintln("replay chose slot " .. slot)
          SetGlobalVar("watchslot", slot)
          LoadXML("replay.xml")
          return
        elseif action == 2
            and chooseFrom(menu, "Delete slot " .. slot .. "?", {"Keep it", "Delete it"}, REPLAY_CHOICE) == 2 then
          PopClickableCancelFunction()
          DebugPrintln("replay deleted slot " .. slot)
          SetGlobalVar("removeslot", slot)
          CreateBulletObjectBML(0, 0, "removereplay", nil)
          return
        end
        ReplayListCancelled = false
      elseif item or pressed("KEY_ESC") or ReplayListCancelled then
        PopClickableCancelFunction()
        leaveFor("title.xml")
        return
      end
      coroutine.yield()
    end
  end)
end

-- ---- Rankings ----------------------------------------------------------------

-- rankings.xml has copied the first RANKING_ROWS entries of each
-- difficulty's local score table into the globals "rankD_N_score",
-- "rankD_N_yyyy" and "rankD_N_mmdd" (D the difficulty value); the scene
-- reads and clears them and shows one column per difficulty, headed by its
-- name, until OK, Escape or the cancel.
local RANKING_ROWS = 5

RankingsCancelled = false
function CancelRankings(_)
  return function()
    RankingsCancelled = true
  end
end

function RankingsScene(self)
  return coroutine.create(function()
    DebugPrintln("rankings")
    textLine(512, 60, "Rankings", 32, 480, 48)
    textLine(512, 100, "Local scores by difficulty", 20, 480, 32)
    for column, difficulty in ipairs(Difficulties) do
      local text = difficulty.name
      for row = 1, RANKING_ROWS do
        local values = {}
        for _, field in ipairs({"score", "yyyy", "mmdd"}) do
          local name = "rank" .. difficulty.value .. "_" .. row .. "_" .. field
          values[field] = math.floor(GetGlobalVar(name) + 0.5)
          SetGlobalVar(name, 0)
        end
        local line
        if values.score > 0 then
          line = string.format("%d. %8s %04d/%02d/%02d", row, NumberText(values.score), values.yyyy,
                               values.mmdd // 100, values.mmdd % 100)
        else
          line = string.format("%d.  ---", row)
        end
        DebugPrintln("ranking " .. difficulty.name .. " " .. line)
        text = text .. "**" .. line
      end
      textLine(192 + (column - 1) * 320, 260, text, 18, 310, 240)
    end
    textLine(512, 420, "OK or Escape: back to the title", 20, 480, 32)
    RankingsCancelled = false
    SetClickableCancelFunction("CancelRankings", nil)
    wait(SETTLE_FRAMES)
    while not (OkPressed() or pressed("KEY_ESC") or RankingsCancelled) do
      coroutine.yield()
    end
    PopClickableCancelFunction()
    leaveFor("title.xml")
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

-- The values the options change: a label, how to read and write it (0 to
-- 100, in steps of 10), and whether a change plays the effect as a sample.
OptionValues = {
  {label = "Music volume", get = function() return GetMaxVolumeBGM() end,
   set = function(v) SetMaxVolumeBGM(v) end},
  {label = "Effects volume", get = function() return GetMaxVolumeSE() end,
   set = function(v) SetMaxVolumeSE(v) end, sample = true},
}
local OPTION_STEP = 10

-- The options' cancel function (it runs when the right mouse button raises
-- the cancel): back to the title.
OptionsCancelled = false
function CancelOptions(_)
  return function()
    OptionsCancelled = true
  end
end

local function optionLabel(value)
  return string.format("%-16s < %3d >", value.label, value.get())
end

-- Moves a value by delta steps, within 0 .. 100; a click (delta nil) raises
-- it a step and wraps from 100 to 0.
local function changeOption(value, delta)
  local now = value.get()
  local new
  if delta == nil then
    new = now >= 100 and 0 or math.min(now + OPTION_STEP, 100)
  else
    new = math.max(0, math.min(now + delta * OPTION_STEP, 100))
  end
  if new ~= now then
    value.set(new)
    DebugPrintln(value.label .. " " .. value.get())
  end
  if value.sample then
    PlaySoundSE("shot")
  end
end

-- Up and down move the cursor over the values and Back; left and right
-- change the lit value (a click on a value raises it); OK on Back, Escape
-- or the cancel keeps the values and the key tables and goes back to the
-- title.
function OptionsScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    DebugPrintln("options menu")
    if IsKeyboardConfigInitNeeded() == 1 then
      StoreKeyAssignments()
    end
    textLine(360, 60, "Options", 32, 480, 48)
    textLine(560, 400, "Up/Down: choose   Left/Right: change   OK on Back or Escape: done",
             18, 880, 32)
    local items = {}
    for i, value in ipairs(OptionValues) do
      items[i] = optionLabel(value)
    end
    items[#items + 1] = "Back"
    local back = #items
    local menu = makeMenu(items, 1, 320, 0, 400)
    OptionsCancelled = false
    SetClickableCancelFunction("CancelOptions", nil)
    wait(SETTLE_FRAMES)
    while true do
      local value = OptionValues[menu.cursor]
      local item = nil
      if menu.decided then
        item = menu.decided
        menu.decided = nil
      elseif value and pressed("KEY_LEFT") then
        changeOption(value, -1)
      elseif value and pressed("KEY_RIGHT") then
        changeOption(value, 1)
      elseif menuKeys(menu) then
        item = menu.cursor
      end
      if item and OptionValues[item] and item ~= back then
        if menu.cursor == item and not OkPressed() then
          changeOption(OptionValues[item], nil)
        end
      end
      for i, v in ipairs(OptionValues) do
        menu.items[i] = optionLabel(v)
      end
      if item == back or pressed("KEY_ESC") or OptionsCancelled then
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

-- The stage's menus, the pause menu and the game-over menu, are objects of
-- the pause list: while the game is paused they alone run (and only they
-- can be under the mouse), the stage stands still. They read the keys'
-- live history (GetKeyboardInputRaw): the game's history, which the stage
-- reads, stands still during a pause.
local STAGE_MENU_X, STAGE_MENU_TOP, STAGE_MENU_STEP = 512, 250, 52
local STAGE_MENU_LEVEL = 97
local STAGE_MENU_CLICK_GROUP = 5
-- The panel is wider than the stage's controls prompt, which it hides whole.
local STAGE_PANEL_W, STAGE_PANEL_H = 680, 320
local STAGE_PANEL_Y = 270

-- Seconds the game-over menu waits for a choice; then the play is lost.
local CONTINUE_SECONDS = 10

local function rawPressed(key)
  local word = GetKeyboardInputRaw(key)
  return word % 2 == 1 and (word // 2) % 2 == 0
end

-- The open stage menu (nil while none is): its items, the lit item
-- (`cursor`), the item a click decided (`decided`), `closed` once its
-- objects are to go.
local StageMenu = nil

-- A text of a stage menu (a label, its title, the countdown): `text` is the
-- text or a function giving it each frame.
function StageMenuText(args)
  local shown = nil
  return function()
    if args.menu.closed then
      Vanish()
      return
    end
    if shown == nil then
      CreateImgString(args.w, args.h, args.size, 0, 0)
      SetDrawLevel(STAGE_MENU_LEVEL + 2)
    end
    local text = type(args.text) == "function" and args.text() or args.text
    if text ~= shown then
      shown = text
      SetDrawString(text)
    end
  end
end

-- The dark panel behind a stage menu: opaque, so that no text of the
-- stage (its prompt, its radio) shows through the menu's.
function StageMenuPanel(menu)
  local dressed = false
  return function()
    if menu.closed then
      Vanish()
      return
    end
    if not dressed then
      dressed = true
      panel(STAGE_PANEL_W, STAGE_PANEL_H, STAGE_MENU_LEVEL)
      SetColor(255, 10, 20, 50)
    end
  end
end

-- Shows a stage menu: its title, the line `note` gives each frame (when it
-- has one) and its items, the first lit. Called in the first paused step,
-- so that no step of the stage holds the menu's objects.
local function showStageMenu(menu, note)
  local title, items = menu.title, menu.items
  CreateBulletPauseObject(STAGE_MENU_X, STAGE_PANEL_Y, "StageMenuPanel", menu)
  CreateBulletPauseObject(STAGE_MENU_X, STAGE_PANEL_Y - STAGE_PANEL_H / 2 + 36, "StageMenuText",
                          {menu = menu, text = title, w = 320, h = 48, size = 36})
  if note then
    CreateBulletPauseObject(STAGE_MENU_X, STAGE_PANEL_Y - STAGE_PANEL_H / 2 + 76, "StageMenuText",
                            {menu = menu, text = note, w = 320, h = 28, size = 20})
  end
  for item, label in ipairs(items) do
    local y = STAGE_MENU_TOP + (item - 1) * STAGE_MENU_STEP
    CreateBulletPauseObject(STAGE_MENU_X, y, "MenuButton", {menu = menu, item = item})
    CreateBulletPauseObject(STAGE_MENU_X, y, "StageMenuText",
                            {menu = menu, text = label, w = BUTTON_W - 16, h = BUTTON_H, size = LABEL_SIZE})
  end
end

-- Asks for a stage menu: the game pauses at the next step, in which the
-- menu shows (StagePauseStep); the sounds pause meanwhile.
local function openStageMenu(kind, title, items)
  local menu = {kind = kind, title = title, items = items, cursor = 1, decided = nil,
                closed = false, shown = false, leaving = false, open = true,
                width = BUTTON_W, level = STAGE_MENU_LEVEL + 1, group = STAGE_MENU_CLICK_GROUP}
  notePointer(menu)
  StageMenu = menu
  SetPause(1)
  PauseAllSound()
  return menu
end

-- Closes the open menu: its objects go in this paused step, the sounds play
-- on and the game runs again at the next step.
local function closeStageMenu()
  StageMenu.closed = true
  StageMenu = nil
  RestartAllSound()
  SetPause(0)
end

-- The item chosen this frame (by a click, or by Z or Return on the lit
-- item; up and down move the light, wrapping); nil while none is.
local function stageMenuChoice(menu)
  if menu.decided then
    local item = menu.decided
    menu.decided = nil
    return item
  end
  local count = #menu.items
  if rawPressed("KEY_DOWN") then
    menu.cursor = menu.cursor % count + 1
    PlaySoundSE("shot")
  elseif rawPressed("KEY_UP") then
    menu.cursor = (menu.cursor + count - 2) % count + 1
    PlaySoundSE("shot")
  elseif rawPressed("KEY_OK") or rawPressed("KEY_Z") then
    return menu.cursor
  end
  return nil
end

StagePauseItems = {"Resume", "Retry", "Title"}
StageGameOverItems = {"Continue", "Retry", "Title"}

-- Leaves the stage from its menu: the stage's actions "stageretry" and
-- "stagetitle" (stage1.xml) end its replay as its end does and load the
-- next scene. The menu takes no further choice meanwhile.
local function leaveStage(menu, label)
  menu.leaving = true
  CreateBulletPauseObjectBML(0, 0, label, nil)
end

-- The pause menu: Escape or Resume closes it, Retry starts the stage again,
-- Title goes to the title.
local function pauseMenuStep(menu)
  local item = stageMenuChoice(menu)
  if rawPressed("KEY_ESC") then
    item = 1
  end
  if item == 1 then
    DebugPrintln("pause resumed")
    closeStageMenu()
  elseif item == 2 then
    DebugPrintln("pause chose retry")
    leaveStage(menu, "stageretry")
  elseif item == 3 then
    DebugPrintln("pause chose title")
    leaveStage(menu, "stagetitle")
  end
end

-- The game-over menu: Continue plays on (the stage's pause program restores
-- the tension and clears the game over), Retry starts the stage again,
-- Title goes to the title; without a choice the play is lost when the
-- countdown ends.
local function gameOverMenuStep(menu)
  menu.left = menu.left - 1
  local item = stageMenuChoice(menu)
  if item == 1 then
    DebugPrintln("game over chose continue")
    SetGlobalVar("gameover", 0)
    closeStageMenu()
  elseif item == 2 then
    DebugPrintln("game over chose retry")
    leaveStage(menu, "stageretry")
  elseif item == 3 then
    DebugPrintln("game over chose title")
    leaveStage(menu, "stagetitle")
  elseif menu.left <= 0 then
    DebugPrintln("game over not continued")
    SetGlobalVar("stagelost", 1)
    closeStageMenu()
  end
end

-- Run by the stage's pause program (stage1.xml) in every run of it; acts
-- only in paused steps, before the menu's objects run: the first shows the
-- open menu, every later one takes its keys and clicks.
function StagePauseStep()
  local menu = StageMenu
  if menu == nil or GetPause() == 0 or menu.leaving then
    return
  end
  if not menu.shown then
    menu.shown = true
    if menu.kind == "gameover" then
      menu.left = CONTINUE_SECONDS * 60
      showStageMenu(menu, function()
        return "Continue?  " .. math.max(math.ceil(menu.left / 60), 0)
      end)
    else
      showStageMenu(menu, nil)
    end
    return
  end
  if menu.kind == "gameover" then
    gameOverMenuStep(menu)
  else
    pauseMenuStep(menu)
  end
end

-- The stage's top object, every frame the game runs: Escape opens the pause
-- menu; at a game over the stage's stageend object (stage1.xml) asks for
-- the game-over menu ("gameovermenu") once the pilot's burst has shown and
-- the replay has ended.
function StageScene(self)
  StageMenu = nil
  return function()
    if StageMenu ~= nil then
      return
    end
    if GetGlobalVar("gameovermenu") ~= 0 then
      SetGlobalVar("gameovermenu", 0)
      DebugPrintln("game over menu")
      openStageMenu("gameover", "GAME OVER", StageGameOverItems)
    elseif pressed("KEY_ESC") and GetEnablePause() == 1 then
      DebugPrintln("pause menu")
      openStageMenu("pause", "PAUSE", StagePauseItems)
    end
  end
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

-- The result: the rewards of a cleared stage ("resultstage") are granted
-- (party.lua), the run's replay kept (KeepRunReplay), the result shown, the
-- state of a cleared stage saved to slot 0 when the run saves (the player
-- chose so, or there was no save) and the play time written to the debug
-- log. A watched replay grants, keeps and saves nothing. The online ranking line follows the result document's
-- "onlinestate"; five seconds after it has settled (and at least five
-- seconds in all), or at OK (or Escape) at any time, stage 2 follows a
-- cleared stage 1 and the title comes back after any other.
local RESULT_FRAMES = 300

-- The globals result.xml sets.
ResultGlobals = {"watching", "resultstage", "nextstage", "resultscore", "resultitems", "stagebest",
                 "resultdigit", "localbest", "runends", "onlinestate", "onlineanswer", "onlinerank", "onlinebest",
                 "resultcleared", "continued", "freeslot", "keepslot"}

-- The run's replay is kept in a slot of its own: the first free one of the
-- slots the title lists (result.xml finds it, "freeslot") at the run's
-- first result, the same one at its later results (the recording grows by
-- a stage). A kept replay is never written over: with every slot taken the
-- run's replay is not kept. The slot, or false.
local REPLAY_LIST_SLOTS = 5
function KeepRunReplay()
  if CurrentRun.replaySlot == nil then
    local free = math.floor(GetGlobalVar("freeslot") + 0.5)
    CurrentRun.replaySlot = free >= 1 and free <= REPLAY_LIST_SLOTS and free or false
  end
  local slot = CurrentRun.replaySlot
  if slot then
    SetGlobalVar("keepslot", slot)
    CreateBulletObjectBML(0, 0, "keepreplay", nil)
    DebugPrintln("replay kept in slot " .. slot)
  else
    DebugPrintln("replay not kept: every slot holds a replay")
  end
  return slot
end

function ResultScene(self)
  return coroutine.create(function()
    sceneMusic("bgm_demo")
    PartySetup()
    local watching = GetGlobalVar("watching") == 1
    -- Stage 2 follows a cleared stage 1 (result.xml sets "nextstage").
    local nextDocument = GetGlobalVar("nextstage") == 2 and "stage_lua.xml" or "title.xml"
    local gained = {exp = 0, crystals = 0}
    local cleared = GetGlobalVar("resultcleared") == 1
    if not watching and cleared then
      GrantStageRewards(GetGlobalVar("resultstage"))
      gained = StageRewards
    end
    local kept = nil
    if not watching then
      kept = KeepRunReplay()
    end
    -- A cleared stage saves (a lost one changed nothing worth a save).
    local saves = not watching and cleared and CurrentRun.saves
    local fromStageTwo = not watching and CurrentRun.fromStageTwo
    local online = ShowStageResult(watching, gained, nextDocument == "stage_lua.xml",
                                   {cleared = cleared, saved = saves, replay = kept, fromStageTwo = fromStageTwo})
    if saves then
      keepRunScore(GetGlobalVar("resultscore"))
      SaveData(0, 0)
    end
    DebugPrintln("result score " .. math.floor(GetGlobalVar("resultscore") + 0.5))
    DebugPrintln("play time " .. PlaytimeText())
    local frame = 0
    local settledAt = nil
    local shown = nil
    while true do
      local state = GetGlobalVar("onlinestate")
      local text = OnlineText(state, frame, fromStageTwo)
      if text ~= shown then
        shown = text
        online.text = text
      end
      if state ~= 0 and settledAt == nil then
        settledAt = frame
        DebugPrintln("result online " .. text)
      end
      if frame >= SETTLE_FRAMES and (OkPressed() or pressed("KEY_ESC")) then
        DebugPrintln("result left by Return")
        break
      end
      if settledAt ~= nil and frame >= settledAt + RESULT_FRAMES then
        DebugPrintln("result left by its timer")
        break
      end
      frame = frame + 1
      coroutine.yield()
    end
    -- The result's globals go back to 0, so a stage played or watched later
    -- in the session starts with the game state the recorded one had.
    for _, name in ipairs(ResultGlobals) do
      SetGlobalVar(name, 0)
    end
    leaveFor(nextDocument)
  end)
end
