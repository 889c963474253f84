// A headless stage of 3600 logic steps: a player that weaves and shoots,
// waves of enemies that aim bullets at it, misses that turn bullets into
// items, a party member, a block and a menu, with the click steps, the update
// pass and the collision passes in the frame's order. The state hash pins
// the whole run; the score, items and defeats are checked on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Src/core/frame_counter.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/selectable_object.h"
#include "tests/objects/game_host_fake.h"

using object_fakes::GameHost;
using object_fakes::kTemplate;
using object_fakes::placeCircle;

namespace {

// Compared with defeats(), which is score32 / 100, so 114 stands for a final score of 11400 to
// 11499. The waves in direct() ask for 4 enemies at 40 frames (0, 90, ... 3510), 160 in all.
constexpr int kPinnedDefeats = 114;
constexpr int kPinnedItems = 4;
// Depends on the order of the lists and fields in hash(), on the random sequence and on each
// number in direct(). A change to the script below moves it just as a change to the engine does.
constexpr uint64_t kPinnedHash = 18222763274666248421ull;

class Stage {
public:
    // The members are built before this body runs, so the manager already exists when the global
    // clock is swapped. The old pointer is kept for the destructor.
    Stage() {
        savedClock_ = frameCounter;
        frameCounter = &clock_;
        host_.vars["tension"] = 6.0;
        host_.vars["maxtension"] = 6.0;
        host_.vars["ttcrange"] = 120.0;
        host_.vars["autoitemterm"] = 30.0;
        host_.vars["bulletrevengeframe"] = 4.0;
        host_.vars["ttcitemframe"] = 60.0;
        host_.globals["autoitemspeed"] = 6.0;
        host_.globals["autoitemrange"] = 400.0;
        manager_.setItemTemplates(kTemplate, kTemplate);
        BulletObject* block = manager_.blockmgr_->createObject();
        place(*block, 512, 200, 24);
        block->blockType_ = 1;
        // The party member sits at the point where the mouse sweep in step() begins, x 300 and y
        // 500.
        BulletObject* member = manager_.partymgr_->createObject();
        place(*member, 300, 500, 8);
        member->clickGroup_ = 1;
        member->clickId_ = 1;
        member->vital_ = 400;
        member->cold().clickEnabled_ = 1;
        member->cold().click_[2] = 12.0f;
        // Three entries in an L shape: two on row 0 and one on row 1, so the table is not a full
        // rectangle.
        for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}}) {
            SelectableObject* e = manager_.selectmgr_->createObject();
            e->objectKind_ = SelectableObject::kKindEntry;
            e->tableX_ = x;
            e->tableY_ = y;
        }
    }
    // Puts the global pointer back before clock_ is destroyed, so later tests don't read a dead
    // clock.
    ~Stage() { frameCounter = savedClock_; }

    // One logic step. The script runs first, so objects made in direct() take part in the same
    // step's movement and collisions. The order of calls is part of what the hash pins.
    void step(int frame) {
        direct(frame);
        // Mouse step, as the shell runs it.
        manager_.clearClickObjects();
        manager_.registerClickGroups();
        // The mouse x runs from 300 to 339 and jumps back every 40 steps, so the pointer
        // repeatedly moves away from the member's centre and returns to it.
        manager_.hitTestMouse(300 + (frame % 40), 500);
        manager_.updateClickStates();
        manager_.beginLogicStep();
        manager_.execBullet();
        manager_.execCollision();
        ++clock_.ttcFrame;
    }

    // Folds the final state into one number by xor and multiply on whole 64-bit words. The result
    // depends on order, so swapping two objects in a list changes it.
    uint64_t hash() const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](uint64_t v) {
            h ^= v;
            h *= 1099511628211ull;
        };
        // Takes the float's bit pattern, so even a difference in the last bit shows.
        auto bits = [](float f) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            return u;
        };
        for (IntBulletObjectManager* list :
             {manager_.plainobjectmgr_.get(), manager_.bulletmgr_.get(), manager_.enemymgr_.get(),
              manager_.shotmgr_.get(), manager_.itemmgr_.get(), manager_.partymgr_.get(),
              manager_.blockmgr_.get()}) {
            // The size goes in first, so an object that ends one list and the same object starting
            // the next give different hashes.
            mix(list->objects().size());
            for (const BulletObject* o : list->objects()) {
                mix(bits(o->cx()));
                mix(bits(o->cy()));
                mix(o->flags_);
                // The cast to 32 bits keeps a negative value from filling the upper half of the
                // hashed word with sign bits.
                mix(static_cast<uint32_t>(o->vital_));
                mix(o->objectKind_);
            }
        }
        for (const auto& [index, o] : manager_.selectmgr_->objects()) {
            mix(o->flags_);
        }
        mix(static_cast<uint64_t>(host_.score32));
        mix(static_cast<uint64_t>(host_.eCrystal));
        mix(host_.money);
        return h;
    }

    GameHost host_;
    BulletObjectManager manager_;
    // Each scripted enemy carries a score_ of 100, hence the division.
    int defeats() const { return static_cast<int>(host_.score32 / 100); }

private:
    // A linear congruential generator that returns bits 16 to 30 of the state. From seed 0 the
    // first state is 2531011 and the first result 38, which puts the first enemy at x 150 + 38 =
    // 188.
    uint32_t rand15() {
        seed_ = seed_ * 214013u + 2531011u;
        return (seed_ >> 16) & 0x7FFF;
    }

    // Gives the object the same radius for both collision shapes and limits reaching 40 units
    // beyond a 1024 by 576 area on each side.
    static void place(BulletObject& o, float x, float y, float r) {
        placeCircle(o, x, y, r);
        o.setMCollision(kShapeCircle, 0, 0, r, 0);
        o.minX_ = -40.0f;
        o.maxX_ = 1064.0f;
        o.minY_ = -40.0f;
        o.maxY_ = 616.0f;
    }

    void direct(int frame) {
        BulletObject* player = manager_.player_;
        // Runs on the first step and again whenever player_ is null. The countdown below starts in
        // the same call, so the new player enters its first update with 89 invincible frames.
        if (player == nullptr) {
            player = manager_.plainobjectmgr_->createObject();
            place(*player, 512, 520, 3);
            player->invincibleFrames_ = 90;
            player->runMainInRevenge_ = 0;
            manager_.player_ = player;
        }
        if (player->invincibleFrames_ > 0) {
            --player->invincibleFrames_;
        }
        // Weave left and right.
        const float targetX = 512.0f + 300.0f * static_cast<float>(std::sin(frame * 0.02));
        // The target swings between 212 and 812 and moves up to 300 * 0.02 = 6 units a step, while
        // the player may move 5, so it lags behind near the middle. The centre's shift is added to
        // x(), as both move by the same amount.
        player->setX(player->x() + std::clamp(targetX - player->cx(), -5.0f, 5.0f));
        // A fan of five shots at -16, -8, 0, 8 and 16 degrees.
        if (frame % 6 == 0) {
            for (int k = -2; k <= 2; ++k) {
                BulletObject* shot = manager_.shotmgr_->createObject();
                place(*shot, player->cx(), player->cy() - 10.0f, 4);
                shot->objectKind_ = 4;
                shot->vital_ = 2;
                shot->breakable_ = k == 0 ? 0 : 1;  // the centre shot pierces
                shot->setSpeed(12.0f);
                shot->setDirection(8.0f * k);
            }
        }
        if (frame % 90 == 0) {
            for (int i = 0; i < 4; ++i) {
                BulletObject* e = manager_.enemymgr_->createObject();
                // The random part is 0 to 39, so the four enemies start in separate bands: 150 to
                // 189, 390 to 429, 630 to 669 and 870 to 909.
                place(*e, 150.0f + 240.0f * i + float(rand15() % 40), -20.0f, 14);
                e->objectKind_ = 2;
                e->vital_ = 8;
                e->score_ = 100;
                e->objectFlags_ = 0x1;
                e->setSpeed(1.2f);
                e->setDirection(180.0f);
                e->minY_ = -60.0f;
            }
        }
        const auto& enemies = manager_.enemymgr_->objects();
        for (size_t i = 0; i < enemies.size(); ++i) {
            BulletObject* e = enemies[i];
            // The 7-frame offset staggers the fire: index 0 shoots when frame % 40 is 0, index 1
            // when it is 33. The phase belongs to the place in the list, not to the enemy. Enemies
            // still above y 0 hold their fire.
            if (e->isInRevenge() || (frame + int(i) * 7) % 40 != 0 || e->cy() < 0.0f) {
                continue;
            }
            for (int k = -1; k <= 1; ++k) {
                BulletObject* b = manager_.bulletmgr_->createObject();
                place(*b, e->cx(), e->cy(), 3);
                b->objectKind_ = 3;
                b->vital_ = 20;
                // atan2 gives 0 for a target to the right, while direction 0 points up, hence the
                // 90 added: a player straight below gives 90 + 90 = 180. The outer two bullets are
                // 12 degrees off. The factor is slightly under 180 / pi, and its exact digits feed
                // the hash.
                const double aim =
                    std::atan2(double(player->cy()) - e->cy(), double(player->cx()) - e->cx());
                b->setSpeed(3.0f);
                b->setDirection(static_cast<float>(aim * 57.2957763671875 + 90.0 + 12.0 * k));
            }
        }
        SelectableObjectManager& menu = *manager_.selectmgr_;
        if (frame % 60 == 0) {
            menu.setCursorX(menu.cursorX_ + 1);
            menu.updateCursor();
        }
    }

    uint32_t seed_ = 0;
    FrameCounter clock_;
    FrameCounter* savedClock_;
};

}  // namespace

TEST(Scene, ThirtySixHundredStepsPinnedState) {
    Stage stage;
    for (int frame = 0; frame < 3600; ++frame) {
        stage.step(frame);
    }
    const GameHost& host = stage.host_;
    // These three checks don't use the pins, so a run in which nothing gets hit or collected still
    // fails after the constants are updated.
    EXPECT_GT(stage.defeats(), 0);
    EXPECT_GT(host.eCrystal, 0);  // items collected
    EXPECT_GT(host.vars.at("misscount"), 0.0);
    EXPECT_EQ(stage.defeats(), kPinnedDefeats);
    // Integer division: 4 items stand for an eCrystal of 20 to 24.
    EXPECT_EQ(host.eCrystal / 5, kPinnedItems);
    EXPECT_EQ(stage.hash(), kPinnedHash);
}
