#pragma once
// The score tables and score files.
//
// Least implementation for the application shell until the scores subsystem
// is built: no tables are read or written.

class ScoreDataManager {
public:
    ScoreDataManager() = default;
    virtual ~ScoreDataManager() = default;

    void readScoreFile() {}
    void loadCache() {}
    void updateScoreName() {}
};

extern ScoreDataManager* scoreDataManager;

// Offers and downloads an announced patch; above 0 when the patch was started.
int downloadPatch();
