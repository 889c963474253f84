/*
 * Checks a BulletML_Node by itself, without reading a document: how it stores parameters, values,
 * presets, words and child links, and how its memory moves through a pool. Nodes come from
 * create(), get their type_ by hand where it matters, and go back through delete. Numbers enter as
 * text and become shared BulletML_Node_Number objects, which the getters evaluate.
 */
#include "Src/bulletml/bulletml_node.h"

#include <gtest/gtest.h>

#include <string>

#include "Src/bulletml/vocabulary.h"
#include "tests/bulletml/attribute_ids.h"

namespace {

struct NodeDeleter {
    void operator()(BulletML_Node* node) const { delete node; }
};
using NodePtr = std::unique_ptr<BulletML_Node, NodeDeleter>;

NodePtr makeNode(int32_t type) {
    NodePtr node(BulletML_Node::create());
    node->type_ = type;
    return node;
}

}  // namespace

TEST(BulletMLNode, NewNodeIsEmpty) {
    const NodePtr node(BulletML_Node::create());
    EXPECT_EQ(node->type_, 0);
    EXPECT_EQ(node->childCount_, 0);
    EXPECT_EQ(node->valueCount_, 0);
    EXPECT_EQ(node->parent_, nullptr);
    EXPECT_TRUE(node->label_.empty());
    EXPECT_EQ(node->getParam(kSpeed), 0);  // absent parameter
    EXPECT_EQ(node->getValue(), 0);        // no repeat count
    double presets[10];
    // Filling with 99 first proves that getPresetValues writes all ten entries even when the node
    // has no presets.
    for (double& p : presets) p = 99;
    node->getPresetValues(presets);
    for (const double p : presets) EXPECT_EQ(p, 0);
}

TEST(BulletMLNode, ParametersReplaceAndReportTheirKind) {
    const NodePtr node = makeNode(idOf(BulletMLCommand::bullet));
    node->setParamFromText(kSpeed, "2");
    node->setParamFromText(kDirection, "$1*2");
    EXPECT_TRUE(node->hasParam(kSpeed));
    EXPECT_TRUE(node->isParamConstant(kSpeed));
    EXPECT_FALSE(node->isParamConstant(kDirection));
    EXPECT_FALSE(node->isParamConstant(1099));
    EXPECT_EQ(node->getParam(kSpeed), 2);
    // Setting a parameter again replaces its number, so the count below stays at two: speed and
    // direction.
    node->setParamFromText(kSpeed, "3");
    EXPECT_EQ(node->getParam(kSpeed), 3);
    EXPECT_EQ(node->params_.size(), 2u);
    EXPECT_EQ(node->lastValue_, BulletML_Node_Number::forText("3"));
}

TEST(BulletMLNode, RepeatCountIsTheValue) {
    const NodePtr wait = makeNode(idOf(BulletMLCommand::wait));
    wait->setParamFromText(idOf(BulletMLAttribute::repeatcount), "30");
    // Storing the parameter does not by itself make it the count here: getValue reads countValue_,
    // which the test links by hand. The parameter must already exist, as the result of find is
    // dereferenced.
    wait->countValue_ = *wait->params_.find(idOf(BulletMLAttribute::repeatcount));
    EXPECT_EQ(wait->getValue(), 30);
}

TEST(BulletMLNode, ValuesStopAtTheBlockSize) {
    const NodePtr ref = makeNode(idOf(BulletMLCommand::fireref));
    for (size_t i = 0; i < kMaxNodeValues; ++i) {
        EXPECT_TRUE(ref->addValueFromText(std::to_string(i)));
    }
    // The texts 0 to 14 have filled the block, so this one is refused with false and the last
    // stored value remains 14.
    EXPECT_FALSE(ref->addValueFromText("99"));
    EXPECT_EQ(ref->values_.size(), kMaxNodeValues);
    EXPECT_EQ(ref->valueCount_, kMaxNodeValues);
    EXPECT_EQ(ref->values_.back()->evaluate(), 14);
}

TEST(BulletMLNode, PresetsAndNames) {
    const NodePtr img = makeNode(idOf(BulletMLCommand::img));
    for (size_t i = 0; i < 10; ++i) img->setPreset(i, static_cast<double>(i) + 0.5);
    img->setPreset(11, 1);  // outside: ignored
    double presets[10];
    img->getPresetValues(presets);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(presets[i], static_cast<double>(i) + 0.5);
    img->setWord("hello");
    img->setFile("a.bmp");
    EXPECT_EQ(img->getWord().text(), "hello");
    EXPECT_EQ(img->file_.text(), "a.bmp");
}

TEST(BulletMLNode, AddChildLinksBothWays) {
    const NodePtr action = makeNode(idOf(BulletMLCommand::action));
    const NodePtr fire = makeNode(idOf(BulletMLCommand::fire));
    action->addChild(nullptr);
    EXPECT_FALSE(action->hasChildren_);
    action->addChild(fire.get());
    EXPECT_TRUE(action->hasChildren_);
    EXPECT_EQ(action->childCount_, 1);
    // Linking transfers no ownership: both NodePtrs still delete their own node, the child first,
    // while it is still in the parent's list.
    EXPECT_EQ(fire->parent_, action.get());
}

TEST(BulletMLNode, NodesComeFromThePoolAndGoBack) {
    auto& pool = BulletML_Node_Allocator::instance();
    pool.prefillConstructed(4);
    const size_t ready = pool.readyCount();
    const size_t raw = pool.rawCount();
    // A constructed block is handed out first, so the ready count drops by one. On delete the
    // block joins the raw ones, not the ready ones.
    BulletML_Node* node = BulletML_Node::create();
    EXPECT_EQ(pool.readyCount(), ready - 1);
    node->setPreset(0, 1);
    node->setParamFromText(kSpeed, "1");
    delete node;
    EXPECT_EQ(pool.rawCount(), raw + 1);
    const size_t heapBefore = pool.heapBlocks();
    for (int i = 0; i < 3; ++i) delete BulletML_Node::create();
    EXPECT_EQ(pool.heapBlocks(), heapBefore);  // served from ready and raw blocks
}
