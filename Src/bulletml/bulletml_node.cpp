#include "Src/bulletml/bulletml_node.h"

#include <algorithm>

BulletML_Node* BulletML_Node::create() { return BulletML_Node_Allocator::instance().acquire(); }

BulletML_Node::~BulletML_Node() = default;

void BulletML_Node::getPresetValues(double out[10]) const {
    for (size_t i = 0; i < 10; ++i) {
        out[i] = presets_ ? (*presets_)[i] : 0.0;
    }
}

void BulletML_Node::setParamFromText(int32_t id, std::string_view text) {
    BulletML_Node_Number* number = BulletML_Node_Number::forText(text);
    params_[id] = number;
    lastValue_ = number;
}

bool BulletML_Node::addValueFromText(std::string_view text) {
    if (values_.size() >= kMaxNodeValues) {
        return false;
    }
    BulletML_Node_Number* number = BulletML_Node_Number::forText(text);
    values_.push_back(number);
    lastValue_ = number;
    valueCount_ = static_cast<uint8_t>(values_.size());
    return true;
}

void BulletML_Node::setPreset(size_t index, double value) {
    if (index >= kPresetCount) {
        return;
    }
    if (!presets_) {
        presets_ = std::make_unique<std::array<double, kPresetCount>>();
    }
    (*presets_)[index] = value;
}

void BulletML_Node::addChild(BulletML_Node* child) {
    if (child == nullptr) {
        return;
    }
    children_.push_back(child);
    childCount_ = static_cast<int32_t>(children_.size());
    child->parent_ = this;
    hasChildren_ = true;
}
