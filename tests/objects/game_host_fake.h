/*
 * Plays the game behind the object model, so that object passes can run without one. Constructing
 * a GameHost registers it through setObjectHost and destroying it clears the registration, so it
 * has to be alive while objects call their host. Answers come from public fields that a test sets
 * beforehand, and changes land in public fields that it reads afterwards. Script functions are
 * handed out by name and write their calls into the host's shared log.
 */
#pragma once
// A game state for the object passes: variables, counters and scripted
// answers of the damage functions, with a log of the script calls.

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/objects/bullet_object.h"
#include "Src/objects/object_services.h"

namespace object_fakes {

// A global script function whose result the test chooses.
class ScriptedFunction : public ScriptHook {
public:
    // The log is borrowed, not owned, so it must outlive this function. For hooks made by GameHost
    // it is the host's own scriptLog.
    ScriptedFunction(std::vector<std::pair<std::string, std::vector<double>>>* log,
                     std::string name, int result)
        : log_(log), name_(std::move(name)), result_(result) {}
    // Goes through callWith, so a call without arguments is logged too, with an empty value list.
    int call() override { return callWith({}); }
    void rebind() override {}
    // Logs the name with its arguments and returns the chosen result, whatever the arguments were.
    int callWith(std::span<const ScriptArg> args) override {
        std::vector<double> values;
        for (const ScriptArg& a : args) {
            // Integers are widened to double, which holds every int32_t exactly, so a test
            // compares one type: an int32_t 3 and a double 3.0 are both logged as 3.0.
            values.push_back(std::holds_alternative<int32_t>(a) ? double(std::get<int32_t>(a))
                                                                : std::get<double>(a));
        }
        log_->emplace_back(name_, std::move(values));
        return result_;
    }

private:
    std::vector<std::pair<std::string, std::vector<double>>>* log_;
    std::string name_;
    int result_;
};

// Keep one of these alive at a time: the destructor sets the registered host to null without
// checking which host is registered, so it would also unregister a second one.
class GameHost : public ObjectHost {
public:
    GameHost() { setObjectHost(this); }
    ~GameHost() override { setObjectHost(nullptr); }

    // Map indexing inserts a missing name with 0, so an unset variable reads as 0.0 and leaves an
    // entry behind. getIntVar and getVar work the same way; a test that asks whether a variable
    // was written has to look at its value and not at its presence.
    double getGlobalVar(NameId name) override { return globals[name.text()]; }
    bool isPaused() const override { return paused; }
    int cutinMode() const override { return cutin; }
    bool pauseSwitchRequested() const override { return switchRequested; }
    int interruptIconMode() const override { return interruptIcon; }
    bool battleCollisionEnabled() const override { return battle; }
    bool gameOver() const override { return gameOverFlag; }
    void setGameOver(bool on) override { gameOverFlag = on; }
    void setPauseEnabled(bool on) override { pauseEnabled = on; }
    int32_t getIntVar(NameId name) override { return intVars[name.text()]; }
    double getVar(NameId name) override { return vars[name.text()]; }
    void setVar(NameId name, double v) override { vars[name.text()] = v; }
    int32_t rank() const override { return rankValue; }
    void setRank(int32_t r) override { rankValue = r; }
    // Adds to both totals, while addScore128 adds to the wide one alone. After addScore(100) and
    // addScore128(50), score32 is 100 and score128 is 150, which shows the path the points took.
    void addScore(int32_t p) override {
        score32 += p;
        score128 += p;
    }
    void addScore128(int32_t p) override { score128 += p; }
    void addPRate(int32_t d) override { prate += d; }
    void setPRate(int32_t v) override { prate = v; }
    void addECrystal(int32_t a) override { eCrystal += a; }
    void addRateItems(int32_t a) override { rateItems += a; }
    void addTensionItem() override { ++tensionItems; }
    void setTensionGauge(float v) override { tensionGauge = v; }
    void setSecondTension(float v) override { secondTension = v; }
    void addSupporterAbsorb() override { ++absorbed; }
    void setSpFrame(int32_t f) override { spFrame = f; }
    void clearSpFlag() override { spFlag = 0; }
    void setSpMissFlag() override { spMiss = 1; }
    void touchCharacter(int32_t group, int32_t id) override { touched.emplace_back(group, id); }
    int32_t averagePartyLevel() override { return averageLevel; }
    double expRate() override { return expRateValue; }
    double moneyRate() override { return moneyRateValue; }
    void addExp(int32_t e) override { exp += e; }
    void addMoney(uint32_t m) override { money += m; }
    // Returns null for a name that is not in scripted, which stands for a script without that
    // function. Otherwise each call allocates a new hook and hands it out as a raw pointer. The
    // result is copied at that moment, so a later change to scripted does not reach hooks already
    // made.
    ScriptHook* createGlobalFunction(NameId name) override {
        auto it = scripted.find(name.text());
        if (it == scripted.end()) {
            return nullptr;
        }
        return new ScriptedFunction(&scriptLog, name.text(), it->second);
    }
    void updateMagic() override { ++magicUpdates; }
    // The attempt is counted before the answer, so itemRuntimes also grows when refuseRuntime
    // makes the start fail.
    bool startItemRuntime(BulletObject&, const BulletML_Node*) override {
        ++itemRuntimes;
        return !refuseRuntime;
    }
    // Ignores the node and returns item, which is why a template pointer need not lead to a real
    // node.
    ItemTemplateParams readItemTemplate(const BulletML_Node*) override { return item; }
    bool mouseDeviceExists() const override { return mouse; }

    // Counts log entries with exactly this name, whatever their arguments.
    int calls(const std::string& name) const {
        int n = 0;
        for (const auto& [fn, args] : scriptLog) {
            n += fn == name ? 1 : 0;
        }
        return n;
    }

    std::map<std::string, double> vars;
    std::map<std::string, double> globals;
    std::map<std::string, int32_t> intVars;
    std::map<std::string, int> scripted;
    // Kept in call order across all functions of this host, so a test can check sequence as well
    // as arguments.
    std::vector<std::pair<std::string, std::vector<double>>> scriptLog;
    std::vector<std::pair<int32_t, int32_t>> touched;
    ItemTemplateParams item{2.0f, 180.0f, 3.0f, 100, 5, 0};
    bool paused = false, switchRequested = false, battle = true, gameOverFlag = false;
    bool pauseEnabled = true, mouse = false, refuseRuntime = false;
    int cutin = 0, interruptIcon = 0;
    int32_t rankValue = 0, prate = 0, eCrystal = 0, rateItems = 0, tensionItems = 0;
    // spFrame starts at -1 and spFlag at 1, so that setting the frame to 0 or clearing the flag is
    // visible as a change. The two gauges below start at -1 for the same use.
    int32_t absorbed = 0, spFrame = -1, spFlag = 1, spMiss = 0, averageLevel = 1, exp = 0;
    int64_t score32 = 0, score128 = 0;
    uint32_t money = 0;
    float tensionGauge = -1.0f, secondTension = -1.0f;
    double expRateValue = 1.0, moneyRateValue = 1.0;
    int magicUpdates = 0, itemRuntimes = 0;
};

// A circle shape of radius r at (x, y).
inline void placeCircle(BulletObject& o, float x, float y, float r) {
    o.setCx(x);
    o.setCy(y);
    // The previous centre is set to the new one, so the placement does not look like a movement
    // from the old position.
    o.prevCx_ = x;
    o.prevCy_ = y;
    o.setCollision(kShapeCircle, 0.0f, 0.0f, r, 0.0f);
}

// Any non-null pointer serves as a template: the host reads the values.
inline const BulletML_Node* const kTemplate = reinterpret_cast<const BulletML_Node*>(&kTemplate);

}  // namespace object_fakes
