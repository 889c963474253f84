#include "Src/runtime/volley_memory.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/evaluation_context.h"
#include "Src/bulletml/vocabulary.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"

namespace {

using C = BulletMLCommand;

// Far above any list's cap: a product of counts saturates here.
constexpr size_t kUnbounded = size_t{1} << 40;

size_t saturatingProduct(size_t a, size_t b) {
    if (a == 0 || b == 0) {
        return 0;
    }
    return a > kUnbounded / b ? kUnbounded : std::min(a * b, kUnbounded);
}

// What a node fires when run through once (the bullets, and those of them
// that get a program), and whether it waits a frame or more on the way (a
// `wait` whose count is not a constant 0).
struct Volley {
    VolleySize size;
    bool waits = false;
};

class VolleyCounter {
public:
    Volley of(const BulletML_Node& node) {
        if (const auto known = counted_.find(&node); known != counted_.end()) {
            return known->second;
        }
        Volley volley;
        switch (static_cast<C>(node.type_)) {
            // A bullet's children are its own program, run by the bullet.
            case C::bullet:
                volley.size = {1, node.childCount_ > 0 ? size_t{1} : 0};
                break;
            case C::bulletref:
                volley.size = {
                    1, node.target_ != nullptr && node.target_->childCount_ > 0 ? size_t{1} : 0};
                break;
            case C::fireref:
                volley.size = {1, 1};
                break;
            case C::actionref:
                break;  // the target counts where it stands
            case C::wait:
                volley.waits = passes(node) != 0;
                break;
            default: {
                for (const BulletML_Node* child : node.children_) {
                    if (child != nullptr && child->parent_ == &node) {
                        const Volley inner = of(*child);
                        volley.size.bullets =
                            std::min(volley.size.bullets + inner.size.bullets, kUnbounded);
                        volley.size.programs =
                            std::min(volley.size.programs + inner.size.programs, kUnbounded);
                        volley.waits = volley.waits || inner.waits;
                    }
                }
                // Passes that wait are spread over frames: one frame fires
                // one pass's bullets.
                if (node.type_ == idOf(C::repeat) && !volley.waits) {
                    volley.size.bullets = saturatingProduct(volley.size.bullets, passes(node));
                    volley.size.programs = saturatingProduct(volley.size.programs, passes(node));
                }
                break;
            }
        }
        counted_.emplace(&node, volley);
        return volley;
    }

private:
    // A constant count above 0 as it is, a constant 0 as none, anything else
    // (an expression, or -1: until further notice) as one.
    static size_t passes(const BulletML_Node& node) {
        const BulletML_Node_Number* count = node.countValue_;
        if (count == nullptr || count->kind_ != BulletML_Node_Number::kConstant) {
            return 1;
        }
        const int32_t n = truncateToInt32(count->evaluate());
        return n > 0 ? static_cast<size_t>(n) : (n == 0 ? 0 : 1);
    }

    std::unordered_map<const BulletML_Node*, Volley> counted_;
};

}  // namespace

VolleySize largestVolleyOf(const BulletML_Node_Manager& document) {
    VolleyCounter counter;
    VolleySize largest;
    for (const BulletML_Node* node : document.nodes()) {
        if (node == nullptr || node == document.root()) {
            continue;
        }
        if (node->parent_ == document.root() || !node->label_.empty()) {
            const VolleySize size = counter.of(*node).size;
            largest.bullets = std::max(largest.bullets, size.bullets);
            largest.programs = std::max(largest.programs, size.programs);
        }
    }
    return largest;
}

void prepareVolleyMemory(const BulletML_Node_Manager& document) {
    if (bulletObjectManager == nullptr || bulletObjectManager->bulletmgr_ == nullptr) {
        return;
    }
    bulletObjectManager->reserveListSlots(kListStartSlots);
    const VolleySize volley = largestVolleyOf(document);
    const size_t frame = runtimeBudgets().creationBudget;
    bulletObjectManager->bulletmgr_->prepareRoomFor(std::min(volley.bullets, frame));
    const size_t programs =
        std::min({volley.programs, frame, static_cast<size_t>(maxLiveObjects())});
    BMLRuntimeAllocator& runtimes = BMLRuntimeAllocator::instance();
    const size_t held = runtimes.rawCount() + runtimes.readyCount();
    if (held < programs) {
        runtimes.adoptSlab(runtimes.makeTouchedSlab(programs - held));
    }
}
