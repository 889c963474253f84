#pragma once
// Start-up and shutdown of the game state, in the order the application shell
// calls them.
//
// Start-up, after SystemInfo has its user-data root and gameconfig.dat and
// the debug log exists, before the script manager:
//   1. createGameState()   gameInfo, then gameInfo2
//   2. (the score data is created here, once it exists)
//   3. initGameState()     GameInfo::init (reads textread.dat), GameInfo::reset,
//                          "difficulty" from SystemInfo, GameInfo2 start
//                          values and GameInfo2::reset
//   4. the score data reads its files; when score2.dat does not exist it
//      calls markFirstBoot(). Until the score data exists, start-up calls
//      markFirstBoot() itself.
//
// Shutdown, in the release order, after the managers that read the game
// state and before gameconfig.dat is written (GameInfo stores
// "maxcontinuenum" back into SystemInfo):
//   releaseGameState()     GameInfo::shutdown (score2.dat through the score
//                          data, textread.dat, score.dat bytes 4-11), then
//                          deletes gameInfo and gameInfo2.

void createGameState();
void initGameState();
// What the score-data reader does when no score-data file exists: the
// machine id from the first network adapter, and "_firstboot" = 1.
void markFirstBoot();
void releaseGameState();
