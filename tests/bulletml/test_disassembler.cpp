/*
 * Checks the text listings of number expressions and node trees against exact expected strings.
 * The trees are built by hand from raw nodes, which each test deletes itself. One test links nodes
 * into a loop, and another builds a very deep chain and lists it on a thread with a small stack.
 */
#include "Src/bulletml/disassembler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/vocabulary.h"

TEST(Disassembler, NumbersOfEveryKind) {
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("2.5")), "const 2.5\n");
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("$3")), "param $3\n");
    // System variables keep their underscore and show a number, while the prefixes of the global,
    // object and parent forms below are dropped from the name.
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("$_fps")), "sysvar _fps (2)\n");
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("$abc")), "local abc\n");
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("$__score")), "global score\n");
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("@hp")), "object hp\n");
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("@_hp")), "parent hp\n");
    // Subtraction groups from the left: (10-4)-3 is 3, whereas 10-(4-3) would be 9. The nested sub
    // must therefore be the first operand.
    EXPECT_EQ(disassembleNumber(*BulletML_Node_Number::forText("10-4-3")),
              "expr\n"
              "  sub\n"
              "    sub\n"
              "      const 10\n"
              "      const 4\n"
              "    const 3\n");
}

TEST(Disassembler, NodeTree) {
    BulletML_Node* root = BulletML_Node::create();
    BulletML_Node* fire = BulletML_Node::create();
    BulletML_Node* bullet = BulletML_Node::create();
    BulletML_Node* ref = BulletML_Node::create();
    fire->type_ = idOf(BulletMLCommand::fire);
    fire->label_ = WNameId::intern(L"f1");
    // A keyword without a value is listed as [aim] alone; the bullet below has both and shows
    // const 0 [aim].
    fire->keywords_[idOf(BulletMLAttribute::direction)] = idOf(BulletMLKeyword::aim);
    bullet->type_ = idOf(BulletMLCommand::bullet);
    bullet->setParamFromText(idOf(BulletMLAttribute::direction), "0");
    bullet->keywords_[idOf(BulletMLAttribute::direction)] = idOf(BulletMLKeyword::aim);
    bullet->setParamFromText(idOf(BulletMLAttribute::speed), "$1+1");
    ref->type_ = idOf(BulletMLCommand::fireref);
    ref->label_ = WNameId::intern(L"f1");
    ref->addValueFromText("2");
    root->addChild(fire);
    fire->addChild(bullet);
    root->addChild(ref);
    ref->addChild(fire);   // linked as a child: fire's parent is now the reference
    fire->addChild(ref);   // a loop through the reference is shown, not followed
    // The loop mark depends on the path from the root, not on whether a node was listed before:
    // fire and the reference each appear in full twice, and are cut only where they would recur
    // below themselves.
    EXPECT_EQ(disassembleNodeTree(root),
              "root\n"
              "  fire label=\"f1\"\n"
              "    direction: [aim]\n"
              "    bullet\n"
              "      direction: const 0 [aim]\n"
              "      speed: expr\n"
              "        add\n"
              "          param $1\n"
              "          const 1\n"
              "    fireref label=\"f1\"\n"
              "      value 0: const 2\n"
              "      -> fire label=\"f1\" (loop)\n"
              "  fireref label=\"f1\"\n"
              "    value 0: const 2\n"
              "    fire label=\"f1\"\n"
              "      direction: [aim]\n"
              "      bullet\n"
              "        direction: const 0 [aim]\n"
              "        speed: expr\n"
              "          add\n"
              "            param $1\n"
              "            const 1\n"
              "      -> fireref label=\"f1\" (loop)\n");
    // Deleted one by one: fire and ref are children of each other, so deletion cannot follow the
    // child links.
    for (BulletML_Node* node : {root, fire, bullet, ref}) delete node;
}

// References append their targets as children, so a linked tree can be far
// deeper than any document: the listing walks it without recursion, on a
// thread with a small stack as on any other.
TEST(Disassembler, ADeepLinkedTreeIsListedWithoutRecursion) {
    // 256 KiB shared by 5000 levels leaves about 52 bytes a level, too little for a recursive
    // walk.
    constexpr size_t kDepth = 5000;
    std::vector<BulletML_Node*> chain;
    for (size_t i = 0; i < kDepth; ++i) {
        chain.push_back(BulletML_Node::create());
        chain.back()->type_ = idOf(BulletMLCommand::action);
        if (i > 0) {
            chain[i - 1]->addChild(chain.back());
        }
    }
    // Lives on this test's stack and is shared with the thread by pointer, so it must outlast the
    // thread; out may be read only after the join.
    struct Job {
        const BulletML_Node* root;
        std::string out;
    } job{chain.front(), {}};
    // pthreads are used directly because std::thread offers no way to set the stack size.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* j = static_cast<Job*>(arg);
                      j->out = disassembleNodeTree(j->root);
                      return nullptr;
                  },
                  &job),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(std::count(job.out.begin(), job.out.end(), '\n'), static_cast<long>(kDepth));
    // Each level indents by two spaces, so the last of 5000 nodes has 2 * 4999 = 9998. The leading
    // line break rules out a deeper indent.
    EXPECT_TRUE(job.out.ends_with("\n" + std::string(2 * (kDepth - 1), ' ') + "action\n"));
    for (BulletML_Node* node : chain) delete node;
}
