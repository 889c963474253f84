// Screen-particle commands: the set-up of the particle system and one
// emission.

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/particle_commands.h"
#include "shared/system_info.h"

namespace {

// Link between the particle commands and whatever draws particles. It is null until a target is
// installed and isn't owned: nothing here deletes it, so it must outlive its use or be reset to
// null.
ParticleCommandTarget* installedParticleTarget = nullptr;

}  // namespace

ParticleCommandTarget* particleCommandTarget() { return installedParticleTarget; }
void setParticleCommandTarget(ParticleCommandTarget* target) { installedParticleTarget = target; }

namespace bml_commands {

int cmd_setupparticle(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    ParticleCommandTarget* target = particleCommandTarget();
    // Without a target the command ends before any attribute is read.
    if (target == nullptr) {
        return 0;
    }
    const auto f = [&node](A a) { return static_cast<float>(attr(node, a)); };
    ParticleSetup setup;
    setup.drift[0] = f(A::worldvx);
    setup.drift[1] = f(A::worldvy);
    setup.drift[2] = f(A::worldvz);
    setup.boxMax[0] = f(A::worldmaxx);
    setup.boxMax[1] = f(A::worldmaxy);
    setup.boxMax[2] = f(A::worldmaxz);
    setup.boxMin[0] = f(A::worldminx);
    setup.boxMin[1] = f(A::worldminy);
    setup.boxMin[2] = f(A::worldminz);
    setup.width = f(A::width);
    setup.height = f(A::height);
    setup.orientation = attrInt(node, A::flag);
    // Set-up doesn't look at "drawbg", so the system is configured even while emission is switched
    // off.
    target->setupParticles(std::string(node.file_.text()), setup);
    return 0;
}

// Background drawing off ("drawbg" 0): nothing is emitted.
int cmd_createparticle(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    ParticleCommandTarget* target = particleCommandTarget();
    // A missing system info counts as background drawing off. The null test must stay ahead of the
    // `drawBg_` read.
    if (target == nullptr || systemInfo == nullptr || systemInfo->drawBg_ == 0) {
        return 0;
    }
    const auto x = static_cast<float>(attr(node, A::worldx));
    const auto y = static_cast<float>(attr(node, A::worldy));
    const auto z = static_cast<float>(attr(node, A::worldz));
    target->emitParticle(x, y, z);
    return 0;
}

}  // namespace bml_commands
