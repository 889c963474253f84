// Sound commands: sound objects with their programs (`sound`, `soundref`,
// `soundtrack`), binding and playing their tracks (`track`, `play`), volume
// fades, preloading, the direct voice and the played-music table.

#include <string>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/sound_commands.h"
#include "shared/debug_info.h"

namespace {

SoundCommandTarget* installedSoundTarget = nullptr;

constexpr int32_t kTypeRaw = 1557;
constexpr int32_t kCategoryMusic = 1;

}  // namespace

SoundCommandTarget* soundCommandTarget() { return installedSoundTarget; }
void setSoundCommandTarget(SoundCommandTarget* target) { installedSoundTarget = target; }

namespace bml_commands {

namespace {

int32_t categoryOf(const BulletML_Node& node) {
    return isKeyword(typeKeyword(node), K::bgm) ? kCategoryMusic : 0;
}

// The installed target and the sound object a command inside a sound program
// acts on. Both null when no target is installed; the object null, with the
// warning line, when the target has no current object.
struct CurrentSound {
    SoundCommandTarget* sound = nullptr;
    BulletObject* object = nullptr;
};

CurrentSound currentSound() {
    SoundCommandTarget* sound = soundCommandTarget();
    if (sound == nullptr) {
        return {};
    }
    BulletObject* object = sound->current();
    if (object == nullptr) {
        VELLIS_LOG_NULL();
    }
    return {sound, object};
}

// Steps 2 to 5 of `sound`: a new sound object under `label` running
// `program`, in the category of `typeNode`. Null when the label already
// started in this frame or no object could be had (the program is dropped).
BulletObject* startSoundObject(SoundCommandTarget& sound, WNameId label, ExBulletML_Runtime* program,
                               const BulletML_Node& typeNode) {
    if (!sound.noteStarted(label)) {
        delete program;
        return nullptr;
    }
    BulletObject* object = sound.addObject();
    if (object == nullptr) {
        delete program;
        return nullptr;
    }
    if (program != nullptr) {
        ExBulletML_Runtime::replaceSlot(object->runtime_, program);
    }
    object->runMainInRevenge_ = 1;
    object->patternName_ = label;
    sound.setCategory(*object, categoryOf(typeNode));
    return object;
}

void notePlayedMusic(const BulletML_Node& node, int32_t category) {
    if (category == kCategoryMusic && gameInfo != nullptr) {
        gameInfo->notePlayedTrack(node.file_);
    }
}

}  // namespace

int cmd_sound(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    if (runtime.firstRun_) {
        // The sound object's own program starts at this node's children.
        runtime.firstRun_ = false;
        return 0;
    }
    if (SoundCommandTarget* sound = soundCommandTarget()) {
        startSoundObject(*sound, node.label_, ExBulletML_Runtime::createChild(&node, &runtime), node);
    }
    return 1;
}

int cmd_soundref(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    SoundCommandTarget* sound = soundCommandTarget();
    BulletML_Node* target = node.target_;
    if (sound == nullptr || target == nullptr) {
        return 1;
    }
    BulletObject* object = startSoundObject(
        *sound, target->label_, ExBulletML_Runtime::createChildWithParams(target, &runtime, &node),
        *target);
    return object != nullptr ? 0 : 1;
}

int cmd_soundtrack(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    SoundCommandTarget* sound = soundCommandTarget();
    if (sound == nullptr) {
        return 0;
    }
    const std::string& name = node.file_.text();
    if (!sound->isRestartAllowed(name)) {
        // Also the new object's own first run: its program goes on into the
        // children.
        return 0;
    }
    BulletObject* object =
        startSoundObject(*sound, node.label_, ExBulletML_Runtime::createChild(&node, &runtime), node);
    if (object == nullptr) {
        return 1;
    }
    if (!sound->playSound(name, kTypeRaw, *object)) {
        object->setVanish(1);
        return 0;
    }
    notePlayedMusic(node, sound->category(*object));
    sound->setLoop(*object, false, 0);
    sound->setVolume(*object, 0);
    sound->playTrack(*object);
    return 0;
}

int cmd_track(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    const auto [sound, object] = currentSound();
    if (object == nullptr) {
        return 0;
    }
    if (!sound->playSound(node.file_.text(), kTypeRaw, *object)) {
        object->setVanish(1);
        runtime.node_ = nullptr;
        return 2;
    }
    notePlayedMusic(node, sound->category(*object));
    return 0;
}

int cmd_play(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    const auto [sound, object] = currentSound();
    if (object == nullptr) {
        return 0;
    }
    const bool loop = attrInt(node, A::flag) != 0;
    sound->setLoop(*object, loop, loop ? static_cast<uint32_t>(attrInt(node, A::loop)) : 0u);
    sound->setVolume(*object, 0);
    sound->playTrack(*object);
    return 0;
}

int cmd_changevolume(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (const auto [sound, object] = currentSound(); object != nullptr) {
        const int32_t volume = attrInt(node, A::num);
        sound->fadeTo(*object, volume, attrInt(node, A::term));
    }
    return 0;
}

int cmd_changetargetvolume(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SoundCommandTarget* sound = soundCommandTarget()) {
        const int32_t volume = attrInt(node, A::num);
        sound->fadeLabelled(node.label_, volume, attrInt(node, A::term));
    }
    return 0;
}

int cmd_changeallvolume(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (SoundCommandTarget* sound = soundCommandTarget()) {
        const int32_t volume = attrInt(node, A::num);
        sound->fadeAll(volume, attrInt(node, A::term));
    }
    return 0;
}

// Preloads under the name and type that `track` and `soundtrack` play (the
// file name as the reader made it, a raw entry), so the cached track is the
// one they find.
int cmd_preloadtrack(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SoundCommandTarget* sound = soundCommandTarget();
    if (sound == nullptr) {
        return 0;
    }
    if (BulletObject* holder = sound->addObject()) {
        sound->loadSound(node.file_.text(), kTypeRaw, *holder);
        holder->setVanish(1);
    }
    return 0;
}

int cmd_playsounddirect(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    SoundCommandTarget* sound = soundCommandTarget();
    if (sound == nullptr) {
        return 0;
    }
    // While the text may be skipped, voices are not started.
    if (gameInfo != nullptr && gameInfo->textSkippable_ != 0) {
        sound->stopDirect();
        return 0;
    }
    sound->playDirect("v\\" + node.file_.text());
    return 0;
}

int cmd_stopsounddirect(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    if (SoundCommandTarget* sound = soundCommandTarget()) {
        sound->stopDirect();
    }
    return 0;
}

int cmd_checkplaytrack(ExBulletML_Runtime& runtime, BulletML_Node& node) {
    const bool played = gameInfo != nullptr && gameInfo->isTrackPlayed(node.file_);
    runtime.setLocalVar(node.name_, played ? 1.0 : 0.0);
    return 0;
}

}  // namespace bml_commands
