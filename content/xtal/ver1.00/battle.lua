-- The battle rules of the demo: the damage formulas that the collision
-- passes call by name. Loaded at start-up (init.xml names this file); its
-- top level only defines functions.
--
-- Arguments arrive as numbers; every formula returns the damage (or 1 for
-- "it happens", 0 for "it does not") as a number.

-- A shot of the party hits an enemy: twice the shot's vital, plus one for
-- each point of luck.
function CalcDamageEnemyShot(cx, cy, group, id, vital, luck, shotClickId)
  return vital * 2 + math.max(luck, 0)
end

-- An enemy bullet hits a party member: the bullet's vital, less one for
-- each two points of the member's luck, never below one.
function CalcDamagePartyBullet(group, id, luck, vital)
  return math.max(vital - luck // 2, 1)
end

-- Sudden death and stun never strike in the demo.
function ExecSuddenDeathPartyBullet(group, id, luck, bulletGroup, bulletId)
  return 0
end

function ExecStunPartyBullet(group, id, luck, bulletGroup, bulletId)
  return 0
end

-- A member whose hit points ran out by damage over time stays down.
function Party_Recover_Fun(group, id)
  return 0
end
