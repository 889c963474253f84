-- The demo's role-playing side: the party of three, its level tables, the
-- rewards of a cleared stage, the stage results in the script database, the
-- result screen's and the party menu's (party.xml) text.
-- Loaded at start-up (init.xml names this file); its top level only
-- defines functions.

-- The party characters (group 1), their names, and the accessory the menu
-- equips with its strength bonus.
PartyMembers = {1, 2, 3}
PartyNames = {"Rhea", "Tobin", "Mira"}
local LEVELS = 20
local ACCESSORY_ID = 7
local ACCESSORY_STR = 5
local ACCESSORY_NAME = "Charm"

-- The rewards of a cleared stage.
StageRewards = {exp = 250, crystals = 150}

-- The level tables and level records: set at every start (a save keeps
-- experience, not the tables). A new game makes the party available at
-- level 1 with full HP.
function PartySetup()
  local m = GetCharacterInfoManager()
  for _, c in ipairs(PartyMembers) do
    for level = 1, LEVELS do
      m:setLevelExp(c, level, 100 * level * level)  -- experience that leaves the level
      local record = m:getCharacterLevelInfo(c, level)
      record:setMaxBaseHP(80 + 20 * level + 10 * c)
      record:setMaxBaseMP(20 + 5 * level)
      record:setStrBase(10 + 3 * level + c)
      record:setDefBase(8 + 2 * level)
      record:setSpeedBase(1 + level / 8)
      record:setAglBase(5 + level)
    end
  end
  if m:isCharacterAvailable(PartyMembers[1]) == 0 then
    for _, c in ipairs(PartyMembers) do
      m:getCharacterInfo(1, c):setAvailable(1)
      m:forceOneCharacterLevel(c, 1)
      m:calcNextExp(c)
    end
  end
  ApplyEquipment()
end

-- Slot 0's party as saved: the level tables the load levels the characters
-- by, the load, the bonus of the equipment.
function LoadSavedParty()
  PartySetup()
  LoadData(0, 0)
  ApplyEquipment()
end

-- A save keeps what each character has equipped, not the bonus it gives:
-- the bonus follows from the equipment, set (never added) wherever the
-- party is set up, so a load or a second set-up gives the same strength.
function ApplyEquipment()
  local m = GetCharacterInfoManager()
  local party = m:getPartyCommonInfo()
  for _, c in ipairs(PartyMembers) do
    local bonus = 0
    if party:getAccessory(c, 0) == ACCESSORY_ID then
      bonus = ACCESSORY_STR
    end
    m:getCharacterInfo(1, c):setStrAcs(bonus)
  end
end

-- One row of the table "stage_results" per cleared stage. The statement is
-- built from the game's own numbers only.
function RecordStageResult(stage, exp, crystals)
  local db = GetDBManager()
  db:Xtal_execSQL("CREATE TABLE IF NOT EXISTS stage_results (stage INTEGER, exp INTEGER, crystals INTEGER)")
  db:Xtal_execSQL(string.format("INSERT INTO stage_results VALUES (%d, %d, %d)", stage, exp, crystals))
end

-- Experience and crystals for the stage; the characters level up as their
-- experience passes the thresholds, and a character that rose a level has
-- its HP refilled to the new maximum (which is also what a load gives it:
-- a save keeps experience, and the load derives full HP from the level).
-- The stage's chapter flag is set.
function GrantStageRewards(stage)
  local m = GetCharacterInfoManager()
  local before = {}
  for _, c in ipairs(PartyMembers) do
    before[c] = m:getCharacterInfo(1, c):getLevel()
  end
  m:addExp(StageRewards.exp)
  for _, c in ipairs(PartyMembers) do
    m:checkOneCharacterLevel(c)
    m:calcNextExp(c)
    local info = m:getCharacterInfo(1, c)
    if info:getLevel() > before[c] then
      info:setHP(info:getMaxCurrHP())
    end
  end
  m:getPartyCommonInfo():addMoney(StageRewards.crystals)
  RecordStageResult(stage, StageRewards.exp, StageRewards.crystals)
  GetRPGGameInfo():setChapterFlag(1, stage, 1)
end

-- ---- Text --------------------------------------------------------------------

local TEXT_LEVEL = 45

-- A text image reads a space before a digit as a wide digit (the number
-- texts of setstringnum): a space that is meant to show before a digit is
-- doubled.
local function shownText(text)
  return (text:gsub(" (%d)", "  %1"))
end

-- The hook of a line of text; the receiver {text, size, w} is the scene's:
-- a change of its `text` redraws the line.
function TextLine(line)
  local shown = nil
  return function()
    if shown == nil then
      local _, breaks = line.text:gsub("%*%*", "")
      CreateImgString(line.w, (line.size + 12) * (breaks + 1), line.size, 0, 0)
      SetDrawLevel(TEXT_LEVEL)
    end
    if line.text ~= shown then
      shown = line.text
      DrawText(shownText(shown), line.w)
    end
  end
end

-- A line of text whose left edge is at x; returns its receiver.
function TextAt(x, y, text, size, w)
  local line = {text = text, size = size or 22, w = w or 720}
  CreateBulletObject(x + line.w / 2, y, "TextLine", line)
  return line
end

-- A row of a table: a label and its value in two columns.
local function labelled(x, y, label, value)
  TextAt(x, y, label, 22, 240)
  return TextAt(x + 250, y, value, 22, 640)
end

-- A whole number as text, thousands apart with commas.
function NumberText(n)
  local text = tostring(math.floor(n + 0.5))
  local grouped = text:reverse():gsub("(%d%d%d)", "%1,"):reverse()
  return (grouped:gsub("^,", ""))
end

-- A party member's row: name, level, HP of the maximum, strength (base with
-- equipment) and the accessory.
function MemberRow(c)
  local m = GetCharacterInfoManager()
  local info = m:getCharacterInfo(1, c)
  local equip = "none"
  if m:getPartyCommonInfo():getAccessory(c, 0) == ACCESSORY_ID then
    equip = ACCESSORY_NAME .. " (+" .. ACCESSORY_STR .. ")"
  end
  return string.format("%-6s Lv %d   HP %d/%d   Str %d   Equip: %s", PartyNames[c], info:getLevel(),
                       info:getHP(), info:getMaxCurrHP(), info:getStrBase() + info:getStrAcs(), equip)
end

-- ---- The result screen ------------------------------------------------------

local RESULT_X = 96
local ONLINE_WAIT_DOTS = 20

-- The result screen: its title, the run's numbers, the rewards gained and
-- the party, what was kept (`run`: whether the stage was cleared, the game
-- saved, the replay slot or false, whether the run began at stage 2 from a
-- save that kept no score: `fromStageTwo`), and where Return leads (stage 2
-- when `toStageTwo`, else the title); returns the receiver of the
-- online-ranking line. Each party row and the money also go to the debug
-- log.
function ShowStageResult(watching, gained, toStageTwo, run)
  local m = GetCharacterInfoManager()
  local title = "STAGE " .. math.floor(GetGlobalVar("resultstage") + 0.5) .. (run.cleared and " CLEARED" or " LOST")
  TextAt(RESULT_X, 40, watching and "REPLAY RESULT (nothing is recorded)" or title, 30)
  local y = 96
  local function row(label, value)
    local line = labelled(RESULT_X, y, label, value)
    y = y + 32
    return line
  end
  -- The score's last digit counts the continues (the game adds them).
  local score = NumberText(GetGlobalVar("resultscore"))
  local continues = GetGlobalVar("continued")
  if continues > 0 then
    score = score .. "   (last digit: " .. continues .. (continues == 1 and " continue)" or " continues)")
  end
  if run.fromStageTwo then
    score = score .. "   (from stage 2: the save kept no score)"
  end
  row("Score", score)
  local money = m:getPartyCommonInfo():getMoney()
  if not watching then
    row("Crystals", "+" .. gained.crystals .. "   (held " .. money .. ")")
    row("Experience", "+" .. gained.exp .. (run.cleared and "" or "   (a lost stage earns none)"))
    local kept = run.replay and ("replay in slot " .. run.replay) or "no replay"
    row("Kept", kept .. (run.saved and ", game saved to slot 0" or ", game not saved"))
    if not run.replay then
      TextAt(RESULT_X, 470, "Every replay slot holds a replay: delete one in Watch replay.", 20, 840)
    end
  end
  local online = row("Ranking", "")
  y = y + 12
  if watching then
    -- A replay holds the play, not the party that played it: the party of
    -- this session is not the replay's, so it is not shown as if it were.
    TextAt(RESULT_X, y, "A replay keeps the play, not the party: nothing was granted.", 20, 840)
  else
    for _, c in ipairs(PartyMembers) do
      local info = m:getCharacterInfo(1, c)
      TextAt(RESULT_X, y, MemberRow(c), 20, 840)
      y = y + 28
      DebugPrintln("result character " .. c .. " level " .. info:getLevel() .. " hp " .. info:getHP())
    end
  end
  DebugPrintln("result money " .. money)
  TextAt(RESULT_X, 520, toStageTwo and "Return or Escape: on to stage 2" or "Return or Escape: back to the title",
         20, 600)
  return online
end

-- The online-ranking line for the state the result document reports
-- (0 connecting, 1 answered, 2 offline, 3 not asked: a replay, 4 not yet:
-- the run goes on and is sent at its end); `frame` animates the connecting
-- dots. A run that began at stage 2 from a save that kept no score
-- (`fromStageTwo`) is ranked with stage 2's points alone, and says so.
function OnlineText(state, frame, fromStageTwo)
  if fromStageTwo and state ~= 3 then
    return "stage 2 alone: " .. OnlineText(state, frame, false)
  end
  if GetGlobalVar("continued") > 0 and state ~= 3 then
    return "not entered: a run with a continue is not ranked"
  end
  if state == 0 then
    return "connecting" .. string.rep(".", (frame // ONLINE_WAIT_DOTS) % 4)
  end
  local localBest = "local best " .. NumberText(GetGlobalVar("localbest"))
  if state == 1 then
    local rank = GetGlobalVar("onlinerank")
    local place = rank > 0 and ("place " .. NumberText(rank)) or "not ranked"
    return place .. "   (top " .. NumberText(GetGlobalVar("onlinebest")) .. ")"
  elseif state == 2 then
    return "offline   (" .. localBest .. ")"
  elseif state == 4 then
    return "sent when the run ends"
  end
  return "not sent: a replay   (" .. localBest .. ")"
end

-- ---- The party menu -------------------------------------------------------

-- One debug-log line of what a save keeps of the party: its money, each
-- member's level and the first stage's chapter flag, read through the plain
-- getters.
function LogParty(tag)
  local m = GetCharacterInfoManager()
  local text = "party " .. tag .. " money " .. m:getPartyCommonInfo():getMoney() .. " levels"
  for _, c in ipairs(PartyMembers) do
    text = text .. " " .. m:getCharacterInfo(1, c):getLevel()
  end
  DebugPrintln(text .. " chapter flag " .. GetRPGGameInfo():getChapterFlag(1, 1))
end

local function keyPressed(key)
  local word = GetKeyboardInput(key)
  return word % 2 == 1 and (word // 2) % 2 == 0
end

-- The ids of the party's objects in group 1, handed out by AssignGroupID
-- the first time the menu shows (the first member gets 1) and kept for the
-- session, so each menu links the same records.
local memberIds = {}
local PARTY_X = 64
local BAR_X, BAR_W, BAR_H = 930, 100, 16
local SAVED_FRAMES = 120

-- The hook of a party member's object (the receiver {c = character,
-- object = the object}): linked to its character record, it shows its HP
-- share as a bar and logs its HP, both read through the link.
function PartyMember(member)
  local c = member.c
  local linked = false
  return function()
    if linked then
      return
    end
    linked = true
    SetClickGroup(1)
    if memberIds[c] then
      SetClickID(memberIds[c])
    else
      memberIds[c] = AssignGroupID()
    end
    SyncCharaInfo()
    SetImgFile("rectwhite.bmp")
    SetImgSize(math.max(BAR_W * member.object:getHPRate(), 1), BAR_H)
    SetColor(255, 80, 200, 90)
    DebugPrintln("linked member " .. c .. " id " .. memberIds[c] .. " hp " .. math.floor(GetVital()))
  end
end

-- One debug-log line of a member as the menu shows it.
local function logMember(tag, c)
  local m = GetCharacterInfoManager()
  local info = m:getCharacterInfo(1, c)
  DebugPrintln(tag .. c .. " level " .. info:getLevel() .. " hp " .. info:getHP() .. "/" .. info:getMaxCurrHP() ..
               " str " .. info:getStrBase() + info:getStrAcs() .. " def " .. info:getDefCurr() ..
               " speed " .. info:getSpeedCurr() .. " accessory " .. m:getPartyCommonInfo():getAccessory(c, 0))
end

-- Every member as the menu shows it, one debug-log line each.
function LogMembers(tag)
  for _, c in ipairs(PartyMembers) do
    logMember(tag, c)
  end
end

-- Each character's row (name, level, HP, strength, equipment) with its HP
-- bar; returns the rows' receivers by character.
local function showParty()
  local rows = {}
  for row, c in ipairs(PartyMembers) do
    local y = 120 + (row - 1) * 48
    rows[c] = TextAt(PARTY_X, y, MemberRow(c), 22, 800)
    local member = {c = c}
    member.object = CreateBulletObject(BAR_X, y, "PartyMember", member)
    logMember("member ", c)
  end
  return rows
end

-- The menu shows the party: the saved one when slot 0 holds a game (its
-- save is loaded, so that the menu's save keeps the run's stage,
-- difficulty, score and levels), else the one of this session. Escape (or
-- the cancel, the right mouse button) goes back to the title and changes
-- nothing. OK equips the accessory on the first member, raises the
-- affection of the first two, gives the first a strength buff for ten
-- seconds, saves slot 0, says so, and goes back to the title (at OK again,
-- or after two seconds).
PartyCancelled = false
function CancelParty(_)
  return function()
    PartyCancelled = true
  end
end

function PartyScene(self)
  return coroutine.create(function()
    local saved = SavedGameExists()
    if saved then
      LoadSavedParty()
    else
      PartySetup()
    end
    LogParty("shown")
    local first, second = PartyMembers[1], PartyMembers[2]
    TextAt(PARTY_X, 48, saved and "PARTY   (as saved in slot 0)" or "PARTY", 30)
    local rows = showParty()
    local help = TextAt(PARTY_X, 410,
                        "Return: equip the " .. ACCESSORY_NAME .. " on " .. PartyNames[first] ..
                        ", raise the affection**of " .. PartyNames[first] .. " and " .. PartyNames[second] ..
                        ", give " .. PartyNames[first] .. " a strength buff for 10 s**and save to slot 0." ..
                        "**Escape: back to the title, nothing changed.",
                        22, 900)
    PartyCancelled = false
    SetClickableCancelFunction("CancelParty", nil)
    for _ = 1, 2 do
      coroutine.yield()
    end
    while not OkPressed() do
      if keyPressed("KEY_ESC") or PartyCancelled then
        PopClickableCancelFunction()
        DebugPrintln("party left unchanged")
        LoadXML("title.xml")
        return
      end
      coroutine.yield()
    end
    PopClickableCancelFunction()
    local m = GetCharacterInfoManager()
    local party = m:getPartyCommonInfo()
    party:setAccessory(first, 0, ACCESSORY_ID)
    ApplyEquipment()
    party:addLoveBase(first, second, 10)
    GetMagicManager():createMagicPartyStrMul(first, 1.5, 600)
    SaveData(0, 0)
    LogParty("saved")
    DebugPrintln("affection " .. party:getLove(first, second) .. " lover " .. party:getLoverID(first))
    for _, c in ipairs(PartyMembers) do
      rows[c].text = MemberRow(c)
      logMember("saved member ", c)
    end
    help.text = "Saved to slot 0.**Return: back to the title**"
    for _ = 1, SAVED_FRAMES do
      coroutine.yield()
      if OkPressed() then
        break
      end
    end
    LoadXML("title.xml")
  end)
end

