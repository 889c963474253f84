#pragma once
// The script classes of the role-playing state, magic and the database:
// "CharacterInfoManager", "PartyCommonInfo", "CharacterInfo",
// "RPGGameInfo", "RPGSaveDataInfo", "MagicManager", "DBManager" and
// "DBResult" (no methods).
//
// Methods act on the object they are called on: an engine record reached
// through a getter or a method (a reference), or an object the script
// constructed (a holder, independent of the engine's). References to
// character and level records and to the party stay valid while their
// character manager lives; a record that does not exist is nil. Indexes
// into the fixed tables that are out of range read 0 and write nothing.
// Main thread only.

#include <span>

#include "Src/script/script_class_support.h"

class DBManager;
class MagicManager;
class RPGCharacterInfo;
class RPGCharacterInfoManager;
class RPGGameInfo;
class RPGPartyCommonInfo;
class RPGSaveDataInfo;

namespace script {

template <>
ClassId classIdOf<RPGCharacterInfoManager>();
template <>
ClassId classIdOf<RPGPartyCommonInfo>();
template <>
ClassId classIdOf<RPGCharacterInfo>();
template <>
ClassId classIdOf<RPGGameInfo>();
template <>
ClassId classIdOf<RPGSaveDataInfo>();
template <>
ClassId classIdOf<MagicManager>();
template <>
ClassId classIdOf<DBManager>();

// Filed class names.
inline constexpr char kRPGCharacterInfoManagerClass[] = "RPGCharacterInfoManager";
inline constexpr char kRPGPartyCommonInfoClass[] = "RPGPartyCommonInfo";
inline constexpr char kRPGCharacterInfoClass[] = "RPGCharacterInfo";
inline constexpr char kRPGGameInfoClass[] = "RPGGameInfo";
inline constexpr char kRPGSaveDataInfoClass[] = "RPGSaveDataInfo";
inline constexpr char kMagicManagerClass[] = "MagicManager";
inline constexpr char kDBManagerClass[] = "DBManager";
inline constexpr char kDBResultClass[] = "DBResult";

// The pre-bind and bind callbacks of the classes above.
std::span<const ClassFiling> rpgClassFilings();

// The methods of a filed class above, in registration order (empty for
// DBResult and for any other name).
std::span<const Method> rpgClassMethods(const char* filedName);

// The "CharacterInfo" methods (script_character_info.cpp).
std::span<const Method> characterInfoMethods();

// Clears the script boxes of the manager's party and of every character and
// level record it holds, before the manager goes while the runtime lives.
void forgetCharacterRecords(RPGCharacterInfoManager& manager);

}  // namespace script
