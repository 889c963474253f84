-- The demo's role-playing side: the party of three, its level tables, the
-- rewards of a cleared stage, the stage results in the script database,
-- numbers drawn digit by digit, and the party menu (party.xml).
-- Loaded at start-up (init.xml names this file); its top level only
-- defines functions.

-- The party characters (group 1) and the accessory the menu equips.
PartyMembers = {1, 2, 3}
local LEVELS = 20
local ACCESSORY_ID = 7
local ACCESSORY_STR = 5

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
end

-- One row of the table "stage_results" per cleared stage. The statement is
-- built from the game's own numbers only.
function RecordStageResult(stage, exp, crystals)
  local db = GetDBManager()
  db:Xtal_execSQL("CREATE TABLE IF NOT EXISTS stage_results (stage INTEGER, exp INTEGER, crystals INTEGER)")
  db:Xtal_execSQL(string.format("INSERT INTO stage_results VALUES (%d, %d, %d)", stage, exp, crystals))
end

-- Experience and crystals for the stage; the characters level up as their
-- experience passes the thresholds. The stage's chapter flag is set.
function GrantStageRewards(stage)
  local m = GetCharacterInfoManager()
  m:addExp(StageRewards.exp)
  for _, c in ipairs(PartyMembers) do
    m:checkOneCharacterLevel(c)
    m:calcNextExp(c)
  end
  m:getPartyCommonInfo():addMoney(StageRewards.crystals)
  RecordStageResult(stage, StageRewards.exp, StageRewards.crystals)
  GetRPGGameInfo():setChapterFlag(1, stage, 1)
end

-- ---- Numbers drawn digit by digit ------------------------------------------

-- A 3 x 5 dot font; each dot is an object showing an 8 x 8 white image.
local FONT = {
  [0] = {"###", "#.#", "#.#", "#.#", "###"},
  [1] = {".#.", "##.", ".#.", ".#.", "###"},
  [2] = {"###", "..#", "###", "#..", "###"},
  [3] = {"###", "..#", "###", "..#", "###"},
  [4] = {"#.#", "#.#", "###", "..#", "..#"},
  [5] = {"###", "#..", "###", "..#", "###"},
  [6] = {"###", "#..", "###", "#.#", "###"},
  [7] = {"###", "..#", ".#.", ".#.", ".#."},
  [8] = {"###", "#.#", "###", "#.#", "###"},
  [9] = {"###", "#.#", "###", "..#", "###"},
}
local DOT = 8
local CELL = 4 * DOT

-- The hook of a dot: its first frame gives it its image.
function DigitDot()
  local dressed = false
  return function()
    if not dressed then
      dressed = true
      SetImgFile("rectwhite.bmp")
      SetImgSize(DOT, DOT)
    end
  end
end

local function drawDigit(x, y, digit)
  for row, line in ipairs(FONT[digit]) do
    for col = 1, 3 do
      if line:sub(col, col) == "#" then
        CreateBulletObject(x + (col - 1) * DOT, y + (row - 1) * DOT, "DigitDot", nil)
      end
    end
  end
end

-- Draws a number from its digit count and its digit getter (position 0 is
-- the units), highest digit at x; returns the digits as text.
function DrawNumber(x, y, figure, digitAt)
  local text = ""
  for i = figure - 1, 0, -1 do
    local d = digitAt(i)
    drawDigit(x + (figure - 1 - i) * CELL, y, d)
    text = text .. d
  end
  return text
end

-- The result screen's numbers: per character its level and HP, then the
-- money; each row also goes to the debug log.
function DrawStageResult()
  local m = GetCharacterInfoManager()
  for row, c in ipairs(PartyMembers) do
    local info = m:getCharacterInfo(1, c)
    local y = 80 + (row - 1) * 64
    local level = DrawNumber(160, y, info:getLevel_Fig(), function(i) return info:getLevel_NumFig(i) end)
    local hp = DrawNumber(384, y, info:getHP_Fig_Zero(), function(i) return info:getHP_NumFig_Zero(i) end)
    DebugPrintln("result character " .. c .. " level " .. level .. " hp " .. hp)
  end
  local party = m:getPartyCommonInfo()
  local money = DrawNumber(160, 320, party:getMoney_Fig(), function(i) return party:getMoney_NumFig(i) end)
  DebugPrintln("result money " .. money)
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
local BAR_X, BAR_W, BAR_H = 720, 160, 16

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

-- Each character's level, HP, current strength and first accessory, drawn
-- and logged.
local function showParty()
  local m = GetCharacterInfoManager()
  local party = m:getPartyCommonInfo()
  for row, c in ipairs(PartyMembers) do
    local info = m:getCharacterInfo(1, c)
    local y = 80 + (row - 1) * 64
    DrawNumber(96, y, info:getLevel_Fig(), function(i) return info:getLevel_NumFig(i) end)
    DrawNumber(256, y, info:getHP_Fig_Zero(), function(i) return info:getHP_NumFig_Zero(i) end)
    DrawNumber(480, y, info:getStrCurr_Fig(), function(i) return info:getStrCurr_NumFig(i) end)
    local member = {c = c}
    member.object = CreateBulletObject(BAR_X, y + 16, "PartyMember", member)
    DebugPrintln("member " .. c .. " str " .. info:getStrCurr() .. " def " .. info:getDefCurr() ..
                 " speed " .. info:getSpeedCurr() .. " accessory " .. party:getAccessory(c, 0))
  end
end

-- The menu shows the party; OK equips the accessory on the first member,
-- raises the affection of the first two, gives the first a strength buff
-- for ten seconds, saves slot 0 and goes back to the title.
function PartyScene(self)
  return coroutine.create(function()
    PartySetup()
    LogParty("shown")
    showParty()
    for _ = 1, 2 do
      coroutine.yield()
    end
    while not keyPressed("KEY_OK") do
      coroutine.yield()
    end
    local m = GetCharacterInfoManager()
    local party = m:getPartyCommonInfo()
    local first, second = PartyMembers[1], PartyMembers[2]
    party:setAccessory(first, 0, ACCESSORY_ID)
    m:getCharacterInfo(1, first):setStrAcs(ACCESSORY_STR)
    party:addLoveBase(first, second, 10)
    GetMagicManager():createMagicPartyStrMul(first, 1.5, 600)
    SaveData(0, 0)
    LogParty("saved")
    DebugPrintln("affection " .. party:getLove(first, second) .. " lover " .. party:getLoverID(first))
    LoadXML("title.xml")
  end)
end

-- The title's Continue: slot 0, then the party menu.
function ContinueGame()
  PartySetup()  -- the level tables the load levels the characters by
  LoadData(0, 0)
  LoadXML("party.xml")
end
