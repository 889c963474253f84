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

// What a node fires when run through once, and whether it waits a frame or
// more on the way (a `wait` whose count is not a constant 0).
struct Volley {
    size_t bullets = 0;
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
            case C::bullet:
            case C::bulletref:
            case C::fireref:
                volley.bullets = 1;  // its children are the bullet's own program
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
                        volley.bullets = std::min(volley.bullets + inner.bullets, kUnbounded);
                        volley.waits = volley.waits || inner.waits;
                    }
                }
                // Passes that wait are spread over frames: one frame fires
                // one pass's bullets.
                if (node.type_ == idOf(C::repeat) && !volley.waits) {
                    volley.bullets = saturatingProduct(volley.bullets, passes(node));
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

size_t largestVolleyOf(const BulletML_Node_Manager& document) {
    VolleyCounter counter;
    size_t largest = 0;
    for (const BulletML_Node* node : document.nodes()) {
        if (node == nullptr || node == document.root()) {
            continue;
        }
        if (node->parent_ == document.root() || !node->label_.empty()) {
            largest = std::max(largest, counter.of(*node).bullets);
        }
    }
    return largest;
}

void prepareVolleyMemory(const BulletML_Node_Manager& document) {
    if (bulletObjectManager == nullptr || bulletObjectManager->bulletmgr_ == nullptr) {
        return;
    }
    const size_t frame = std::min<size_t>(largestVolleyOf(document), runtimeBudgets().creationBudget);
    bulletObjectManager->bulletmgr_->prepareRoomFor(frame);
}
