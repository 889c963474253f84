// The frame work of a BulletObject besides moving: script hooks,
// bullet-pattern runtimes and click functions.

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"

int BulletObject::execHooks() {
    if (cold_ == nullptr) {
        return 1;  // no hook was ever set
    }
    // The block stays where it is while hooks run (only the object's
    // release deletes it).
    const ObjectCold& c = *cold_;
    if (isInRevenge()) {
        return c.revengeFunc_ != nullptr ? c.revengeFunc_->call() : 1;
    }
    if (isStunned()) {
        return c.stunFunc_ != nullptr ? c.stunFunc_->call() : 1;
    }
    const int result = c.execFunc_ != nullptr ? c.execFunc_->call() : 1;
    // By index: a sub-function may add further sub-functions.
    for (size_t i = 0; i < c.subFuncs_.size(); ++i) {
        if (c.subFuncs_[i] != nullptr && c.subFuncEnabled_[i] != 0) {
            c.subFuncs_[i]->call();
        }
    }
    return result;
}

int BulletObject::execRuntime() {
    if (isInRevenge() && runMainInRevenge_ == 0) {
        if (revengeRuntime_ != nullptr) {
            return revengeRuntime_->exec();
        }
        if (coldView().revengeFunc_ != nullptr) {
            return 0;
        }
        if (vanishDelay_ == 0) {
            setVanish(1);
        }
        return 1;
    }
    if (commandTimer_ != 0) {
        --commandTimer_;
    }
    if (isInRevenge()) {
        if (revengeRuntime_ == nullptr) {
            if (vanishDelay_ == 0) {
                setVanish(1);
            }
            return 0;
        }
        revengeRuntime_->exec();
    }
    if (runtime_ != nullptr) {
        emptyProgramPending_ = 0;
        runtime_->exec();
        if (runtime_ != nullptr && runtime_->isSpent()) {
            dropSpentProgram();
        }
        return 0;
    }
    if (emptyProgramPending_ != 0) {
        // The empty program's run: its first command shows the object, then
        // it ends.
        emptyProgramPending_ = 0;
        setVisible(1);
        return 0;
    }
    return 1;
}

void BulletObject::dropSpentProgram() {
    // Bullets only (the objects of the bullet list, plain BulletObjects):
    // the other lists hold the top and system objects, whose programs the
    // stage and the miss and game-over rules start again from the root
    // (restartMainRuntime) or read after they ended. A bullet named as one
    // of those objects keeps its program too.
    BulletObjectManager* owner = list_ != nullptr ? list_->owner() : nullptr;
    if (objectClass_ != ObjectClass::Bullet || owner == nullptr ||
        list_ != owner->bulletmgr_.get() || owner->restartsMainProgramOf(*this)) {
        return;
    }
    replaceRuntime(runtime_, nullptr);
}

int BulletObject::execRuntime2() {
    return presentRuntime_ != nullptr ? presentRuntime_->exec() : 1;
}

int BulletObject::execRuntime3() {
    // The slot first: an object without it never reads the flag's cold line.
    if (damageRuntime_ != nullptr && damageRuntimeActive_ != 0 && !isInRevenge()) {
        return damageRuntime_->exec();
    }
    return 1;
}

bool BulletObject::isDamageRuntimeRunning() const {
    return damageRuntime_ != nullptr && damageRuntimeActive_ != 0 && damageRuntime_->isRunning();
}

void BulletObject::restartDamageRuntime() {
    if (damageRuntime_ != nullptr) {
        damageRuntime_->restartAtRoot();
    }
}

void BulletObject::setClickableFunction(int slot, std::string_view name, ScriptValueRef receiver) {
    clickState_ = kClickable;
    ObjectCold& c = cold();
    c.clickFuncName[slot] = NameId::intern(name);
    c.clickFuncReceivers[slot] = std::move(receiver);
}

void BulletObject::setClickableSelectedFunction(std::string_view name, ScriptValueRef receiver) {
    setClickableFunction(0, name, std::move(receiver));
}

void BulletObject::setClickableUnselectedFunction(std::string_view name, ScriptValueRef receiver) {
    setClickableFunction(1, name, std::move(receiver));
}

void BulletObject::setClickableDecidedFunction(std::string_view name, ScriptValueRef receiver) {
    setClickableFunction(2, name, std::move(receiver));
}

void BulletObject::setClickState() {
    if (clickState_ == kClickNone) {
        return;
    }
    if (pendingClickState_ != clickState_) {
        int slot = -1;
        switch (pendingClickState_) {
        case kClickSelected:
            slot = 0;
            break;
        case kClickUnselected:
            slot = 1;
            break;
        case kClickDecided:
            slot = 2;
            break;
        default:
            break;
        }
        if (slot >= 0) {
            // Without the cold block no function was named: the empty name.
            const ScriptValueRef none;
            const NameId noName;
            replaceHook(cold().clickFunc_,
                        objectHost().createFunction(
                            cold_ != nullptr ? cold_->clickFuncReceivers[slot] : none,
                            cold_ != nullptr ? cold_->clickFuncName[slot] : noName));
        }
    }
    clickState_ = pendingClickState_;
}

// One flag per index: a flag set ahead of its sub-function (the list grew
// past the end) stays with that index, and a new sub-function is enabled at
// its own index.
void BulletObject::addSubFunction(ScriptHook* hook) {
    markGeneral();
    const size_t index = coldView().subFuncs_.size();
    cold().subFuncs_.push_back(hook);
    if (index < coldView().subFuncEnabled_.size()) {
        cold().subFuncEnabled_[index] = 1;
    } else {
        cold().subFuncEnabled_.push_back(1);
    }
}

void BulletObject::setSubFunctionEnable(size_t index, int32_t enabled) {
    if (index >= kMaxSubFunctions) {
        return;  // no object gets that many; the flag list stays small
    }
    if (index >= coldView().subFuncEnabled_.size()) {
        cold().subFuncEnabled_.resize(index + 1, 0);
    }
    cold().subFuncEnabled_[index] = enabled;
}

void BulletObject::replaceRuntime(ObjectRuntime*& slot, ObjectRuntime* runtime) {
    if (slot != runtime) {
        delete slot;
        slot = runtime;
    }
}

// The handle replaced may be the one running (a click function that changes
// the click state): the provider keeps it until its call returns.
void BulletObject::replaceHook(ScriptHook*& slot, ScriptHook* hook) {
    if (slot == hook) {
        return;
    }
    ScriptHook* old = slot;
    slot = hook;
    if (ScriptHookProvider* provider = scriptHookProvider()) {
        provider->dropHook(old);
    } else {
        delete old;
    }
}
